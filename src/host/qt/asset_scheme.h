#pragma once
// Serves the embedded pages on the application's own origin
// (agent://localhost) and the raw-bytes pull of the page channels.
#include <QByteArray>
#include <QWebEngineUrlSchemeHandler>
#include <functional>
#include <map>
#include <string>

#include "host/context.h"

namespace kestova::host::qt {

inline constexpr char kScheme[] = "agent";
inline constexpr char kOriginHost[] = "localhost";
inline constexpr char kPullPath[] = "/__bridge/pull";

// Registers the scheme; must run before the QApplication exists.
void register_asset_scheme();

class AssetScheme : public QWebEngineUrlSchemeHandler {
 public:
  // `pull` takes the pull of the page with that token (`wait`: the page
  // asks to be answered when bytes come, should none be queued) and answers
  // `job`, now or later; false for an unknown token.
  using Pull = std::function<bool(const std::string& token, bool wait, QWebEngineUrlRequestJob* job)>;

  AssetScheme(const std::map<std::string, Asset>& assets, std::string policy, Pull pull, QObject* parent = nullptr);

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  void serve(QWebEngineUrlRequestJob* job);

  struct Unpacked {
    QByteArray mime;
    std::string bytes;
  };
  std::map<std::string, Unpacked> assets_;
  std::string policy_;
  Pull pull_;
};

}  // namespace kestova::host::qt
