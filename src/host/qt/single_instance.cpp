#include "host/qt/single_instance.h"

#include <QLocalSocket>
#include <QThread>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestova::host::qt {
namespace {

// Linux passes at most 6 MiB of arguments and environment together (three
// quarters of the 8 MiB stack the kernel plans for); anything longer is no
// command line.
constexpr quint64 kMaxHandOver = 16ull << 20;
constexpr int kHeader = 8;
constexpr int kAnswerWaitMs = 10000;
const QByteArray kAnswer = "ok\n";

bool peer_is_same_user(qintptr fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == geteuid();
}

bool private_to_me(const QByteArray& path) {
  struct stat st {};
  return lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The NUL-ended fields of a message body: the working directory, then the
// arguments.
std::vector<std::string> fields_of(const QByteArray& body) {
  std::vector<std::string> fields;
  qsizetype from = 0;
  while (from < body.size()) {
    qsizetype end = body.indexOf('\0', from);
    if (end < 0) end = body.size();
    fields.emplace_back(body.constData() + from, static_cast<std::size_t>(end - from));
    from = end + 1;
  }
  return fields;
}

}  // namespace

QByteArray hand_over_message(const std::vector<std::string>& args, const std::string& cwd) {
  QByteArray body;
  body.append(cwd.data(), static_cast<qsizetype>(cwd.size())).append('\0');
  for (const auto& a : args) body.append(a.data(), static_cast<qsizetype>(a.size())).append('\0');
  QByteArray message(kHeader, '\0');
  qToBigEndian<quint64>(static_cast<quint64>(body.size()), message.data());
  return message + body;
}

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

Result<SingleInstance::Outcome> SingleInstance::start(const std::vector<std::string>& args, const std::string& cwd) {
  auto dir = private_dir();
  if (!dir) return error(dir.error());
  socket_path_ = *dir + "/" + identifier_ + ".sock";
  lock_ = std::make_unique<QLockFile>(*dir + "/" + identifier_ + ".lock");
  lock_->setStaleLockTime(0);  // stale only when its process is gone
  const QByteArray message = hand_over_message(args, cwd);
  // Connect before listening: a listen would silently take the socket of a
  // running instance. The lock covers the gap between the two.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string failure;
    switch (hand_over(message, failure)) {
      case HandOver::Done: return Outcome::HandedOver;
      case HandOver::Failed:
        // Never sent twice: the running instance may have read part of it.
        return error("the running instance did not take the arguments: " + failure);
      case HandOver::NoInstance: break;
    }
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

SingleInstance::HandOver SingleInstance::hand_over(const QByteArray& message, std::string& failure) {
  QLocalSocket socket;
  socket.connectToServer(socket_path_);
  if (!socket.waitForConnected(1000)) return HandOver::NoInstance;
  auto fail = [&](const char* what) {
    failure = std::string(what) + " (" + socket.errorString().toStdString() + ")";
    return HandOver::Failed;
  };
  if (socket.write(message) != message.size()) return fail("cannot send");
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(kAnswerWaitMs)) return fail("sending stopped");
  }
  // Handed over only once the instance confirms that it has the whole message.
  QByteArray answer;
  while (answer.size() < kAnswer.size()) {
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(kAnswerWaitMs)) return fail("no confirmation");
    answer += socket.read(kAnswer.size() - answer.size());
  }
  if (answer != kAnswer) return fail("an unexpected answer");
  return HandOver::Done;
}

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    socket->setParent(this);
    if (!peer_is_same_user(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    socket->setReadBufferSize(0);
    auto buffer = std::make_shared<QByteArray>();
    auto expected = std::make_shared<quint64>(0);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, expected] {
      buffer->append(socket->readAll());
      if (*expected == 0 && buffer->size() >= kHeader) {
        *expected = qFromBigEndian<quint64>(buffer->constData()) + kHeader;
        if (*expected > kMaxHandOver + kHeader) {
          socket->abort();
          return;
        }
        buffer->reserve(static_cast<qsizetype>(*expected));
      }
      if (*expected == 0 || static_cast<quint64>(buffer->size()) < *expected) return;
      socket->write(kAnswer);
      socket->flush();
      socket->disconnectFromServer();
      auto fields = fields_of(buffer->mid(kHeader, static_cast<qsizetype>(*expected) - kHeader));
      buffer->clear();
      if (fields.empty() || !received_) return;
      const std::string cwd = std::move(fields.front());
      fields.erase(fields.begin());
      received_(fields, cwd);
    });
  }
}

void SingleInstance::release() {
  server_.close();
  if (lock_ && lock_->isLocked()) lock_->unlock();
}

}  // namespace kestova::host::qt
