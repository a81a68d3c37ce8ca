#include "host/qt/new_window_policy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace kestova::host::qt {
namespace {

// Runs in the application's script world at document creation. It listens
// on the window in the capture phase, so it sees every click before the
// page's listeners can stop it; a click that a script made (click(),
// dispatchEvent) is not trusted and is not kept. The link is the nearest
// <a> or <area> with an href on the click's path, taken while the click is
// dispatched (the path is gone afterwards); whether the page handled the
// click, and the link's target and URL, are read when the host asks, after
// the engine has acted on them. A click counts for 2 s and hands over at
// most one URL.
constexpr const char* kActivationWatch = R"JS((() => {
  let last = null;
  addEventListener('click', (e) => {
    if (!e.isTrusted) return;
    const link = e.composedPath().find((n) =>
      (n instanceof HTMLAnchorElement || n instanceof HTMLAreaElement) && n.hasAttribute('href'));
    last = link ? { e, link } : null;
  }, true);
  globalThis.__kestovaTakeLinkActivation = (url) => {
    if (!last) return false;
    const { e, link } = last;
    if (performance.now() - e.timeStamp > 2000) return false;
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return false;
    const target = (link.target || document.querySelector('base[target]')?.target || '').toLowerCase();
    if (!e.ctrlKey && !e.shiftKey && ['', '_self', '_parent', '_top'].includes(target)) return false;
    let same = false;
    try { same = new URL(url).href === link.href; } catch {}
    if (!same) return false;
    last = null;
    return true;
  };
})();)JS";

bool opener_scheme(const QUrl& url) {
  const QString s = url.scheme();  // QUrl keeps schemes in lower case
  return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

}  // namespace

NewWindowPolicy::NewWindowPolicy(QWebEnginePage* page, Opener opener)
    : QObject(page), page_(page), opener_(std::move(opener)) {
  if (opener_) {
    QWebEngineScript script;
    script.setName(QStringLiteral("opener-activation"));
    script.setSourceCode(QString::fromUtf8(kActivationWatch));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    page->scripts().insert(script);
  }
  connect(page, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) { requested(request); });
}

void NewWindowPolicy::requested(QWebEngineNewWindowRequest& request) {
  // The request is never opened in a page: the engine then drops the new
  // contents, so nothing stays behind however often a page asks.
  if (!opener_ || !request.isUserInitiated() || !opener_scheme(request.requestedUrl())) return;
  const QUrl url = request.requestedUrl();
  const QByteArray quoted = QJsonDocument(QJsonArray{url.toString(QUrl::FullyEncoded)}).toJson(QJsonDocument::Compact);
  const QString ask = QStringLiteral(
                          "typeof __kestovaTakeLinkActivation === 'function' && "
                          "__kestovaTakeLinkActivation(%1[0]) === true")
                          .arg(QString::fromUtf8(quoted));
  page_->runJavaScript(ask, QWebEngineScript::ApplicationWorld, [self = QPointer(this), url](const QVariant& answer) {
    if (self && answer.toBool()) self->opener_(url);
  });
}

}  // namespace kestova::host::qt
