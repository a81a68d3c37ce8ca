#pragma once
// stop_stream: the end of a session's streaming, which joins three
// subsystems: the stream threads end, input goes back to the whole virtual
// desktop, and the capture session ends.
#include "capture/frame_buffer.h"
#include "capture/input_target.h"
#include "stream/stream_control.h"

namespace kestova {

void stop_stream(FrameBuffer& frames, StreamControl& control, InputTarget& target);

}  // namespace kestova
