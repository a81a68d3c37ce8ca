#include "app/stop_stream.h"

#include <optional>

#include "capture/frame_buffer.h"
#include "stream/stream_commands.h"

namespace kestova {

void stop_stream(FrameBuffer& frames, StreamControl& control, InputTarget& target) {
  end_streams(control);
  // One lock after the other, never both.
  target.area.replace(std::nullopt);
  end_capture_session(frames);
}

}  // namespace kestova
