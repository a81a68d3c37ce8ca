// A small RFB 3.8 client for the peer benchmark: it connects to a VNC
// server, asks for 32-bit true colour and Tight encoding with JPEG, keeps
// exactly one incremental FramebufferUpdateRequest outstanding and reports
// what arrives. It parses the whole stream (Tight fill, JPEG and basic
// compression with its four zlib streams, raw) but decodes pixels only where
// a rectangle covers the probe point. Every time it prints is the system's
// real-time clock in microseconds, as the painter prints its own.
//
//   kestova-bench-rfb PORT [--probe X,Y] [--quality LEVEL] [--fine-quality Q]
//                          [--subsampling LEVEL]
//     Connects to 127.0.0.1:PORT. --quality is the Tight JPEG quality level
//     0..9 (pseudo-encoding -32+LEVEL, default 6), --fine-quality the JPEG
//     quality 1..100 (pseudo-encoding -512+Q, default 60; 0 leaves it out),
//     --subsampling the chroma subsampling level (pseudo-encoding
//     -768+LEVEL, default 0 = none; -1 leaves it out).
//   Output lines:
//     "ready W H"                        after the handshake
//     "update US BYTES X,Y,W,H,K ..."    per framebuffer update, after all of
//                                        it was read: its size on the wire and
//                                        its rectangles, K the kind (f fill,
//                                        j JPEG, c copy, p palette, g gradient,
//                                        r raw)
//     "probe US R G B"                   a rectangle over the probe point was
//                                        decoded; the point's colour in it
//     "sent US"                          a key press was written
//   Standard input: "key KEYSYM" (a press), "keyup KEYSYM", "quit".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Whole seconds scaled to microseconds plus the nanoseconds truncated to whole microseconds; for
// example 12 s and 345678 ns give 12000345.
long long now_us() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// Serialises say() between the main reading loop and the stdin thread, so their lines never
// interleave.
std::mutex out_mutex;

// Each line is flushed at once, so whatever reads this process's output sees a line when it
// happens rather than when the stdout buffer fills.
void say(const std::string& line) {
  const std::lock_guard lock(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Every error path throws; main turns the exception into an "error ..." line and exit status 1,
// and the stdin thread catches its own around the key write.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// Buffered reader and locked writer over one socket. Only the main loop reads through it (the read
// side takes no lock), while writes come from both the main loop and the stdin thread.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}

  // Blocks until all n bytes are copied, refilling the 64 KiB buffer whenever it is drained; a
  // closed or failing socket throws from fill().
  void read(void* into, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(into);
    while (n > 0) {
      if (pos_ == end_) fill();
      const std::size_t take = std::min(n, end_ - pos_);
      std::memcpy(p, buffer_.data() + pos_, take);
      pos_ += take;
      p += take;
      n -= take;
    }
  }
  // For n of zero it returns an empty vector without touching the socket.
  std::vector<std::uint8_t> bytes(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    if (n) read(v.data(), n);
    return v;
  }
  // Discards bytes without copying them, refilling as read() does.
  void skip(std::size_t n) {
    while (n > 0) {
      if (pos_ == end_) fill();
      const std::size_t take = std::min(n, end_ - pos_);
      pos_ += take;
      n -= take;
    }
  }
  std::uint8_t u8() {
    std::uint8_t v = 0;
    read(&v, 1);
    return v;
  }
  // Network byte order: the bytes 0x01 0x02 give 258.
  std::uint16_t u16() {
    std::uint8_t b[2];
    read(b, 2);
    return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
  }
  // Big-endian like u16(): the bytes 0x00 0x00 0x01 0x00 give 256.
  std::uint32_t u32() {
    std::uint8_t b[4];
    read(b, 4);
    return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
           static_cast<std::uint32_t>(b[2]) << 8 | b[3];
  }
  // Bytes taken from the socket so far.
  unsigned long long received() const { return received_ - (end_ - pos_); }

  // Loops until the whole message is out, retrying on EINTR. MSG_NOSIGNAL turns a closed peer into
  // an error return instead of SIGPIPE. The lock keeps a key event and an update request from
  // mixing their bytes.
  void write(const std::vector<std::uint8_t>& message) {
    const std::lock_guard lock(write_mutex_);
    std::size_t done = 0;
    while (done < message.size()) {
      const ssize_t n = ::send(fd_, message.data() + done, message.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail(std::string("send: ") + std::strerror(errno));
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  // Runs only when the buffer is empty and replaces its contents. received_ counts every byte ever
  // taken, which is why received() subtracts the bytes still unread.
  void fill() {
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) fail("the server closed the connection");
      if (n < 0) fail(std::string("recv: ") + std::strerror(errno));
      pos_ = 0;
      end_ = static_cast<std::size_t>(n);
      received_ += static_cast<unsigned long long>(n);
      return;
    }
  }

  int fd_;
  std::array<std::uint8_t, 1 << 16> buffer_{};
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  unsigned long long received_ = 0;
  std::mutex write_mutex_;
};

// Appends the low 16 bits of v, high byte first.
void put16(std::vector<std::uint8_t>& m, unsigned v) {
  m.push_back(static_cast<std::uint8_t>(v >> 8));
  m.push_back(static_cast<std::uint8_t>(v));
}
void put32(std::vector<std::uint8_t>& m, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) m.push_back(static_cast<std::uint8_t>(v >> s));
}

// The defaults match the usage text; an empty probe means no rectangle is ever decoded.
struct Options {
  int port = 0;
  std::optional<std::pair<int, int>> probe;
  int quality = 6;
  int fine_quality = 60;
  int subsampling = 0;
};

struct Rgb {
  unsigned r = 0, g = 0, b = 0;
};

// The Tight decoder's state: its four zlib streams.
class Tight {
 public:
  // Sets up four inflate streams, one for each Tight stream id, so each keeps its dictionary
  // across rectangles.
  Tight() {
    for (auto& z : streams_) {
      z = z_stream{};
      if (inflateInit(&z) != Z_OK) fail("inflateInit");
    }
  }
  ~Tight() {
    for (auto& z : streams_) inflateEnd(&z);
  }
  // Copying is deleted because each z_stream holds inflate state that inflateEnd must release
  // exactly once.
  Tight(const Tight&) = delete;
  Tight& operator=(const Tight&) = delete;

  // Reads one Tight rectangle; returns its kind, and in probe the colour of
  // the point (px, py) when the rectangle covers it and want is set.
  char read(Connection& c, int x, int y, int w, int h, bool want, int px, int py, Rgb& probe) {
    // The low four bits of the control byte ask for a reset of the matching zlib stream before
    // this rectangle; the high four bits give the compression type.
    const unsigned control = c.u8();
    for (int i = 0; i < 4; ++i)
      if (control & (1u << i)) inflateReset(&streams_[static_cast<std::size_t>(i)]);
    const unsigned type = control >> 4;
    const auto npixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // Offset of the probe inside the rectangle; when want is false the caller passes the
    // rectangle's origin, so this is 0.
    const auto at = static_cast<std::size_t>(py - y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(px - x);
    // Fill: one 3-byte colour for the whole rectangle. probe is set even when not wanted; the
    // caller ignores it then.
    if (type == 0x8) {
      const auto p = c.bytes(3);
      probe = {p[0], p[1], p[2]};
      return 'f';
    }
    if (type == 0x9) {
      // The JPEG data is always read to keep the stream in step, but it is decoded only when the
      // probe falls inside.
      const auto jpeg = c.bytes(compact_length(c));
      if (want) probe = jpeg_pixel(jpeg, w, h, px - x, py - y);
      return 'j';
    }
    if (type & 0x8) fail("Tight: unknown compression type " + std::to_string(type));
    // Basic compression: bits 0-1 choose the zlib stream and bit 2 says a filter byte follows (0
    // copy, 1 palette, 2 gradient).
    const unsigned stream = type & 0x3;
    unsigned filter = 0;
    if (type & 0x4) filter = c.u8();
    std::vector<std::uint8_t> palette;
    std::size_t size = npixels * 3;
    if (filter == 1) {
      // The byte holds the colour count minus one (1..256 colours). Two colours pack one bit per
      // pixel with byte-padded rows, e.g. w=10, h=3 gives 2 bytes per row, 6 in all; otherwise
      // there is one byte per pixel.
      const unsigned colours = c.u8() + 1u;
      palette = c.bytes(colours * 3);
      size = colours == 2 ? static_cast<std::size_t>((w + 7) / 8) * static_cast<std::size_t>(h) : npixels;
    } else if (filter > 2) {
      fail("Tight: unknown filter " + std::to_string(filter));
    }
    // Data under 12 bytes comes raw with no length. Anything longer is always inflated, even when
    // no pixel is wanted, since later rectangles on the same stream depend on its zlib state.
    std::vector<std::uint8_t> data =
        size < 12 ? c.bytes(size) : inflate_exact(stream, c.bytes(compact_length(c)), size);
    if (filter == 1) {
      std::size_t index = 0;
      // Two colours: bits run from the high bit first, so column 10 is byte 1, shift 7 - 2 = 5.
      if (palette.size() == 6) {
        const std::size_t row = static_cast<std::size_t>((w + 7) / 8);
        const std::size_t col = static_cast<std::size_t>(px - x);
        index = (data[static_cast<std::size_t>(py - y) * row + col / 8] >> (7 - col % 8)) & 1u;
      } else {
        index = data[at];
      }
      if (want) {
        // Guards against an index past the palette the server actually sent.
        if (index * 3 + 2 >= palette.size()) fail("Tight: palette index out of range");
        probe = {palette[index * 3], palette[index * 3 + 1], palette[index * 3 + 2]};
      }
      return 'p';
    }
    if (filter == 2) {
      if (want) probe = gradient_pixel(data, w, px - x, py - y);
      return 'g';
    }
    // Copy filter: three bytes per pixel in R, G, B order.
    if (want) probe = {data[at * 3], data[at * 3 + 1], data[at * 3 + 2]};
    return 'c';
  }

 private:
  // The length takes one to three bytes holding 7 bits each, low bits first; a set high bit means
  // another byte follows, and the third byte gives all 8 bits. For example 0x90 0x4E gives 16 +
  // 78*128 = 10000.
  static std::size_t compact_length(Connection& c) {
    std::size_t n = 0;
    for (int i = 0; i < 3; ++i) {
      const unsigned b = c.u8();
      n |= static_cast<std::size_t>(i == 2 ? b : b & 0x7f) << (7 * i);
      if (i < 2 && !(b & 0x80)) break;
    }
    return n;
  }

  // Inflates the whole compressed block into exactly size bytes with Z_SYNC_FLUSH. Z_BUF_ERROR
  // with no input left means no further progress, and any shortfall then throws. in is taken by
  // value so it outlives every inflate call that points into it.
  std::vector<std::uint8_t> inflate_exact(unsigned stream, std::vector<std::uint8_t> in, std::size_t size) {
    z_stream& z = streams_[stream];
    std::vector<std::uint8_t> out(size);
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    while (z.avail_out > 0) {
      const int rc = inflate(&z, Z_SYNC_FLUSH);
      if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
      if (rc != Z_OK && rc != Z_STREAM_END) fail("Tight: inflate failed (" + std::to_string(rc) + ")");
      if (rc == Z_STREAM_END) break;
    }
    if (z.avail_out != 0) fail("Tight: the zlib data gave fewer bytes than the rectangle needs");
    return out;
  }

  // A fresh decompressor per call. Its header must give exactly the rectangle's size before the
  // w*h*3 RGB buffer is sized and decoded; the comma expression does the resize only then. The
  // error text is copied before tjDestroy, because it belongs to the handle.
  static Rgb jpeg_pixel(const std::vector<std::uint8_t>& jpeg, int w, int h, int dx, int dy) {
    tjhandle tj = tjInitDecompress();
    if (!tj) fail("tjInitDecompress");
    int jw = 0, jh = 0, sub = 0, space = 0;
    std::vector<std::uint8_t> rgb;
    auto* src = const_cast<unsigned char*>(jpeg.data());
    const auto len = static_cast<unsigned long>(jpeg.size());
    const bool ok = tjDecompressHeader3(tj, src, len, &jw, &jh, &sub, &space) == 0 && jw == w && jh == h &&
                    (rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3),
                     tjDecompress2(tj, src, len, rgb.data(), w, 0, h, TJPF_RGB, TJFLAG_FASTDCT) == 0);
    const std::string error = ok ? "" : tjGetErrorStr2(tj);
    tjDestroy(tj);
    if (!ok) fail("Tight: the JPEG does not decode to the rectangle: " + error);
    const std::size_t i =
        (static_cast<std::size_t>(dy) * static_cast<std::size_t>(w) + static_cast<std::size_t>(dx)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }

  // The gradient filter predicts each component from its left, upper and
  // upper-left neighbours (clamped to 0..255); the data is the difference.
  static Rgb gradient_pixel(const std::vector<std::uint8_t>& data, int w, int dx, int dy) {
    // Rows 0..dy are all decoded, since each row is predicted from the one above. Row -1 and
    // column -1 count as zero. After each swap, above holds the row just finished, so at the end
    // it is row dy. For example left 200, up 100, upper-left 10 predicts 290, which is clamped to
    // 255, and the data byte is added modulo 256.
    const auto width = static_cast<std::size_t>(w);
    std::vector<int> above(width * 3, 0), row(width * 3, 0);
    for (int yy = 0; yy <= dy; ++yy) {
      for (std::size_t xx = 0; xx < width; ++xx) {
        for (std::size_t k = 0; k < 3; ++k) {
          const int left = xx ? row[(xx - 1) * 3 + k] : 0;
          const int up = above[xx * 3 + k];
          const int up_left = xx ? above[(xx - 1) * 3 + k] : 0;
          const int predicted = std::clamp(left + up - up_left, 0, 255);
          row[xx * 3 + k] = (predicted + data[(static_cast<std::size_t>(yy) * width + xx) * 3 + k]) & 0xff;
        }
      }
      std::swap(above, row);
    }
    const auto i = static_cast<std::size_t>(dx) * 3;
    return {static_cast<unsigned>(above[i]), static_cast<unsigned>(above[i + 1]), static_cast<unsigned>(above[i + 2])};
  }

  std::array<z_stream, 4> streams_{};
};

// Raw is never put in the SetEncodings list, yet it is still accepted. LastRect is the
// pseudo-encoding that ends an update early.
constexpr std::int32_t kRaw = 0;
constexpr std::int32_t kTight = 7;
constexpr std::int32_t kLastRect = -224;

// Loopback only. TCP_NODELAY sends the small key events and update requests at once rather than
// holding them back to coalesce.
int connect_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) fail("socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    fail("connect to port " + std::to_string(port) + ": " + std::strerror(errno));
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Only the "RFB 003." prefix is checked, and the reply is 3.8 whatever minor version the server
// gave. A count of zero is followed by a reason string. Security type None (1) is required, and a
// nonzero SecurityResult carries a reason too.
std::pair<int, int> handshake(Connection& c, const Options& o) {
  const auto version = c.bytes(12);
  if (std::memcmp(version.data(), "RFB 003.", 8) != 0) fail("not an RFB server");
  c.write({'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n'});
  const unsigned count = c.u8();
  if (count == 0) {
    const auto reason = c.bytes(c.u32());
    fail("the server refused: " + std::string(reason.begin(), reason.end()));
  }
  const auto types = c.bytes(count);
  bool none = false;
  for (auto t : types) none = none || t == 1;
  if (!none) fail("the server offers no security type None");
  c.write({1});
  if (c.u32() != 0) {
    const auto reason = c.bytes(c.u32());
    fail("security handshake failed: " + std::string(reason.begin(), reason.end()));
  }
  c.write({1});  // ClientInit: shared
  const int width = c.u16();
  const int height = c.u16();
  // The ServerInit pixel format is ignored because SetPixelFormat below replaces it; the desktop
  // name is skipped by its length.
  c.skip(16);  // the server's pixel format
  c.skip(c.u32());

  // Type 0 and three padding bytes, then the colour maxima 255 and shifts red 16, green 8, blue 0.
  // Little-endian therefore puts each pixel's bytes in the order B, G, R, padding, which the raw
  // branch of read_update relies on.
  std::vector<std::uint8_t> format = {0, 0, 0, 0, 32, 24, 0, 1};  // SetPixelFormat: 32 bpp, depth 24, little-endian
  put16(format, 255);
  put16(format, 255);
  put16(format, 255);
  format.insert(format.end(), {16, 8, 0, 0, 0, 0});
  c.write(format);

  // Pseudo-encodings are offsets: quality 6 gives -26, fine quality 60 gives -452, subsampling 0
  // gives -768.
  std::vector<std::int32_t> encodings = {kTight, -32 + o.quality};
  if (o.fine_quality > 0) encodings.push_back(-512 + o.fine_quality);
  if (o.subsampling >= 0) encodings.push_back(-768 + o.subsampling);
  encodings.push_back(kLastRect);
  // SetEncodings: type 2, one padding byte, the count, then each encoding as a 32-bit
  // two's-complement value.
  std::vector<std::uint8_t> set = {2, 0};
  put16(set, static_cast<unsigned>(encodings.size()));
  for (auto e : encodings) put32(set, static_cast<std::uint32_t>(e));
  c.write(set);
  return {width, height};
}

// Always asks for the whole framebuffer from the origin.
std::vector<std::uint8_t> update_request(bool incremental, int width, int height) {
  std::vector<std::uint8_t> m = {3, static_cast<std::uint8_t>(incremental ? 1 : 0)};
  put16(m, 0);
  put16(m, 0);
  put16(m, static_cast<unsigned>(width));
  put16(m, static_cast<unsigned>(height));
  return m;
}

// KeyEvent: type 4, the down flag, two padding bytes, the keysym.
std::vector<std::uint8_t> key_event(bool down, std::uint32_t keysym) {
  std::vector<std::uint8_t> m = {4, static_cast<std::uint8_t>(down ? 1 : 0), 0, 0};
  put32(m, keysym);
  return m;
}

// Called after the type byte 0 was read; start was taken before it, so the printed size counts the
// whole message. Probe lines carry the time their rectangle was decoded and come out before the
// update line, which is timed after the last rectangle.
void read_update(Connection& c, Tight& tight, const Options& o, unsigned long long start) {
  c.skip(1);
  const unsigned count = c.u16();
  std::string rects;
  std::vector<std::string> probes;
  for (unsigned i = 0; i < count; ++i) {
    const int x = c.u16(), y = c.u16(), w = c.u16(), h = c.u16();
    const auto encoding = static_cast<std::int32_t>(c.u32());
    if (encoding == kLastRect) break;
    // Half-open bounds: a rectangle at x with width w covers x .. x+w-1.
    const bool covers =
        o.probe && o.probe->first >= x && o.probe->first < x + w && o.probe->second >= y && o.probe->second < y + h;
    const int px = covers ? o.probe->first : x, py = covers ? o.probe->second : y;
    Rgb colour;
    char kind = 0;
    if (encoding == kTight) {
      kind = tight.read(c, x, y, w, h, covers, px, py, colour);
    } else if (encoding == kRaw) {
      const auto pixels = c.bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
      if (covers) {
        const std::size_t i4 =
            (static_cast<std::size_t>(py - y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(px - x)) * 4;
        colour = {pixels[i4 + 2], pixels[i4 + 1], pixels[i4]};
      }
      kind = 'r';
    } else {
      // An unrequested encoding has no known length, so the stream could not be followed past it.
      fail("an encoding that was not asked for: " + std::to_string(encoding));
    }
    if (covers)
      probes.push_back("probe " + std::to_string(now_us()) + " " + std::to_string(colour.r) + " " +
                       std::to_string(colour.g) + " " + std::to_string(colour.b));
    rects += " " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h) +
             "," + kind;
  }
  for (const auto& p : probes) say(p);
  say("update " + std::to_string(now_us()) + " " + std::to_string(c.received() - start) + rects);
}

int run(const Options& o) {
  const int fd = connect_loopback(o.port);
  Connection c(fd);
  const auto [width, height] = handshake(c, o);
  say("ready " + std::to_string(width) + " " + std::to_string(height));

  // Keysyms go through strtoul with base 0, so both 0xff0d and decimal are accepted. The "sent"
  // time is taken before the write and printed only for presses. std::_Exit ends the whole process
  // at once, without unwinding, which also stops the main loop blocked in recv.
  std::thread input([&c] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "quit") break;
      const bool down = line.rfind("key ", 0) == 0;
      const bool up = line.rfind("keyup ", 0) == 0;
      if (!down && !up) continue;
      const auto keysym = static_cast<std::uint32_t>(std::strtoul(line.c_str() + (down ? 4 : 6), nullptr, 0));
      const long long sent = now_us();
      try {
        c.write(key_event(down, keysym));
      } catch (const std::exception& e) {
        say(std::string("error ") + e.what());
        break;
      }
      if (down) say("sent " + std::to_string(sent));
    }
    // The end of the input ends the client.
    std::_Exit(0);
  });
  // Never joined; the process ends through std::_Exit or an exception in main.
  input.detach();

  Tight tight;
  // The first request is non-incremental, for the full screen. Each later one is sent only after
  // an update is fully read, so exactly one is outstanding.
  c.write(update_request(false, width, height));
  for (;;) {
    const unsigned long long start = c.received();
    const unsigned type = c.u8();
    switch (type) {
      case 0:
        read_update(c, tight, o, start);
        c.write(update_request(true, width, height));
        break;
      case 1:  // SetColourMapEntries
        // Skips the padding byte and the first-colour field, then six bytes per entry.
        c.skip(3);
        c.skip(static_cast<std::size_t>(c.u16()) * 6);
        break;
      case 2: break;  // Bell
      case 3:         // ServerCutText
        // Three padding bytes, then the text of the given length.
        c.skip(3);
        c.skip(c.u32());
        break;
      // Without a known length for an unknown message, the rest of the stream cannot be parsed.
      default: fail("unknown server message " + std::to_string(type));
    }
  }
}

// Status 2 marks bad arguments, apart from 1 for a runtime error.
int usage() {
  std::fprintf(stderr,
               "usage: kestova-bench-rfb PORT [--probe X,Y] [--quality LEVEL] [--fine-quality Q] [--subsampling "
               "LEVEL]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  Options o;
  o.port = std::atoi(argv[1]);
  // Options come in name/value pairs. A trailing name with no value is not read here but is
  // rejected by the odd-count check below. atoi gives 0 for non-numbers, which the range checks
  // then judge.
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--probe") {
      int x = 0, y = 0;
      if (std::sscanf(value, "%d,%d", &x, &y) != 2) return usage();
      o.probe = {x, y};
    } else if (name == "--quality") {
      o.quality = std::atoi(value);
    } else if (name == "--fine-quality") {
      o.fine_quality = std::atoi(value);
    } else if (name == "--subsampling") {
      o.subsampling = std::atoi(value);
    } else {
      return usage();
    }
  }
  if ((argc - 2) % 2 != 0 || o.port <= 0 || o.quality < 0 || o.quality > 9 || o.fine_quality < 0 ||
      o.fine_quality > 100 || o.subsampling < -1 || o.subsampling > 5)
    return usage();
  // run() only leaves by throwing, since its loop never ends; the exception becomes an error line
  // and status 1.
  try {
    return run(o);
  } catch (const std::exception& e) {
    say(std::string("error ") + e.what());
    return 1;
  }
}
