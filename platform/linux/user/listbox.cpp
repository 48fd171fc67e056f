// The built-in single-selection list box: items of CP932 text, selection,
// caret and top index, a vertical scroll bar when the items do not fit,
// mouse, wheel and keyboard handling, and the LB_ messages.
#include <stdint.h>
#include <string.h>

#include "platform/linux/display/display.h"
#include "platform/linux/plat_text.h"
#include "platform/linux/user/user_internal.h"

namespace plat_user {
namespace {

#define LB_INSERTSTRING_MESSAGE 0x0181
#define LB_SETCARETINDEX_MESSAGE 0x019E
#define LBN_SELCHANGE_CODE 1
#define SB_LINEUP_CODE 0
#define SB_LINEDOWN_CODE 1
#define SB_PAGEUP_CODE 2
#define SB_PAGEDOWN_CODE 3
#define SB_THUMBPOSITION_CODE 4
#define SB_THUMBTRACK_CODE 5
#define SB_TOP_CODE 6
#define SB_BOTTOM_CODE 7

const COLORREF kBackground = 0x00FFFFFF;
const COLORREF kText = 0x00000000;
const COLORREF kHighlight = 0x00D77800;  // RGB(0, 120, 215)
const COLORREF kHighlightText = 0x00FFFFFF;
const COLORREF kTrack = 0x00F0F0F0;
const COLORREF kThumb = 0x00C0C0C0;
const COLORREF kArrowFace = 0x00DADADA;
const COLORREF kArrow = 0x00606060;
const int kMinThumb = 8;
const int kWheelLines = 3;

struct ListBoxState : ControlState {
  std::vector<std::string> items;
  int selected = -1;
  int caret = -1;  // -1 only while there are no items
  // First item shown; ClampTop keeps it between 0 and MaxTop.
  int top = 0;
  bool focused = false;
  bool draggingThumb = false;
  // Distance from the thumb's top edge to the point where it was grabbed.
  int dragOffset = 0;
  // A press on an item is being held, so mouse moves go on changing the selection.
  bool selecting = false;
  int repeating = 0;  // a held arrow or track: the lines each step scrolls
  int repeatY = 0;    // where the track was pressed
  int pressCount = 0; // tells one press's repeat from the next one's
};

// The cast is unchecked: call it only for a window whose control was made by WM_NCCREATE in
// ListBoxProc.
ListBoxState* StateOf(Window& window) { return static_cast<ListBoxState*>(window.control.get()); }

int Count(const ListBoxState& s) { return (int)s.items.size(); }

int VisibleRows(const Window& w) {
  int rows = w.clientHeight / kItemHeight;
  // Only whole rows count, but at least one: with 0, MaxTop would equal the item count and the
  // list could scroll past its last item.
  return rows < 1 ? 1 : rows;
}

bool ScrollBarShown(const Window& w, const ListBoxState& s) {
  // A box no wider than the bar goes without it, which keeps the list's own width above zero in
  // Draw.
  return (w.style & WS_VSCROLL) && Count(s) > VisibleRows(w) && w.clientWidth > kScrollBarWidth;
}

int MaxTop(const Window& w, const ListBoxState& s) {
  int max = Count(s) - VisibleRows(w);
  return max < 0 ? 0 : max;
}

void ClampTop(const Window& w, ListBoxState& s) {
  int max = MaxTop(w, s);
  if (s.top > max) s.top = max;
  if (s.top < 0) s.top = 0;
}

void EnsureVisible(const Window& w, ListBoxState& s, int index) {
  if (index < 0) return;
  int rows = VisibleRows(w);
  if (index < s.top) s.top = index;
  // Scrolls just far enough: with 5 rows and top 0, index 7 gives top 3, showing items 3 to 7.
  if (index >= s.top + rows) s.top = index - rows + 1;
  ClampTop(w, s);
}

struct ThumbGeometry {
  int trackTop, trackLength, thumbTop, thumbLength;
};

// Works out the bar from the window's height, the item count and top; Draw, ScrollBarPress,
// ThumbDrag and RepeatStep all use it, so what is drawn and what is hit agree. With a 100 pixel
// track, 10 rows and 40 items, the thumb is 25 long and has 75 pixels of room; at top 15 of 30 it
// sits 37 pixels down the track.
ThumbGeometry Thumb(const Window& w, const ListBoxState& s) {
  ThumbGeometry g;
  int arrow = kScrollBarWidth;
  // When two full arrows and the smallest thumb don't fit, the arrows shrink: at a height of 20
  // each gets 6 and the track keeps 8. Below 8 the arrows vanish and the track takes the whole
  // height.
  if (w.clientHeight < 2 * arrow + kMinThumb) arrow = (w.clientHeight - kMinThumb) / 2;
  if (arrow < 0) arrow = 0;
  g.trackTop = arrow;
  g.trackLength = w.clientHeight - 2 * arrow;
  if (g.trackLength < 0) g.trackLength = 0;
  int count = Count(s) > 0 ? Count(s) : 1;
  long long length = (long long)g.trackLength * VisibleRows(w) / count;
  g.thumbLength = length < kMinThumb ? kMinThumb : (int)length;
  if (g.thumbLength > g.trackLength) g.thumbLength = g.trackLength;
  int max = MaxTop(w, s);
  int room = g.trackLength - g.thumbLength;
  // When everything fits, max is 0; the test avoids dividing by it and leaves the thumb at the top
  // of the track.
  g.thumbTop = g.trackTop + (max > 0 ? (int)((long long)room * s.top / max) : 0);
  return g;
}

void Changed(Window& w) {
  Invalidate(w, nullptr, false);
  AccessibleChanged(w.handle);
}

void NotifySelection(Window& w) {
  if (!(w.style & LBS_NOTIFY) || !w.parent) return;
  // The high word is the code and the low word the control's id, so id 5 gives 0x00010005. The
  // message is sent, not posted: the parent's handler has run, and may have destroyed this box, by
  // the time the call returns.
  WPARAM command = (WPARAM)(((DWORD)LBN_SELCHANGE_CODE << 16) | ((DWORD)w.id & 0xFFFF));
  SendMessageA(w.parent, WM_COMMAND, command, (LPARAM)w.handle);
}

// Moves selection and caret as a user's click or key does.
void UserSelect(Window& w, ListBoxState& s, int index) {
  if (Count(s) == 0) return;
  // Callers may pass an index past either end, such as from - 1 on the first item; it is pulled
  // back to the nearest item.
  if (index < 0) index = 0;
  if (index >= Count(s)) index = Count(s) - 1;
  bool changed = s.selected != index;
  s.selected = index;
  s.caret = index;
  EnsureVisible(w, s, index);
  Changed(w);
  // Comes last, once the state is complete, because the parent may query or destroy the box.
  // Choosing the selected item again repaints but sends nothing.
  if (changed) NotifySelection(w);
}

void ScrollTo(Window& w, ListBoxState& s, int top) {
  int before = s.top;
  s.top = top;
  // Any top may be passed in; it is clamped first, so scrolling on at either end causes no
  // repaint.
  ClampTop(w, s);
  if (s.top != before) Changed(w);
}

void DrawArrow(HWND h, int x, int y, int size, bool up) {
  FillRect(h, x, y, size, size, kArrowFace);
  int half = size / 2;
  for (int row = 0; row < 4; ++row) {
    int width = 1 + 2 * row;
    // The arrow is four rows of 1, 3, 5 and 7 pixels. Pointing up, the single pixel is the highest
    // row; pointing down, the same rows are stacked from the bottom.
    int yy = up ? y + half - 2 + row : y + half + 1 - row;
    FillRect(h, x + half - row, yy, width, 1, kArrow);
  }
}

void Draw(HWND handle) {
  std::shared_ptr<Window> window = Find(handle);
  if (!window || !IsShown(*window)) return;
  Window& w = *window;
  ListBoxState& s = *StateOf(w);
  bool bar = ScrollBarShown(w, s);
  int listWidth = bar ? w.clientWidth - kScrollBarWidth : w.clientWidth;
  FillRect(handle, 0, 0, listWidth, w.clientHeight, kBackground);
  // Goes on until the window's bottom edge, so a last row that only partly fits is drawn too,
  // though VisibleRows doesn't count it.
  for (int index = s.top, y = 0; index < Count(s) && y < w.clientHeight; ++index, y += kItemHeight) {
    bool selected = index == s.selected;
    if (selected) FillRect(handle, 0, y, listWidth, kItemHeight, kHighlight);
    const std::string& item = s.items[(size_t)index];
    std::string text = plat_text::Cp932ToUtf8(item.data(), item.size());
    DrawUiText(handle, text, 2, y + 2, listWidth - 2, selected ? kHighlightText : kText);
    // The focus frame is every second pixel along the row's edges, in the text colour so that it
    // shows on the highlight as well.
    if (s.focused && index == s.caret) {
      COLORREF dot = selected ? kHighlightText : kText;
      for (int i = 0; i < listWidth; i += 2) {
        FillRect(handle, i, y, 1, 1, dot);
        FillRect(handle, i, y + kItemHeight - 1, 1, 1, dot);
      }
      for (int j = 0; j < kItemHeight; j += 2) {
        FillRect(handle, 0, y + j, 1, 1, dot);
        FillRect(handle, listWidth - 1, y + j, 1, 1, dot);
      }
    }
  }
  if (bar) {
    int x = listWidth;
    FillRect(handle, x, 0, kScrollBarWidth, w.clientHeight, kTrack);
    ThumbGeometry g = Thumb(w, s);
    if (g.trackTop > 0) {
      DrawArrow(handle, x, 0, kScrollBarWidth < g.trackTop ? kScrollBarWidth : g.trackTop, true);
      DrawArrow(handle, x, w.clientHeight - g.trackTop, g.trackTop, false);
    }
    FillRect(handle, x + 2, g.thumbTop, kScrollBarWidth - 4, g.thumbLength, kThumb);
  }
}

// Narrows a message argument to int. Values outside the range become INT32_MIN, which the callers
// reject as an index; plain truncation would turn 0x100000000 into a valid 0.
int IndexArgument(WPARAM wParam) {
  intptr_t value = (intptr_t)wParam;
  if (value < INT32_MIN || value > INT32_MAX) return INT32_MIN;
  return (int)value;
}

// Sort order for LBS_SORT: byte by byte, with A to Z folded to lower case. The bytes are compared
// unsigned, so those from 0x80 up come after ASCII. If one text begins the other, the shorter
// comes first.
bool BytesLess(const std::string& a, const std::string& b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (x >= 'A' && x <= 'Z') x = (unsigned char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (unsigned char)(y - 'A' + 'a');
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

LRESULT Insert(Window& w, ListBoxState& s, int index, const char* text) {
  std::string item(text ? text : "");
  // An index outside the list means the end, which is how LB_INSERTSTRING's -1 appends.
  if (index < 0 || index > Count(s)) index = Count(s);
  s.items.insert(s.items.begin() + index, item);
  // Selection and caret stay on the same items when a new one goes in at or before them. The first
  // item put into an empty box receives the caret.
  if (s.selected >= index) s.selected++;
  if (s.caret >= index && Count(s) > 1) s.caret++;
  if (s.caret < 0) s.caret = 0;
  // An item below the view needs a repaint only if the bar is shown, since its thumb changes with
  // the count. The extra 1 covers the partly visible last row.
  if (index < s.top + VisibleRows(w) + 1) Changed(w);
  else if (ScrollBarShown(w, s)) Changed(w);
  return index;
}

LRESULT Delete(Window& w, ListBoxState& s, int index) {
  if (index < 0 || index >= Count(s)) return LB_ERR;
  s.items.erase(s.items.begin() + index);
  int count = Count(s);
  // Deleting the selected item leaves nothing selected, and the parent isn't notified.
  if (s.selected == index)
    s.selected = -1;
  else if (s.selected > index)
    s.selected--;
  // The caret stays on the same place, never past the last item.
  if (s.caret > index) s.caret--;
  // With three items and the caret on item 2, deleting that item moves the caret to 1. Deleting
  // the last remaining item makes it -1.
  if (s.caret >= count) s.caret = count - 1;
  if (s.top > index) s.top--;
  ClampTop(w, s);
  Changed(w);
  return count;
}

// One step of a held arrow or track; false once the press is over or a
// track page has brought the thumb under the pointer.
bool RepeatStep(HWND handle, int press) {
  std::shared_ptr<Window> window = Find(handle);
  if (!window || !window->control) return false;
  ListBoxState& s = *StateOf(*window);
  // Stops after the button is released, after a newer press has taken over, or when another window
  // has the capture.
  if (s.repeating == 0 || s.pressCount != press || Capture() != handle) return false;
  if (s.repeating != 1 && s.repeating != -1) {
    ThumbGeometry g = Thumb(*window, s);
    bool up = s.repeating < 0;
    // Paging up ends once the thumb's top is at or above the pressed point, paging down once its
    // bottom edge is below it.
    if (up ? s.repeatY >= g.thumbTop : s.repeatY < g.thumbTop + g.thumbLength) return false;
  }
  ScrollTo(*window, s, s.top + s.repeating);
  return true;
}

// The press is placed from top to bottom: upper arrow, lower arrow, track above the thumb, track
// below it. What is left, with lines still 0, is the thumb itself and starts a drag.
void ScrollBarPress(Window& w, ListBoxState& s, int y) {
  ThumbGeometry g = Thumb(w, s);
  int rows = VisibleRows(w);
  int lines = 0;
  if (y < g.trackTop) {
    lines = -1;
  } else if (y >= g.trackTop + g.trackLength) {
    lines = 1;
  } else if (y < g.thumbTop) {
    lines = -rows;
  } else if (y >= g.thumbTop + g.thumbLength) {
    lines = rows;
  }
  if (lines != 0) {
    ScrollTo(w, s, s.top + lines);
    // Held down, it goes on as the system's scroll bars do.
    s.repeating = lines;
    s.repeatY = y;
    // The repeat callback holds only the handle and this number, so RepeatStep looks the window up
    // afresh and can tell that an older press is over.
    int press = ++s.pressCount;
    HWND handle = w.handle;
    // Must be set before the repeat starts, because RepeatStep ends as soon as this window lacks
    // the capture.
    SetCaptureTo(handle);
    plat_display::Current().repeat([handle, press]() { return RepeatStep(handle, press); });
  } else {
    s.draggingThumb = true;
    s.dragOffset = y - g.thumbTop;
    SetCaptureTo(w.handle);
  }
}

void ThumbDrag(Window& w, ListBoxState& s, int y) {
  ThumbGeometry g = Thumb(w, s);
  int room = g.trackLength - g.thumbLength;
  // Subtracting the grab offset keeps the thumb from jumping to the pointer when the drag begins.
  int position = y - s.dragOffset - g.trackTop;
  if (room <= 0) return;
  if (position < 0) position = 0;
  if (position > room) position = room;
  int max = MaxTop(w, s);
  // The inverse of Thumb, rounded to the nearest item. With room 75 and max 30, position 37 gives
  // (1110 + 37) / 75 = 15, the top that was drawn there; without the rounding it would be 14.
  ScrollTo(w, s, (int)(((long long)position * max + room / 2) / room));
}

}  // namespace

bool ListBoxSnapshot(HWND handle, ListBoxView* out) {
  std::shared_ptr<Window> window = Find(handle);
  // The procedure is compared first because only a list box's control may be cast to ListBoxState.
  if (!window || window->windowClass->procedure != ListBoxProc || !window->control) return false;
  ListBoxState& s = *StateOf(*window);
  out->items = s.items;
  out->caret = s.caret;
  out->selected = s.selected;
  out->topIndex = s.top;
  return true;
}

LRESULT CALLBACK ListBoxProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  // This reference keeps the Window object alive while handlers run from here destroy the window;
  // IsLive tells whether it still exists as a window.
  std::shared_ptr<Window> window = Find(handle);
  if (!window) return 0;
  if (message == WM_NCCREATE) {
    window->control.reset(new ListBoxState());
    return TRUE;
  }
  if (!window->control) return DefWindowProcA(handle, message, wParam, lParam);
  Window& w = *window;
  ListBoxState& s = *StateOf(w);
  switch (message) {
    case LB_ADDSTRING: {
      if (!(w.style & LBS_SORT)) return Insert(w, s, Count(s), (const char*)lParam);
      std::string item(lParam ? (const char*)lParam : "");
      int index = 0;
      while (index < Count(s) && !BytesLess(item, s.items[(size_t)index])) ++index;
      return Insert(w, s, index, (const char*)lParam);
    }
    case LB_INSERTSTRING_MESSAGE: {
      int index = IndexArgument(wParam);
      if (index < -1 || index > Count(s)) return LB_ERR;
      return Insert(w, s, index, (const char*)lParam);
    }
    case LB_DELETESTRING:
      return Delete(w, s, IndexArgument(wParam));
    case LB_RESETCONTENT:
      s.items.clear();
      s.items.shrink_to_fit();
      s.selected = -1;
      s.caret = -1;
      s.top = 0;
      Changed(w);
      return 0;
    case LB_SETCURSEL: {
      int index = IndexArgument(wParam);
      // Clearing the selection returns LB_ERR although it worked; the caret stays where it is.
      // Selection changes made by message don't notify the parent, unlike those through
      // UserSelect.
      if (index == -1) {
        if (s.selected != -1) Changed(w);
        s.selected = -1;
        return LB_ERR;
      }
      if (index < 0 || index >= Count(s)) return LB_ERR;
      s.selected = index;
      s.caret = index;
      EnsureVisible(w, s, index);
      Changed(w);
      return index;
    }
    case LB_SETCARETINDEX_MESSAGE: {
      int index = IndexArgument(wParam);
      if (index < 0 || index >= Count(s)) return LB_ERR;
      s.caret = index;
      EnsureVisible(w, s, index);
      Changed(w);
      return LB_OKAY;
    }
    case LB_GETCURSEL:
      return s.selected >= 0 ? s.selected : LB_ERR;
    case LB_GETCOUNT:
      return Count(s);
    case LB_GETCARETINDEX:
      return s.caret >= 0 ? s.caret : 0;  // an empty box reports item 0
    case LB_GETTEXT: {
      int index = IndexArgument(wParam);
      if (index < 0 || index >= Count(s) || !lParam) return LB_ERR;
      const std::string& item = s.items[(size_t)index];
      // Copies the closing zero too, so the caller's buffer needs one byte more than LB_GETTEXTLEN
      // reports. Both lengths count CP932 bytes, not characters.
      memcpy((char*)lParam, item.c_str(), item.size() + 1);
      return (LRESULT)item.size();
    }
    case LB_GETTEXTLEN: {
      int index = IndexArgument(wParam);
      if (index < 0 || index >= Count(s)) return LB_ERR;
      return (LRESULT)s.items[(size_t)index].size();
    }
    case LB_GETTOPINDEX:
      return s.top;
    case LB_SETTOPINDEX: {
      int index = IndexArgument(wParam);
      // Index 0 is accepted even in an empty box.
      if (index < 0 || (index >= Count(s) && !(index == 0 && Count(s) == 0))) return LB_ERR;
      ScrollTo(w, s, index);
      return LB_OKAY;
    }
    case WM_PAINT:
      Draw(handle);
      Validate(w);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel
    case WM_SETFOCUS:
      s.focused = true;
      Changed(w);
      return 0;
    case WM_KILLFOCUS:
      s.focused = false;
      Changed(w);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocusTo(handle);
      // Changing the focus sends messages whose handlers may destroy this box.
      if (!IsLive(handle)) return 0;
      // The coordinates are signed: with the mouse captured, the pointer can be left of or above
      // the client area.
      int x = (short)LOWORD(lParam), y = (short)HIWORD(lParam);
      if (ScrollBarShown(w, s) && x >= w.clientWidth - kScrollBarWidth) {
        ScrollBarPress(w, s, y);
        return 0;
      }
      int index = s.top + (y < 0 ? 0 : y / kItemHeight);
      // A click below the last item takes the focus but leaves the selection alone.
      if (index < Count(s)) {
        UserSelect(w, s, index);
        if (!IsLive(handle)) return 0;
        s.selecting = true;
        SetCaptureTo(handle);
      }
      return 0;
    }
    // Picks an item by index as a click would, with focus and notification, but without capturing
    // the mouse.
    case kListBoxPickMessage: {
      SetFocusTo(handle);
      if (!IsLive(handle)) return 0;
      int index = IndexArgument(wParam);
      if (index >= 0 && index < Count(s)) UserSelect(w, s, index);
      return 0;
    }
    case WM_MOUSEMOVE: {
      int y = (short)HIWORD(lParam);
      if (s.draggingThumb) {
        ThumbDrag(w, s, y);
      } else if (s.selecting && (wParam & MK_LBUTTON)) {
        // Above the box the index is one before top, so each move scrolls up a line. Division
        // alone would not do: it rounds towards zero, and a small negative y would give row 0.
        int index = y < 0 ? s.top - 1 : s.top + y / kItemHeight;
        UserSelect(w, s, index);
      }
      return 0;
    }
    case WM_LBUTTONUP:
      s.draggingThumb = false;
      s.selecting = false;
      // Ends a held arrow or track: RepeatStep returns false at its next call.
      s.repeating = 0;
      if (Capture() == handle) SetCaptureTo(nullptr);
      return 0;
    case WM_MOUSEWHEEL: {
      int delta = (short)HIWORD(wParam);
      // A full notch of 120 gives -3 lines, which is up. A delta of 30 comes to 0, so the next
      // line makes it one line in the wheel's direction.
      int lines = -delta * kWheelLines / WHEEL_DELTA;
      if (lines == 0 && delta != 0) lines = delta > 0 ? -1 : 1;
      ScrollTo(w, s, s.top + lines);
      return 0;
    }
    case WM_VSCROLL: {
      int rows = VisibleRows(w);
      switch (LOWORD(wParam)) {
        case SB_LINEUP_CODE: ScrollTo(w, s, s.top - 1); break;
        case SB_LINEDOWN_CODE: ScrollTo(w, s, s.top + 1); break;
        case SB_PAGEUP_CODE: ScrollTo(w, s, s.top - rows); break;
        case SB_PAGEDOWN_CODE: ScrollTo(w, s, s.top + rows); break;
        case SB_THUMBPOSITION_CODE:
        // The position is only the signed high word; ScrollTo brings a negative or too large one
        // into range.
        case SB_THUMBTRACK_CODE: ScrollTo(w, s, (short)HIWORD(wParam)); break;
        case SB_TOP_CODE: ScrollTo(w, s, 0); break;
        case SB_BOTTOM_CODE: ScrollTo(w, s, MaxTop(w, s)); break;
        default: break;
      }
      return 0;
    }
    case WM_KEYDOWN: {
      if (Count(s) == 0) return 0;
      int rows = VisibleRows(w);
      int from = s.caret < 0 ? 0 : s.caret;
      switch (wParam) {
        // With nothing selected the first key selects the caret item itself.
        // In one column Left and Right step as Up and Down do.
        case VK_UP:
        case VK_LEFT: UserSelect(w, s, s.selected < 0 ? from : from - 1); break;
        case VK_DOWN:
        case VK_RIGHT: UserSelect(w, s, s.selected < 0 ? from : from + 1); break;
        // A page is one row less than fits, so one item stays in view: 5 rows move by 4. With a
        // single row it still moves by 1.
        case VK_PRIOR: UserSelect(w, s, from - (rows > 1 ? rows - 1 : 1)); break;
        case VK_NEXT: UserSelect(w, s, from + (rows > 1 ? rows - 1 : 1)); break;
        case VK_HOME: UserSelect(w, s, 0); break;
        case VK_END: UserSelect(w, s, Count(s) - 1); break;
        default: break;
      }
      return 0;
    }
    default:
      return DefWindowProcA(handle, message, wParam, lParam);
  }
}

}  // namespace plat_user
