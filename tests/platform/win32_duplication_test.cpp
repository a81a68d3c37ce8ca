// The Win32 duplication session under Wine, with the scripted stand-in at
// its two system calls (the DPI call and DuplicateOutput1) and everything
// else real: Wine's D3D11 device, adapter, outputs, staging textures, copy
// and Map, and the library's error texts.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/win32/win32_display.h"
#include "platform/win32/win32_duplication.h"
#include "platform/win32/win32_error.h"

// Last: they bring <windows.h>, whose macros clash with names above.
#include "platform/win32/duplication_calls.h"
#include "platform/win32/scripted/scripted_duplication.h"
#include "scripted_frames.h"

namespace kestova::testing {
namespace {

using platform::AcquiredFrame;
using platform::DuplicationSession;
using platform::PixelFormat;
using platform::win32::describe_error;
using platform::win32::scripted::ScriptedDuplicationCalls;

constexpr const char* kTimedOut = "AcquireNextFrame timed out";
constexpr const char* kLost = "Duplication access lost; the duplication must be recreated";
constexpr const char* kNoResource = "Windows API succeeded but did not return an acquired DXGI frame resource";
constexpr std::uint32_t kWait = 200;  // the session's acquisition time-out
constexpr PixelFormat kFormats[] = {PixelFormat::Bgra8};

std::string api_error(std::uint32_t code) { return "Windows API error: " + describe_error(code); }

PixelFormat format_of(DXGI_FORMAT f) {
  switch (f) {
    case DXGI_FORMAT_B8G8R8A8_UNORM: return PixelFormat::Bgra8;
    case DXGI_FORMAT_R8G8B8A8_UNORM: return PixelFormat::Rgba8;
    case DXGI_FORMAT_R16G16B16A16_FLOAT: return PixelFormat::Rgba16F;
    default: return PixelFormat::Other;
  }
}

class Win32Duplication : public ::testing::Test {
 protected:
  void SetUp() override {
    calls = std::make_shared<ScriptedDuplicationCalls>();
    duplication = platform::win32::make_win32_duplication(calls);
  }
  // Closing the session releases the frame it holds and the duplication.
  void TearDown() override {
    session.reset();
    const auto r = calls->record();
    EXPECT_EQ(r.duplications_alive, 0) << "a duplication was not released";
    EXPECT_EQ(r.frames_released, r.frames_acquired) << "a frame was never released";
    EXPECT_EQ(r.acquires_while_held, 0) << "a frame was acquired before the held one was released";
  }

  Status open() {
    auto handles = display->enumerate_monitors();
    if (!handles) return error(handles.error());
    if (handles->empty()) return error("no monitor");
    auto opened = duplication->open((*handles)[0], kFormats);
    if (!opened) return error(opened.error());
    session = std::move(opened.value());
    return {};
  }

  // Acquires the next frame and maps it through a staging texture made for
  // it when `stage` says so; the packed rows, copied out.
  Result<std::vector<std::uint8_t>> acquire_and_map(bool stage = true) {
    auto acquired = session->acquire_next_frame(kWait);
    if (!acquired) return error(acquired.error());
    if (stage) {
      if (auto made = session->create_staging(acquired->width, acquired->height, acquired->format); !made) {
        return error(made.error());
      }
    }
    auto mapped = session->copy_and_map(packing);
    if (!mapped) return error(mapped.error());
    std::vector<std::uint8_t> rows(mapped->begin(), mapped->end());
    session->unmap();
    return rows;
  }

  std::shared_ptr<platform::Display> display = platform::win32::make_win32_display();
  std::shared_ptr<ScriptedDuplicationCalls> calls;
  std::shared_ptr<platform::Duplication> duplication;
  std::unique_ptr<DuplicationSession> session;
  std::vector<std::uint8_t> packing;
};

struct OpeningCase {
  const char* name;
  DWORD dpi_answer;
  HRESULT duplicate_answer;
  std::string error;  // empty: the duplication opens
};

class Win32Opening : public Win32Duplication, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(Win32Opening, AnswersOfTheTwoSystemCalls) {
  const OpeningCase& c = GetParam();
  calls->answer_dpi(c.dpi_answer);
  if (FAILED(c.duplicate_answer)) calls->fail_duplicate_output(c.duplicate_answer);
  auto opened = open();
  const auto r = calls->record();
  EXPECT_EQ(r.dpi_calls, 1);
  if (c.error.empty()) {
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(r.duplicate_calls, 1);
    EXPECT_EQ(r.duplications_alive, 1);
    EXPECT_EQ(r.formats, std::vector<DXGI_FORMAT>{DXGI_FORMAT_B8G8R8A8_UNORM});
    return;
  }
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), c.error);
  // The DPI call comes first: when it fails, nothing is duplicated.
  EXPECT_EQ(r.duplicate_calls, c.dpi_answer == ERROR_INVALID_PARAMETER ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, Win32Opening,
                         ::testing::Values(OpeningCase{"Success", ERROR_SUCCESS, S_OK, ""},
                                           // Access denied: the awareness was set before.
                                           OpeningCase{"DpiAccessDenied", ERROR_ACCESS_DENIED, S_OK, ""},
                                           // What Wine 8 answers for the per-monitor-v2 context.
                                           OpeningCase{"DpiInvalidParameter", ERROR_INVALID_PARAMETER, S_OK,
                                                       api_error(ERROR_INVALID_PARAMETER)},
                                           // What Wine answers for DuplicateOutput1.
                                           OpeningCase{"DuplicateNotImplemented", ERROR_SUCCESS, E_NOTIMPL,
                                                       api_error(E_NOTIMPL)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Frames of each format, 33 pixels wide (no multiple of 8): the first of a
// format gets its staging texture, the second goes through the same one.
TEST_F(Win32Duplication, MapsEveryFormatAsPackedRowsAndReusesTheStaging) {
  ASSERT_TRUE(open().ok());
  for (DXGI_FORMAT format : {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R16G16B16A16_FLOAT}) {
    SCOPED_TRACE(platform::pixel_format_name(format_of(format)));
    const FrameImage first = image(33, 7, format, 1);
    const FrameImage second = image(33, 7, format, 2);
    calls->frame(first);
    calls->frame(second);

    auto acquired = session->acquire_next_frame(kWait);
    ASSERT_TRUE(acquired.ok()) << acquired.error();
    EXPECT_EQ(acquired->width, 33u);
    EXPECT_EQ(acquired->height, 7u);
    EXPECT_EQ(acquired->format, format_of(format));
    ASSERT_TRUE(session->create_staging(33, 7, acquired->format).ok());
    auto mapped = session->copy_and_map(packing);
    ASSERT_TRUE(mapped.ok()) << mapped.error();
    EXPECT_EQ(std::vector<std::uint8_t>(mapped->begin(), mapped->end()), first.pixels);
    session->unmap();

    auto rows = acquire_and_map(false);
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(*rows, second.pixels);
  }
}

struct AcquireCase {
  const char* name;
  void (*script)(ScriptedDuplicationCalls&);
  std::string text;
};

// After each failed acquisition, the next one releases whatever the failed
// one held and serves the next frame.
TEST_F(Win32Duplication, AcquisitionErrorsAnswerTheLibraryTexts) {
  const AcquireCase cases[] = {
      {"Timeout", [](ScriptedDuplicationCalls& c) { c.timeout(); }, kTimedOut},
      {"NothingNew", [](ScriptedDuplicationCalls&) {}, kTimedOut},
      {"InvalidCall", [](ScriptedDuplicationCalls& c) { c.failure(DXGI_ERROR_INVALID_CALL); },
       api_error(DXGI_ERROR_INVALID_CALL)},
      {"DeviceRemoved", [](ScriptedDuplicationCalls& c) { c.failure(DXGI_ERROR_DEVICE_REMOVED); },
       api_error(DXGI_ERROR_DEVICE_REMOVED)},
      {"NoResource", [](ScriptedDuplicationCalls& c) { c.no_resource(); }, kNoResource},
  };
  ASSERT_TRUE(open().ok());
  std::uint8_t seed = 0;
  for (const AcquireCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.script(*calls);
    auto failed = session->acquire_next_frame(20);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), c.text);
    const FrameImage next = image(8, 4, DXGI_FORMAT_B8G8R8A8_UNORM, ++seed);
    calls->frame(next);
    auto rows = acquire_and_map();
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(*rows, next.pixels);
  }
}

// A loss of access, from the acquisition or from releasing the frame before,
// lasts until the duplication is recreated; a failed recreation leaves none.
TEST_F(Win32Duplication, AccessLossesLastUntilRecreated) {
  ASSERT_TRUE(open().ok());
  calls->frame(image(8, 8, DXGI_FORMAT_B8G8R8A8_UNORM, 1));
  ASSERT_TRUE(acquire_and_map().ok());
  calls->fail_release(DXGI_ERROR_ACCESS_LOST);
  const FrameImage after = image(16, 9, DXGI_FORMAT_B8G8R8A8_UNORM, 2);
  calls->frame(after);
  for (int i = 0; i < 2; ++i) {
    auto lost = session->acquire_next_frame(kWait);
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.error(), kLost);
  }
  EXPECT_EQ(calls->record().steps_left, 1u);  // the frame waits for a new duplication

  ASSERT_TRUE(session->recreate().ok());
  auto r = calls->record();
  EXPECT_EQ(r.duplicate_calls, 2);
  EXPECT_EQ(r.duplications_alive, 1);  // the lost one was let go
  EXPECT_EQ(r.formats, std::vector<DXGI_FORMAT>{DXGI_FORMAT_B8G8R8A8_UNORM});
  auto rows = acquire_and_map();
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(*rows, after.pixels);

  calls->access_lost();
  auto lost = session->acquire_next_frame(kWait);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error(), kLost);
  calls->fail_duplicate_output(DXGI_ERROR_UNSUPPORTED);
  auto recreated = session->recreate();
  ASSERT_FALSE(recreated.ok());
  EXPECT_EQ(recreated.error(), api_error(DXGI_ERROR_UNSUPPORTED));
  EXPECT_EQ(calls->record().duplications_alive, 0);
  lost = session->acquire_next_frame(kWait);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error(), kLost);
}

// A staging texture that cannot be made leaves the one before it in place:
// frames of the old size and format go on through it.
TEST_F(Win32Duplication, FailedStagingKeepsTheOldTexture) {
  ASSERT_TRUE(open().ok());
  const FrameImage before = image(24, 10, DXGI_FORMAT_B8G8R8A8_UNORM, 6);
  const FrameImage after = image(24, 10, DXGI_FORMAT_B8G8R8A8_UNORM, 7);
  calls->frame(before);
  calls->unstageable_frame();
  calls->frame(after);
  auto rows = acquire_and_map();
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(*rows, before.pixels);

  auto huge = session->acquire_next_frame(kWait);
  ASSERT_TRUE(huge.ok()) << huge.error();
  auto made = session->create_staging(huge->width, huge->height, huge->format);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), api_error(E_INVALIDARG));

  rows = acquire_and_map(false);
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(*rows, after.pixels);
}

}  // namespace
}  // namespace kestova::testing
