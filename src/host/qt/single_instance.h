#pragma once
// One running instance per identifier and user. The first start holds a lock
// file and listens on a local socket in a directory only its user can reach;
// a later start connects, hands over its arguments and working directory,
// and ends. The server also checks that the peer runs as the same user.
//
// Arguments travel as the raw bytes the system passed (a Linux command line
// is bytes, not text); the receiver decodes them. The receiver closes, and
// takes nothing from, a connection that announces more than 16 MiB or sends
// nothing for 3 s before its message is whole; of more than 16 unfinished
// connections at once, the one idle longest is closed.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/result.h"

namespace kestova::host::qt {

class Incoming;

class SingleInstance : public QObject {
 public:
  using Received = std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;
  enum class Outcome { Primary, HandedOver };

  SingleInstance(const QString& identifier, Received received, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Primary, HandedOver, or an error when another instance runs but did not
  // take the arguments.
  Result<Outcome> start(const std::vector<std::string>& args, const std::string& cwd);
  // Gives the instance up (before a restart starts the next process).
  void release();

  // The private directory of this user's sockets and locks.
  static Result<QString> private_dir();

 private:
  enum class HandOver { NoInstance, Done, Failed };
  HandOver hand_over(const QByteArray& message, std::string& failure);
  void accept();
  void take(Incoming* in);
  void drop(Incoming* in);
  void forget(Incoming* in);

  QString identifier_;
  Received received_;
  QString socket_path_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer server_;
  // Connections whose message has not fully arrived yet.
  std::vector<QPointer<Incoming>> unfinished_;
};

// The hand-over message: an 8-byte big-endian length, then the working
// directory and each argument, every one ended by a NUL byte.
QByteArray hand_over_message(const std::vector<std::string>& args, const std::string& cwd);

}  // namespace kestova::host::qt
