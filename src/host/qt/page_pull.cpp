#include "host/qt/page_pull.h"

#include <QCoreApplication>
#include <QWebEngineUrlRequestJob>
#include <utility>

#include "host/qt/asset_scheme.h"

namespace kestova::host::qt {
namespace {

constexpr char kBatchMime[] = "application/octet-stream";

QByteArray as_bytes(std::span<const std::uint8_t> batch) {
  return QByteArray(reinterpret_cast<const char*>(batch.data()), static_cast<qsizetype>(batch.size()));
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
      })) {}

void PagePull::serve(QWebEngineUrlRequestJob* job, bool wait) {
  std::vector<std::uint8_t> batch = hub_->take_batch();
  if (!batch.empty() || !wait) {
    reply_with(job, kBatchMime, as_bytes(batch));
    return;
  }
  if (QPointer<QWebEngineUrlRequestJob> older = std::exchange(waiting_, job)) {
    reply_with(older, kBatchMime, QByteArray());
  }
}

void PagePull::bytes_queued() {
  if (!waiting_) {
    if (notice_) notice_();
    return;
  }
  std::vector<std::uint8_t> batch = hub_->take_batch();
  // Empty: a pull that came in meanwhile took them; the waiting one waits on.
  if (batch.empty()) return;
  reply_with(std::exchange(waiting_, nullptr), kBatchMime, as_bytes(batch));
}

void PagePull::drop_waiting() {
  if (QPointer<QWebEngineUrlRequestJob> job = std::exchange(waiting_, nullptr)) {
    job->fail(QWebEngineUrlRequestJob::RequestAborted);
  }
}

}  // namespace kestova::host::qt
