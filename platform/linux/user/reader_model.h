// What a screen reader is told of the layer's windows, read from the window
// model: which controls it sees, their names, states and places, the texts
// a window drew itself, and a reader's input back to the controls. No
// toolkit type here: the accessible objects (accessible_atk*.cpp) ask.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/linux/win32/user.h"

namespace plat_user {
namespace reader {

// One thing a reader sees: a control (item -1), one of a list box's items
// (item >= 0), the window's drawn texts (control null) or the texts' notice
// (control null, item kNoticeItem), a notification inside the status bar
// that readers say unasked each time it shows.
const int kNoticeItem = -3;
const int kGoneItem = -2;  // a retired part: resolves to nothing
struct PartRef {
  HWND top;
  HWND control;
  int item;
};

// States, as bits. The first five are the ones whose changes are told.
const unsigned kEnabled = 1u << 0;
const unsigned kSensitive = 1u << 1;
const unsigned kVisible = 1u << 2;
const unsigned kShowing = 1u << 3;
const unsigned kFocused = 1u << 4;
const unsigned kMultiLine = 1u << 5;
const unsigned kFocusable = 1u << 6;
const unsigned kSelectable = 1u << 7;
const unsigned kSelected = 1u << 8;
const unsigned kDefunct = 1u << 9;
const unsigned kTrackedStates = kEnabled | kSensitive | kVisible | kShowing | kFocused;
const int kTrackedStateCount = 5;

// What the display knows of a top-level: whether readers can see it at all,
// whether it is on screen, whether it has the keyboard, whether the notice
// is showing.
struct Screen {
  bool known = false;
  bool mapped = false;
  bool keyboard = false;
  bool noticeShowing = false;
};

// What readers were last told of one part (a control or the drawn texts).
struct Told {
  std::string name;
  unsigned states = 0;  // kTrackedStates bits
  std::vector<std::string> items;
  int selected = -1;
  int focusedItem = -1;  // the caret item while the list has the focus
};

std::string NameOf(const PartRef& part);
unsigned StatesOf(const PartRef& part, const Screen& screen);
Told Read(const PartRef& part, const Screen& screen);
// Which language a text is in: the programs' texts beyond ASCII are code
// page 932's, Japanese.
bool Japanese(const std::string& utf8);

// The controls of a top-level a reader sees, in order: buttons and lists.
std::vector<HWND> ReadableControls(HWND top);
bool IsList(HWND control);
bool HasDrawnTexts(HWND top);
HWND TopLevel(HWND window);
// The layer's focus, and the caret item of a list (-1: none, or no list).
HWND LayerFocus();
int CaretItem(HWND control);

// The drawn texts readers are told: the panel blank between its erase and
// its redraw is no change to tell. The notice says a change of them, but
// not a repaint that ends as it began (a button's press redrawing the
// panel) nor a blank.
std::string TextsToTell(const std::string& told, const std::string& now);
bool NoticeSays(const std::string& now, const std::string& lastSaid);

// Where a part is, in the top-level's client coordinates.
struct Rect {
  int x, y, width, height;
};
bool ClientRect(const PartRef& part, Rect* rect);
// The client rectangle of the characters [start, end) of the drawn texts
// `all` (their joined lines).
bool CharRect(HWND top, const std::string& all, int start, int end, Rect* rect);

// The drawn texts as text: characters [start, end) (end < 0: to the end);
// the character or the line around `offset`; the run of one language
// around it (false when `offset` is outside the text).
std::string TextSlice(const std::string& text, int start, int end);
void TextUnit(const std::string& all, bool character, int offset, int* start, int* end);
bool LanguageRun(const std::string& all, int offset, int* start, int* end, bool* japanese);

// Input from a reader reaches the control as the mouse's does, refused
// while a modal loop holds the window.
bool Click(const PartRef& part);
bool PickItem(HWND control, int index);
int SelectedItem(HWND control);
bool TakesInput(HWND control);
void FocusControl(HWND control);

// One press of a reader's click key can reach a control up to three times
// (see accessible.h): whether a click repeats the one just made, and noting
// a click made.
bool RepeatsTheLastClick(HWND control, bool byPointer, uint32_t serverTime);
void NoteClick(HWND control, bool byPointer, uint32_t serverTime);

// The window model calls AccessibleChanged (user_internal.h); it goes to
// the listener the accessible side sets.
void SetChangeListener(void (*listener)(HWND window));

// At the first window: when the AT-SPI registry does not have the program
// yet, watch for it to come and call `announce` once a reader has had a
// moment to learn of it.
void WatchTheRegistry(void (*announce)());

}  // namespace reader
}  // namespace plat_user
