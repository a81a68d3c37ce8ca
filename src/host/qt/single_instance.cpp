#include "host/qt/single_instance.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestova::host::qt {
namespace {

constexpr qint64 kMaxHandOver = 1 << 20;

bool peer_is_same_user(qintptr fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == geteuid();
}

bool private_to_me(const QByteArray& path) {
  struct stat st {};
  return lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

}  // namespace

Result<QString> SingleInstance::private_dir() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && private_to_me(runtime)) return QString::fromLocal8Bit(runtime);
  const QByteArray dir = "/tmp/kestova-" + QByteArray::number(static_cast<qulonglong>(geteuid()));
  if (mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) {
    return error("cannot create " + dir.toStdString() + ": " + std::strerror(errno));
  }
  if (!private_to_me(dir)) return error(dir.toStdString() + " is not a private directory of this user");
  return QString::fromLocal8Bit(dir);
}

SingleInstance::SingleInstance(const QString& identifier, Received received, QObject* parent)
    : QObject(parent), identifier_(identifier), received_(std::move(received)) {
  connect(&server_, &QLocalServer::newConnection, this, [this] { accept(); });
}

SingleInstance::~SingleInstance() { release(); }

Result<SingleInstance::Outcome> SingleInstance::start(const QStringList& args, const QString& cwd) {
  auto dir = private_dir();
  if (!dir) return error(dir.error());
  socket_path_ = *dir + "/" + identifier_ + ".sock";
  lock_ = std::make_unique<QLockFile>(*dir + "/" + identifier_ + ".lock");
  lock_->setStaleLockTime(0);  // stale only when its process is gone
  // Connect before listening: a listen would silently take the socket of a
  // running instance. The lock covers the gap between the two.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (hand_over(args, cwd)) return Outcome::HandedOver;
    if (lock_->tryLock(0)) break;
    if (lock_->error() == QLockFile::PermissionError) return error("cannot take the instance lock");
    QThread::msleep(50);  // another start holds the lock and is about to listen
  }
  if (!lock_->isLocked()) return error("another instance holds the lock and does not answer");
  QLocalServer::removeServer(socket_path_);  // left by an instance that ended without clean-up
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(socket_path_)) {
    return error("cannot listen on " + socket_path_.toStdString() + ": " + server_.errorString().toStdString());
  }
  return Outcome::Primary;
}

bool SingleInstance::hand_over(const QStringList& args, const QString& cwd) {
  QLocalSocket socket;
  socket.connectToServer(socket_path_);
  if (!socket.waitForConnected(1000)) return false;
  QJsonObject message{{"args", QJsonArray::fromStringList(args)}, {"cwd", cwd}};
  socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + "\n");
  if (!socket.waitForBytesWritten(5000)) return false;
  // Written means handed over: the running instance reads it even after this
  // process has gone. Its answer is awaited so that a slow instance still has
  // the message before this start ends; it is never sent twice.
  while (!socket.canReadLine() && socket.waitForReadyRead(10000)) {
  }
  return true;
}

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    socket->setParent(this);
    if (!peer_is_same_user(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
      buffer->append(socket->readAll());
      if (buffer->size() > kMaxHandOver) {
        socket->abort();
        return;
      }
      const qsizetype end = buffer->indexOf('\n');
      if (end < 0) return;
      const QJsonDocument doc = QJsonDocument::fromJson(buffer->left(end));
      socket->write("ok\n");
      socket->flush();
      socket->disconnectFromServer();
      if (!doc.isObject()) return;
      QStringList args;
      for (const auto& v : doc.object().value("args").toArray()) args << v.toString();
      if (received_) received_(args, doc.object().value("cwd").toString());
    });
  }
}

void SingleInstance::release() {
  server_.close();
  if (lock_ && lock_->isLocked()) lock_->unlock();
}

}  // namespace kestova::host::qt
