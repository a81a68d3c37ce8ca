#pragma once
// Serves the embedded pages on the application's own origin
// (agent://localhost) and the raw-bytes pull of the page channels.
#include <QByteArray>
#include <QWebEngineUrlSchemeHandler>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/context.h"

namespace kestova::host::qt {

inline constexpr char kScheme[] = "agent";
inline constexpr char kOriginHost[] = "localhost";
inline constexpr char kPullPath[] = "/__bridge/pull";

// Registers the scheme; must run before the QApplication exists.
void register_asset_scheme();

class AssetScheme : public QWebEngineUrlSchemeHandler {
 public:
  // `pull` answers the queued channel bytes of the page with that token, or
  // nothing for an unknown token.
  using Pull = std::function<std::optional<std::vector<std::uint8_t>>(const std::string& token)>;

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
