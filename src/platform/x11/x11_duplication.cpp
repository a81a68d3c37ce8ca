#include "platform/x11/x11_duplication.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "platform/row_packing.h"
#include "platform/x11/x11_common.h"
#include "platform/x11/x11_handles.h"

namespace kestova::platform::x11 {
namespace {

// A failed system call in the library's form: "Windows API error: shmget: No
// space left on device (0x1C)".
Error system_error(const char* what, int code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(code));
  return windows_api_error(std::string(what) + ": " + std::strerror(code) + " (" + hex + ")");
}

class X11Session final : public DuplicationSession {
 public:
  X11Session(Connection dpy, X11Monitor monitor, int damage_event, int randr_event)
      : connection_(std::move(dpy)),
        dpy_(connection_.get()),
        monitor_(std::move(monitor)),
        damage_event_(damage_event),
        randr_event_(randr_event) {
    root_ = DefaultRootWindow(dpy_);
    damage_ = XDamageCreate(dpy_, root_, XDamageReportRawRectangles);
    XRRSelectInput(dpy_, root_, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask);
    // A RandR monitor added, deleted or changed (xrandr --setmonitor,
    // --delmonitor) reaches clients only as a ConfigureNotify of the root.
    XSelectInput(dpy_, root_, StructureNotifyMask);
    XSync(dpy_, False);
  }

  ~X11Session() override {
    release_staging();
    if (damage_) XDamageDestroy(dpy_, damage_);
  }

  // Finds the monitor again by its name, with its present rectangle; the
  // next acquisition gives the whole image at once.
  Status recreate() override {
    auto list = query_monitors(dpy_);
    if (!list) return windows_api_error("XRRGetMonitors failed (0x1)");
    auto it = std::find_if(list->begin(), list->end(), [&](const X11Monitor& m) { return m.name == monitor_.name; });
    if (it == list->end()) return error(kOutputNotFound);
    monitor_ = *it;
    lost_ = false;
    dirty_ = true;
    whole_ = true;
    return {};
  }

  Result<AcquiredFrame> acquire_next_frame(std::uint32_t timeout_ms) override {
    if (lost_) return error(kAccessLost);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      drain_events();
      if (lost_) return error(kAccessLost);
      if (dirty_) break;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return error(kAcquireTimedOut);
      pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
      const int r = poll(&fd, 1, static_cast<int>(left.count()));
      if (r < 0 && errno != EINTR) return system_error("poll", errno);
    }
    dirty_ = false;
    const Rect r = visible();
    return AcquiredFrame{r.width, r.height, format_};
  }

  // The new image is made and attached first; only then does it replace the
  // old one, so a failure leaves the old texture for frames of its size.
  Status create_staging(std::uint32_t width, std::uint32_t height, PixelFormat format) override {
    if (format != format_) return windows_api_error("unsupported staging format (0x80070057)");
    auto made = std::make_unique<ShmImage>(dpy_);
    KESTOVA_TRY(make_image(width, height, *made));
    release_staging();
    staging_ = std::move(made);
    return {};
  }

  void release_staging() override {
    staging_.reset();
    whole_ = true;
    changed_known_ = false;
  }

  Result<std::span<const std::uint8_t>> copy_and_map(std::vector<std::uint8_t>& packing) override {
    if (!staging_) return windows_api_error("no staging texture (0x887A0001)");
    XImage* image = staging_->image;
    const Rect r = visible();
    if (r.width != staging_->width || r.height != staging_->height) {
      return windows_api_error("the frame does not fit the staging texture (0x80070057)");
    }
    changed_known_ = false;
    const int mark = error_mark();
    if (whole_) {
      if (!XShmGetImage(dpy_, root_, image, r.x, r.y, AllPlanes) || errors_since(mark) > 0) {
        return windows_api_error("XShmGetImage failed (0x80004005)");
      }
      whole_ = false;
    } else {
      // The staging image keeps the previous picture; only the bands of
      // rows that damage touched since are fetched again, straight into
      // their place (a band of whole rows has the image's own pitch). The
      // columns of a band outside its damage come back as they were, so the
      // report names only the damaged ones.
      char* const data = image->data;
      const int height = image->height;
      bool ok = true;
      for (RowRange& band : damaged_) band.end = std::min(band.end, staging_->height);
      std::erase_if(damaged_, [](const RowRange& b) { return b.first >= b.end; });
      for (const RowRange& band : damaged_) {
        image->data = data + std::size_t{band.first} * static_cast<std::size_t>(image->bytes_per_line);
        image->height = static_cast<int>(band.end - band.first);
        ok = XShmGetImage(dpy_, root_, image, r.x, r.y + static_cast<int>(band.first), AllPlanes) && ok;
      }
      image->data = data;
      image->height = height;
      if (!ok || errors_since(mark) > 0) {
        whole_ = true;  // some band may be half written: the next copy takes all
        return windows_api_error("XShmGetImage failed (0x80004005)");
      }
      changed_ = damaged_;
      changed_known_ = true;
    }
    damaged_.clear();
    const std::size_t row = std::size_t{staging_->width} * (image->bits_per_pixel / 8);
    return pack_rows(reinterpret_cast<const std::uint8_t*>(image->data),
                     static_cast<std::size_t>(image->bytes_per_line), row, staging_->height, packing);
  }

  void unmap() override {}

  ChangedRows changed_rows() const override {
    if (!changed_known_) return {};
    return ChangedRows{true, changed_};
  }

  void set_format(PixelFormat f) { format_ = f; }

 private:
  struct Rect {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
  };

  // A staging texture: an image in a shared-memory segment the server writes.
  // Kept at one address: the image points at its segment record. Whatever
  // part of it was made is freed with it (detached from the server, unmapped,
  // destroyed), also when making it failed halfway.
  struct ShmImage {
    explicit ShmImage(::Display* display) : dpy(display) {}
    ShmImage(const ShmImage&) = delete;
    ShmImage& operator=(const ShmImage&) = delete;
    ~ShmImage() {
      if (!image) return;
      if (attached) {
        XShmDetach(dpy, &shm);
        XSync(dpy, False);
      }
      if (shm.shmaddr) shmdt(shm.shmaddr);
      image->data = nullptr;
      XDestroyImage(image);
    }
    ::Display* dpy;
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool attached = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };

  Status make_image(std::uint32_t width, std::uint32_t height, ShmImage& out) {
    const int screen = DefaultScreen(dpy_);
    const int mark = error_mark();
    out.shm.shmid = -1;
    out.image = XShmCreateImage(dpy_, DefaultVisual(dpy_, screen), DefaultDepth(dpy_, screen), ZPixmap, nullptr,
                                &out.shm, width, height);
    if (!out.image) return windows_api_error("XShmCreateImage failed (0x8007000E)");
    const std::size_t bytes = static_cast<std::size_t>(out.image->bytes_per_line) * height;
    out.shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (out.shm.shmid < 0) return system_error("shmget", errno);
    void* addr = shmat(out.shm.shmid, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
      const int e = errno;
      shmctl(out.shm.shmid, IPC_RMID, nullptr);
      return system_error("shmat", e);
    }
    out.shm.shmaddr = out.image->data = static_cast<char*>(addr);
    out.shm.readOnly = False;
    out.attached = XShmAttach(dpy_, &out.shm);
    XSync(dpy_, False);
    // Marked for removal at once: the segment goes when both sides detach,
    // also if this process ends abruptly.
    shmctl(out.shm.shmid, IPC_RMID, nullptr);
    if (!out.attached || errors_since(mark) > 0) return windows_api_error("XShmAttach failed (0x80004005)");
    out.width = width;
    out.height = height;
    return {};
  }

  // The monitor's rectangle, clipped to the screen.
  Rect visible() const {
    const int screen = DefaultScreen(dpy_);
    const std::int32_t sw = DisplayWidth(dpy_, screen), sh = DisplayHeight(dpy_, screen);
    const std::int32_t x0 = std::clamp(monitor_.x, 0, sw), y0 = std::clamp(monitor_.y, 0, sh);
    const std::int32_t x1 = std::clamp(monitor_.x + monitor_.width, 0, sw);
    const std::int32_t y1 = std::clamp(monitor_.y + monitor_.height, 0, sh);
    return Rect{x0, y0, static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
  }

  // Adds a damaged rectangle to the sorted, disjoint bands of rows, each
  // with the columns damaged in it; bands that touch are joined. Beyond
  // kMaxBands the two closest are joined, so a scattered change costs a few
  // requests rather than one per rectangle.
  void add_damaged_rows(RowRange area) {
    if (area.first >= area.end || area.left >= area.right) return;
    auto join = [](RowRange& into, const RowRange& b) {
      into.first = std::min(into.first, b.first);
      into.end = std::max(into.end, b.end);
      into.left = std::min(into.left, b.left);
      into.right = std::max(into.right, b.right);
    };
    auto it = std::lower_bound(damaged_.begin(), damaged_.end(), area.first,
                               [](const RowRange& b, std::uint32_t v) { return b.end < v; });
    auto last = it;
    while (last != damaged_.end() && last->first <= area.end) join(area, *last++);
    it = damaged_.erase(it, last);
    damaged_.insert(it, area);
    while (damaged_.size() > kMaxBands) {
      std::size_t closest = 0;
      for (std::size_t i = 1; i + 1 < damaged_.size(); ++i) {
        if (damaged_[i + 1].first - damaged_[i].end < damaged_[closest + 1].first - damaged_[closest].end) closest = i;
      }
      join(damaged_[closest], damaged_[closest + 1]);
      damaged_.erase(damaged_.begin() + static_cast<std::ptrdiff_t>(closest) + 1);
    }
  }

  void drain_events() {
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type == damage_event_ + XDamageNotify) {
        const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(ev);
        const Rect r = visible();
        const bool inside = d.area.x < r.x + static_cast<std::int32_t>(r.width) && d.area.x + d.area.width > r.x &&
                            d.area.y < r.y + static_cast<std::int32_t>(r.height) && d.area.y + d.area.height > r.y;
        if (inside) {
          dirty_ = true;
          const std::int32_t top = std::max<std::int32_t>(d.area.y, r.y) - r.y;
          const std::int32_t bottom =
              std::min<std::int32_t>(d.area.y + d.area.height, r.y + static_cast<std::int32_t>(r.height)) - r.y;
          const std::int32_t left = std::max<std::int32_t>(d.area.x, r.x) - r.x;
          const std::int32_t right =
              std::min<std::int32_t>(d.area.x + d.area.width, r.x + static_cast<std::int32_t>(r.width)) - r.x;
          add_damaged_rows(RowRange{static_cast<std::uint32_t>(top), static_cast<std::uint32_t>(bottom),
                                    static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(right)});
        }
      } else if (ev.type == randr_event_ + RRScreenChangeNotify || ev.type == randr_event_ + RRNotify ||
                 (ev.type == ConfigureNotify && ev.xconfigure.window == root_)) {
        // Any change of the screen or of its monitors is a loss of access,
        // as a change of the display configuration is for a duplication.
        XRRUpdateConfiguration(&ev);
        lost_ = true;
      }
    }
  }

  Connection connection_;  // closed after the destructor's clean-up
  ::Display* dpy_;
  X11Monitor monitor_;
  int damage_event_;
  int randr_event_;
  Window root_ = 0;
  Damage damage_ = 0;
  PixelFormat format_ = PixelFormat::Bgra8;
  bool dirty_ = true;  // the first acquisition gives the image as it is
  bool lost_ = false;
  std::unique_ptr<ShmImage> staging_;
  // Rows of the monitor that damage touched since the last copy, and the
  // rows that copy fetched; the whole picture is fetched after a new staging
  // image, a recreation or a failed copy.
  static constexpr std::size_t kMaxBands = 8;
  std::vector<RowRange> damaged_;
  std::vector<RowRange> changed_;
  bool whole_ = true;
  bool changed_known_ = false;
};

// The pixel format of the screen's default visual.
PixelFormat screen_format(::Display* dpy) {
  const int screen = DefaultScreen(dpy);
  Visual* v = DefaultVisual(dpy, screen);
  const int depth = DefaultDepth(dpy, screen);
  if (v->c_class != TrueColor || (depth != 24 && depth != 32) || ImageByteOrder(dpy) != LSBFirst) {
    return PixelFormat::Other;
  }
  if (v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF) return PixelFormat::Bgra8;
  if (v->red_mask == 0xFF && v->green_mask == 0xFF00 && v->blue_mask == 0xFF0000) return PixelFormat::Rgba8;
  return PixelFormat::Other;
}

}  // namespace

Result<std::unique_ptr<DuplicationSession>> X11Duplication::open(MonitorHandle monitor,
                                                                 std::span<const PixelFormat> formats) {
  install_error_recorder();
  Connection connection(XOpenDisplay(nullptr));
  ::Display* dpy = connection.get();
  if (!dpy) return windows_api_error("cannot open the X display (0x80004005)");
  int damage_event = 0, damage_error = 0, randr_event = 0, randr_error = 0;
  int shm_major = 0, shm_minor = 0;
  Bool pixmaps = False;
  if (!XShmQueryVersion(dpy, &shm_major, &shm_minor, &pixmaps) ||
      !XDamageQueryExtension(dpy, &damage_event, &damage_error) ||
      !XRRQueryExtension(dpy, &randr_event, &randr_error)) {
    return windows_api_error("the X display lacks MIT-SHM, DAMAGE or RANDR (0x80004001)");
  }
  const PixelFormat format = screen_format(dpy);
  if (std::find(formats.begin(), formats.end(), format) == formats.end()) {
    return windows_api_error("the screen's pixel format is not in the format list (0x887A0004)");
  }
  auto list = query_monitors(dpy);
  if (!list || monitor.value == 0 || monitor.value > list->size()) return error(kOutputNotFound);
  auto session =
      std::make_unique<X11Session>(std::move(connection), (*list)[monitor.value - 1], damage_event, randr_event);
  session->set_format(format);
  return std::unique_ptr<DuplicationSession>(std::move(session));
}

}  // namespace kestova::platform::x11
