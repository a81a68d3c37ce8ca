// The Windows harness under Wine only: the real Win32 capture session, with
// the scripted duplication at its two system calls, feeds the stream.
#include <gtest/gtest.h>

#include "harness_stream.h"

namespace kestova {
namespace {

TEST(HarnessWin32, ScriptedDuplicationStreamsAKeyFrameTilingTheFrameThenDeltas) {
  testing::expect_key_frame_then_deltas({"--platform", "win32-scripted"});
}

}  // namespace
}  // namespace kestova
