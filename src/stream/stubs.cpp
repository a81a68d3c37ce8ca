// Placeholders until the stream subsystem lands; each is removed as its real
// definition is written.
#include "stream/stream_commands.h"

namespace kestova {

void stop_stream(FrameBuffer&, StreamControl&, InputTarget&) {}
void frame_ack(StreamControl&, bool) {}
void request_keyframe(StreamControl&) {}
void attach_frame_channel(FrameBuffer&, const SharedStreamControl&,
                          std::shared_ptr<host::FrameChannel>) {}

}  // namespace kestova
