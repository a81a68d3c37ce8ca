// A Windows program that plays the application under the supporter's
// pointer: it opens a window over the whole screen, takes the keyboard focus
// and writes every input message it receives, one line each, to the file
// named by its argument (flushed at once, for a test in another process to
// read). A key-up of F24 closes each batch with the line "end".
//
//   ready | ready without focus       once the window is shown
//   focused | not focused             after a WM_APP asked for the focus
//   WM_LBUTTONDOWN ... WM_MBUTTONUP   buttons
//   WM_MOUSEWHEEL D, WM_MOUSEHWHEEL D the signed wheel amount
//   WM_KEYDOWN 0xVK [extended]        also WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP
//   WM_CHAR 0xUNIT                    one UTF-16 code unit
#include <windows.h>

#include <cstdio>

namespace {

FILE* g_out = nullptr;

void line(const char* text) {
  std::fputs(text, g_out);
  std::fputc('\n', g_out);
  std::fflush(g_out);
}

const char* key_message_name(UINT msg) {
  switch (msg) {
    case WM_KEYDOWN: return "WM_KEYDOWN";
    case WM_KEYUP: return "WM_KEYUP";
    case WM_SYSKEYDOWN: return "WM_SYSKEYDOWN";
    default: return "WM_SYSKEYUP";
  }
}

LRESULT CALLBACK window_proc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  char text[64];
  switch (msg) {
    case WM_LBUTTONDOWN: line("WM_LBUTTONDOWN"); return 0;
    case WM_LBUTTONUP: line("WM_LBUTTONUP"); return 0;
    case WM_RBUTTONDOWN: line("WM_RBUTTONDOWN"); return 0;
    case WM_RBUTTONUP: line("WM_RBUTTONUP"); return 0;
    case WM_MBUTTONDOWN: line("WM_MBUTTONDOWN"); return 0;
    case WM_MBUTTONUP: line("WM_MBUTTONUP"); return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      std::snprintf(text, sizeof text, "%s %d", msg == WM_MOUSEWHEEL ? "WM_MOUSEWHEEL" : "WM_MOUSEHWHEEL",
                    GET_WHEEL_DELTA_WPARAM(wp));
      line(text);
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      if (wp == VK_F24) {
        if (msg == WM_KEYUP) line("end");
        return 0;
      }
      std::snprintf(text, sizeof text, "%s 0x%02X%s", key_message_name(msg), static_cast<unsigned>(wp),
                    (lp & (1 << 24)) ? " extended" : "");
      line(text);
      // Not passed on: DefWindowProc would start the menu loop for Alt.
      return 0;
    case WM_CHAR:
      std::snprintf(text, sizeof text, "WM_CHAR 0x%04X", static_cast<unsigned>(wp));
      line(text);
      return 0;
    case WM_APP:  // the test asks for the focus
      SetForegroundWindow(window);
      SetFocus(window);
      line(GetFocus() == window ? "focused" : "not focused");
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(window, msg, wp, lp);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: win32_input_recorder RECORD-FILE\n");
    return 2;
  }
  g_out = std::fopen(argv[1], "w");
  if (!g_out) return 1;

  WNDCLASSW cls{};
  cls.lpfnWndProc = window_proc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"KestovaInputRecorder";
  cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  RegisterClassW(&cls);
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  HWND window = CreateWindowExW(WS_EX_TOPMOST, cls.lpszClassName, L"input recorder", WS_POPUP | WS_VISIBLE, 0, 0, w, h,
                                nullptr, nullptr, cls.hInstance, nullptr);
  if (!window) return 1;
  SetForegroundWindow(window);
  SetFocus(window);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  line(GetFocus() == window ? "ready" : "ready without focus");

  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  std::fclose(g_out);
  return 0;
}
