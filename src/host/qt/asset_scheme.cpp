#include "host/qt/asset_scheme.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "host/qt/qt_window.h"
#include "host/qt/served_page.h"
#include "util/error_line.h"

namespace kestova::host::qt {
namespace {

std::string fresh_nonce() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toBase64().toStdString();
}

void reply(QWebEngineUrlRequestJob* job, const QByteArray& mime, QByteArray data) {
  auto* buffer = new QBuffer(job);
  buffer->setData(std::move(data));
  buffer->open(QIODevice::ReadOnly);
  job->reply(mime, buffer);
}

}  // namespace

void register_asset_scheme() {
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

AssetScheme::AssetScheme(const std::map<std::string, Asset>& assets, std::string policy, Pull pull, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), policy_(std::move(policy)), pull_(std::move(pull)) {
  // Unpacked once at start: ten small assets, and the pages load at once.
  for (const auto& [path, asset] : assets) {
    auto bytes = brotli_unpack(asset.brotli_bytes);
    if (!bytes) {
      write_error_line("embedded asset " + path + " does not unpack");
      continue;
    }
    assets_[path] = Unpacked{QByteArray::fromStdString(asset.mime_type), std::string(bytes->begin(), bytes->end())};
  }
}

void AssetScheme::requestStarted(QWebEngineUrlRequestJob* job) {
  // Called from the engine's dispatch: nothing thrown may go back into it.
  if (!guarded("asset scheme", [&] { serve(job); })) job->fail(QWebEngineUrlRequestJob::RequestFailed);
}

void AssetScheme::serve(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET" || url.host() != kOriginHost) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const std::string path = url.path().toStdString();
  if (path == kPullPath) {
    // Channel bytes go to the application's own pages only. A document of
    // another origin in one of its views still sees the bridge object and
    // its token (the commands refuse it), so the token alone is not enough.
    if (!is_own_origin(job->initiator())) {
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    const QUrlQuery query(url);
    const std::string token = query.queryItemValue("token").toStdString();
    const bool wait = query.queryItemValue("wait") == QLatin1String("1");
    if (!pull_ || !pull_(token, wait, job)) job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  auto it = assets_.find(resolve_asset_path(assets_, path));
  if (it == assets_.end()) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  const Unpacked& asset = it->second;
  if (asset.mime.startsWith("text/html")) {
    const std::string page = serve_shell(asset.bytes, policy_, fresh_nonce(), fresh_nonce());
    reply(job, asset.mime, QByteArray::fromStdString(page));
  } else {
    reply(job, asset.mime, QByteArray::fromStdString(asset.bytes));
  }
}

}  // namespace kestova::host::qt
