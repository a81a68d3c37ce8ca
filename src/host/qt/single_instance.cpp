#include "host/qt/single_instance.h"

#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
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
// A second start writes its whole message at once; a peer that sends
// nothing more for this long is not one.
constexpr int kIdleMs = 3000;
// Hand-overs on their way at the same time; second starts come one per
// link the user opens, so more than a few at once are no second starts.
constexpr std::size_t kMaxUnfinished = 16;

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
  KESTOVA_TRY_ASSIGN(const QString dir, private_dir());
  socket_path_ = dir + "/" + identifier_ + ".sock";
  lock_ = std::make_unique<QLockFile>(dir + "/" + identifier_ + ".lock");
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

// One accepted connection until its whole message is in: what has arrived,
// the body's length once the header is in, and the idle timer that closes
// it when the peer stops sending.
class Incoming : public QObject {
 public:
  explicit Incoming(QLocalSocket* s) : QObject(s), socket(s) {
    idle.setSingleShot(true);
    idle.setInterval(kIdleMs);
  }
  QLocalSocket* socket;
  QByteArray buffer;
  std::optional<quint64> length;
  bool finished = false;
  QTimer idle;
};

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    socket->setParent(this);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peer_is_same_user(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Bounded: a further connection closes the one that has waited longest
    // since its last bytes (a live second start sends all at once).
    std::erase_if(unfinished_, [](const QPointer<Incoming>& in) { return in.isNull(); });
    if (unfinished_.size() >= kMaxUnfinished) {
      auto idlest = std::min_element(unfinished_.begin(), unfinished_.end(), [](const auto& a, const auto& b) {
        return a->idle.remainingTime() < b->idle.remainingTime();
      });
      drop(*idlest);
    }
    auto* in = new Incoming(socket);
    unfinished_.emplace_back(in);
    connect(socket, &QLocalSocket::readyRead, in, [this, in] { take(in); });
    connect(&in->idle, &QTimer::timeout, in, [this, in] {
      // Bytes that came while the event loop was busy count as sending
      // (a read here hands them to take() at once).
      if (in->socket->bytesAvailable() > 0) return take(in);
      if (!in->socket->waitForReadyRead(0) && !in->finished) drop(in);
    });
    in->idle.start();
    if (socket->bytesAvailable() > 0) take(in);
  }
}

void SingleInstance::take(Incoming* in) {
  if (in->finished) return;
  QLocalSocket* socket = in->socket;
  in->buffer.append(socket->readAll());
  in->idle.start();
  if (!in->length && in->buffer.size() >= kHeader) {
    // Compared as it stands: no arithmetic on a length the peer chose.
    const quint64 length = qFromBigEndian<quint64>(in->buffer.constData());
    if (length > kMaxHandOver) return drop(in);
    in->length = length;
  }
  if (!in->length || static_cast<quint64>(in->buffer.size() - kHeader) < *in->length) return;
  forget(in);
  socket->write(kAnswer);
  socket->flush();
  socket->disconnectFromServer();
  auto fields = fields_of(in->buffer.mid(kHeader, static_cast<qsizetype>(*in->length)));
  in->buffer = QByteArray();
  if (fields.empty() || !received_) return;
  const std::string cwd = std::move(fields.front());
  fields.erase(fields.begin());
  received_(fields, cwd);
}

// Closes a connection that will not finish, and lets go of what it sent.
void SingleInstance::drop(Incoming* in) {
  forget(in);
  in->buffer = QByteArray();
  in->socket->abort();
  in->socket->deleteLater();
}

void SingleInstance::forget(Incoming* in) {
  in->finished = true;
  in->idle.stop();
  std::erase_if(unfinished_, [in](const QPointer<Incoming>& p) { return p.isNull() || p == in; });
}

void SingleInstance::release() {
  server_.close();
  if (lock_ && lock_->isLocked()) lock_->unlock();
}

}  // namespace kestova::host::qt
