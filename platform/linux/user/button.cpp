// The built-in push button: a raised face with its centred caption; a
// click (press and release inside it), Space, Enter or BM_CLICK reports
// WM_COMMAND with BN_CLICKED to the parent.
#include "platform/linux/plat_text.h"
#include "platform/linux/user/user_internal.h"

namespace plat_user {
namespace {

// Runs a push button from its window messages and draws it straight onto the window's pixels.
// ButtonProc attaches a ButtonState on WM_NCCREATE, and the other handlers read and change that
// shared state. Mouse and focus messages call Draw at once, while a new caption waits for the next
// WM_PAINT. Mouse, keyboard and BM_CLICK all end in Click, which sends the parent its WM_COMMAND.
const COLORREF kFace = 0x00F0F0F0;
const COLORREF kHighlight = 0x00FFFFFF;
const COLORREF kLight = 0x00E3E3E3;
const COLORREF kShadow = 0x00A0A0A0;
const COLORREF kDarkShadow = 0x00000000;
const COLORREF kText = 0x00000000;
const COLORREF kGrayText = 0x006D6D6D;

// pressed is true only while tracking is true. Dragging off the button clears pressed alone, so
// dragging back pushes it in again.
struct ButtonState : ControlState {
  bool tracking = false;  // the mouse went down on it and is held
  bool pressed = false;   // drawn pushed in
  bool focused = false;
};

// The cast is unchecked: it holds only for windows set up by ButtonProc, and gives null before
// WM_NCCREATE.
ButtonState* StateOf(Window& window) { return static_cast<ButtonState*>(window.control.get()); }

// The top and left edges stop one pixel short, so the top-right and bottom-left corners take the
// bottomRight colour. At width 10 the top edge covers x 0 to 8 and the bottom edge 0 to 9.
void Frame(HWND window, int x, int y, int width, int height, COLORREF topLeft, COLORREF bottomRight) {
  FillRect(window, x, y, width - 1, 1, topLeft);
  FillRect(window, x, y, 1, height - 1, topLeft);
  FillRect(window, x, y + height - 1, width, 1, bottomRight);
  FillRect(window, x + width - 1, y, 1, height, bottomRight);
}

void Draw(HWND handle) {
  std::shared_ptr<Window> window = Find(handle);
  // Input handlers call Draw outside WM_PAINT, so visibility has to be checked here.
  if (!window || !IsShown(*window)) return;
  ButtonState* state = StateOf(*window);
  int width = window->clientWidth, height = window->clientHeight;
  FillRect(handle, 0, 0, width, height, kFace);
  if (width >= 4 && height >= 4) {
    if (state->pressed) {
      Frame(handle, 0, 0, width, height, kDarkShadow, kDarkShadow);
      Frame(handle, 1, 1, width - 2, height - 2, kShadow, kShadow);
    } else {
      Frame(handle, 0, 0, width, height, kHighlight, kDarkShadow);
      Frame(handle, 1, 1, width - 2, height - 2, kLight, kShadow);
    }
  }
  std::string caption = plat_text::Cp932ToUtf8(window->text.data(), window->text.size());
  int textWidth = UiTextWidth(caption);
  int shift = state->pressed ? 1 : 0;
  // With a width of 75 and a 40-pixel caption, x is 17, or 18 when pressed. A caption wider than
  // the button gets a negative x and is cut at both sides.
  int x = (width - textWidth) / 2 + shift;
  int y = (height - 13) / 2 + shift;
  bool enabled = (window->style & WS_DISABLED) == 0;
  DrawUiText(handle, caption, x, y, 0, enabled ? kText : kGrayText);
  if (state->focused && width > 8 && height > 8) {
    // The dotted focus rectangle, one pixel on, one off.
    for (int i = 4; i < width - 4; i += 2) {
      FillRect(handle, i, 4, 1, 1, kText);
      FillRect(handle, i, height - 5, 1, 1, kText);
    }
    for (int j = 4; j < height - 4; j += 2) {
      FillRect(handle, 4, j, 1, 1, kText);
      FillRect(handle, width - 5, j, 1, 1, kText);
    }
  }
}

bool Inside(const Window& window, LPARAM point) {
  // The casts to short keep the sign: during capture the pointer can be left of or above the
  // button, and 0xFFFF must read as -1, not 65535.
  int x = (short)LOWORD(point), y = (short)HIWORD(point);
  return x >= 0 && y >= 0 && x < window.clientWidth && y < window.clientHeight;
}

void Click(HWND handle) {
  std::shared_ptr<Window> window = Find(handle);
  if (!window || !window->parent) return;
  // The notification code fills the high word and the low 16 bits of the id the low word, so id
  // 0x12345 arrives as 0x2345.
  WPARAM command = (WPARAM)(((DWORD)BN_CLICKED << 16) | ((DWORD)window->id & 0xFFFF));
  SendMessageA(window->parent, WM_COMMAND, command, (LPARAM)handle);
}

}  // namespace

LRESULT CALLBACK ButtonProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Window> window = Find(handle);
  if (!window) return 0;
  if (message == WM_NCCREATE) {
    window->control.reset(new ButtonState());
    return TRUE;
  }
  ButtonState* state = StateOf(*window);
  if (!state) return DefWindowProcA(handle, message, wParam, lParam);
  switch (message) {
    case WM_PAINT:
      Draw(handle);
      Validate(*window);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel
    case WM_LBUTTONDOWN:
      SetFocusTo(handle);
      // Changing focus can end with the button destroyed, so check before taking the capture.
      if (!IsLive(handle)) return 0;
      SetCaptureTo(handle);
      state->tracking = true;
      state->pressed = true;
      Draw(handle);
      return 0;
    case WM_MOUSEMOVE:
      // Redraws only when the pointer crosses the button's edge, not on every move.
      if (state->tracking && state->pressed != Inside(*window, lParam)) {
        state->pressed = !state->pressed;
        Draw(handle);
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!state->tracking) return 0;
      state->tracking = false;
      if (Capture() == handle) SetCaptureTo(nullptr);
      bool clicked = state->pressed && Inside(*window, lParam);
      state->pressed = false;
      Draw(handle);
      // Click comes last because the parent's handler may destroy the button; by then the state is
      // reset and the raised face drawn.
      if (clicked) Click(handle);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_SPACE || wParam == VK_RETURN) Click(handle);
      return 0;
    case BM_CLICK:
      Click(handle);
      return 0;
    case WM_SETFOCUS:
      state->focused = true;
      Draw(handle);
      return 0;
    case WM_KILLFOCUS:
      state->focused = false;
      Draw(handle);
      return 0;
    case WM_SETTEXT: {
      LRESULT result = DefWindowProcA(handle, message, wParam, lParam);
      Invalidate(*window, nullptr, true);
      return result;
    }
    default:
      return DefWindowProcA(handle, message, wParam, lParam);
  }
}

}  // namespace plat_user
