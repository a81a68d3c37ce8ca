#pragma once
// One running instance per identifier and user. The first start holds a lock
// file and listens on a local socket in a directory only its user can reach;
// a later start connects, hands over its arguments and working directory,
// and ends. The server also checks that the peer runs as the same user.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

#include "util/result.h"

namespace kestova::host::qt {

class SingleInstance : public QObject {
 public:
  using Received = std::function<void(const QStringList& args, const QString& cwd)>;
  enum class Outcome { Primary, HandedOver };

  SingleInstance(const QString& identifier, Received received, QObject* parent = nullptr);
  ~SingleInstance() override;

  Result<Outcome> start(const QStringList& args, const QString& cwd);
  // Gives the instance up (before a restart starts the next process).
  void release();

  // The private directory of this user's sockets and locks.
  static Result<QString> private_dir();

 private:
  bool hand_over(const QStringList& args, const QString& cwd);
  void accept();

  QString identifier_;
  Received received_;
  QString socket_path_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer server_;
};

}  // namespace kestova::host::qt
