#pragma once
// Where one page fetches its channel bytes (the host's pull address). A pull
// takes every message queued for the page. A waiting pull that finds none is
// held until the first one is queued and answered then, so bytes reach a
// page that keeps one pull waiting without a notice and a request first; a
// page with no pull waiting is sent the notice ("channels") instead, and
// again every kNoticeAgainMs while its bytes wait unpulled: a pull of the
// page that failed on its way must not leave them waiting for good.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "host/qt/frame_channel.h"

class QWebEngineUrlRequestJob;

namespace kestova::host::qt {

inline constexpr int kNoticeAgainMs = 200;

class PagePull : public QObject {
 public:
  // `notice` (main thread) tells the page that bytes wait; it is called only
  // when no pull of the page waits for them.
  PagePull(std::function<void()> notice, QObject* parent);

  // The page's queue; senders on any thread use it.
  const std::shared_ptr<ChannelHub>& hub() const { return hub_; }

  // A pull of the page (main thread): answered at once with what is queued,
  // or, when nothing is and `wait` is set, held until something is. One pull
  // waits at a time: a newer one answers the older with no bytes.
  void serve(QWebEngineUrlRequestJob* job, bool wait);

  // The page loads afresh: the old document's waiting pull is given up.
  void drop_waiting();

 private:
  // Main thread, after the first message of a batch was queued, and while
  // a notice has not brought a pull.
  void bytes_queued();

  std::function<void()> notice_;
  std::shared_ptr<ChannelHub> hub_;
  QPointer<QWebEngineUrlRequestJob> waiting_;
  QTimer notice_again_;
};

}  // namespace kestova::host::qt
