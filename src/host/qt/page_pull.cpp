#include "host/qt/page_pull.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QWebEngineUrlRequestJob>
#include <utility>

namespace kestova::host::qt {
namespace {

constexpr char kBatchMime[] = "application/octet-stream";

// A read-only device over a batch it owns: the batch reaches the engine
// without a second copy (a key frame's batch is megabytes).
class BatchDevice final : public QBuffer {
 public:
  BatchDevice(std::vector<std::uint8_t> batch, QObject* parent) : QBuffer(parent), batch_(std::move(batch)) {
    setData(
        QByteArray::fromRawData(reinterpret_cast<const char*>(batch_.data()), static_cast<qsizetype>(batch_.size())));
    open(QIODevice::ReadOnly);
  }

 private:
  std::vector<std::uint8_t> batch_;
};

void reply_with_batch(QWebEngineUrlRequestJob* job, std::vector<std::uint8_t> batch) {
  job->reply(kBatchMime, new BatchDevice(std::move(batch), job));
}

}  // namespace

PagePull::PagePull(std::function<void()> notice, QObject* parent)
    : QObject(parent),
      notice_(std::move(notice)),
      // Called on the sending thread: the rest happens on the main thread,
      // where the requests are, and only while this page's pull point lives.
      hub_(std::make_shared<ChannelHub>([self = QPointer<PagePull>(this)] {
        QMetaObject::invokeMethod(
            qApp,
            [self] {
              if (self) self->bytes_queued();
            },
            Qt::QueuedConnection);
      })) {
  notice_again_.setSingleShot(true);
  notice_again_.setInterval(kNoticeAgainMs);
  QObject::connect(&notice_again_, &QTimer::timeout, this, [this] {
    if (hub_->queued_bytes() > 0) bytes_queued();
  });
}

void PagePull::serve(QWebEngineUrlRequestJob* job, bool wait) {
  notice_again_.stop();
  std::vector<std::uint8_t> batch = hub_->take_batch();
  if (!batch.empty() || !wait) {
    reply_with_batch(job, std::move(batch));
    return;
  }
  if (QPointer<QWebEngineUrlRequestJob> older = std::exchange(waiting_, job)) reply_with_batch(older, {});
}

void PagePull::bytes_queued() {
  if (!waiting_) {
    if (notice_) notice_();
    notice_again_.start();
    return;
  }
  std::vector<std::uint8_t> batch = hub_->take_batch();
  // Empty: a pull that came in meanwhile took them; the waiting one waits on.
  if (batch.empty()) return;
  reply_with_batch(std::exchange(waiting_, nullptr), std::move(batch));
}

void PagePull::drop_waiting() {
  if (QPointer<QWebEngineUrlRequestJob> job = std::exchange(waiting_, nullptr)) {
    job->fail(QWebEngineUrlRequestJob::RequestAborted);
  }
}

}  // namespace kestova::host::qt
