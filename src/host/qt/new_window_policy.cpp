#include "host/qt/new_window_policy.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWidget>

namespace kestova::host::qt {
namespace {

// The engine asks for the new context within moments of the click; an older
// activation belongs to something else.
constexpr qint64 kActivationMs = 2000;

bool opener_scheme(const QUrl& url) {
  const QString s = url.scheme();  // QUrl keeps schemes in lower case
  return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

bool without_meta_or_alt(Qt::KeyboardModifiers m) { return !(m & (Qt::MetaModifier | Qt::AltModifier)); }

}  // namespace

NewWindowPolicy::NewWindowPolicy(QWebEnginePage* page, QWidget* view, Opener opener)
    : QObject(page), view_(view), opener_(std::move(opener)) {
  // The engine's input widget inside the view is created and replaced as
  // pages load, so the filter sits on the application and picks this view's.
  qApp->installEventFilter(this);
  connect(page, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) { requested(request); });
}

bool NewWindowPolicy::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::MouseButtonRelease && type != QEvent::KeyPress) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != view_) return false;
  Activation a;
  if (type == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    a.primary = mouse->button() == Qt::LeftButton && without_meta_or_alt(mouse->modifiers());
  } else {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    a.primary = without_meta_or_alt(key->modifiers());
  }
  a.since.start();
  last_ = a;
  return false;
}

void NewWindowPolicy::requested(QWebEngineNewWindowRequest& request) {
  // The request is never opened in a page: the engine then drops the new
  // contents, so nothing stays behind however often a page asks.
  const bool activated = last_ && last_->primary && last_->since.elapsed() < kActivationMs;
  last_.reset();  // one activation hands over at most one link
  if (opener_ && activated && request.isUserInitiated() && opener_scheme(request.requestedUrl())) {
    opener_(request.requestedUrl());
  }
}

}  // namespace kestova::host::qt
