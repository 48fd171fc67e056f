// The LISTBOX control with the programs' style: the LB_ messages, caret and
// selection around deletions, no sorting, mouse, wheel, scroll bar and keys.
#include <stdio.h>

#include "tests/platform/linux/user/support.h"

namespace {

const DWORD kProgramStyle = 0x50200100;  // child, visible, WS_VSCROLL, LBS_NOINTEGRALHEIGHT

class ListBoxTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    parent = MakeTopLevel(360, 104);
    list = CreateWindowExA(0, "LISTBOX", "", kProgramStyle, 192, 0, 168, 104, parent, (HMENU)0, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    ShowWindow(parent, SW_SHOWDEFAULT);
    UpdateWindow(parent);
  }
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) { return SendMessageA(list, message, wParam, lParam); }
  void AddItems(int count) {
    for (int i = 0; i < count; ++i) {
      char text[32];
      snprintf(text, sizeof text, "song%04d.mid", i);
      Send(LB_ADDSTRING, 0, (LPARAM)text);
    }
  }
  std::vector<std::string> Items() {
    std::vector<std::string> items;
    for (int i = 0; i < (int)Send(LB_GETCOUNT); ++i) {
      char text[600];
      Send(LB_GETTEXT, (WPARAM)i, (LPARAM)text);
      items.push_back(text);
    }
    return items;
  }
  testhooks::ControlInfo Info() { return testhooks::ListControls(parent).at(0); }
  HWND parent = nullptr;
  HWND list = nullptr;
};

TEST_F(ListBoxTest, AddKeepsTheOrderAndCopiesTheBytes) {
  char text[16] = "c.mid";
  EXPECT_EQ(Send(LB_ADDSTRING, 0, (LPARAM)text), 0);
  strcpy(text, "a.mid");
  EXPECT_EQ(Send(LB_ADDSTRING, 0, (LPARAM)text), 1);
  // "so" in katakana: its second byte is a backslash.
  EXPECT_EQ(Send(LB_ADDSTRING, 0, (LPARAM) "\x83\x5C.mid"), 2);
  EXPECT_EQ(Items(), (std::vector<std::string>{"c.mid", "a.mid", "\x83\x5C.mid"}));
  EXPECT_EQ(Send(LB_GETTEXTLEN, 2), 6);
  EXPECT_EQ(Info().items, Items());
  // No notifications reach the parent without LBS_NOTIFY.
  testhooks::ClickAt(parent, 200, 5);
  EXPECT_EQ(CountOf(WM_COMMAND, parent), 0);
}

TEST_F(ListBoxTest, SortsOnlyWithLbsSort) {
  HWND sorted = CreateWindowExA(0, "LISTBOX", "", kProgramStyle | LBS_SORT, 0, 0, 100, 100, parent, (HMENU)5,
                                nullptr, nullptr);
  for (const char* name : {"c", "A", "b"}) {
    Send(LB_ADDSTRING, 0, (LPARAM)name);
    SendMessageA(sorted, LB_ADDSTRING, 0, (LPARAM)name);
  }
  EXPECT_EQ(Items(), (std::vector<std::string>{"c", "A", "b"}));
  EXPECT_EQ(testhooks::ListControls(parent).at(1).items, (std::vector<std::string>{"A", "b", "c"}));
}

struct DeleteCase {
  const char* name;
  int selectFirst;  // LB_SETCURSEL before the deletion
  int remove;
  LRESULT result;
  int caret;
  int selected;  // LB_GETCURSEL after
};

TEST_F(ListBoxTest, DeletionMovesCaretAndSelection) {
  const DeleteCase cases[] = {
      {"before the caret", 2, 0, 4, 1, 1},
      {"at the caret", 2, 2, 4, 2, LB_ERR},
      {"after the caret", 2, 4, 4, 2, 2},
      {"the last item at the caret", 4, 4, 4, 3, LB_ERR},
      {"past the end", 2, 5, LB_ERR, 2, 2},
      {"negative", 2, -1, LB_ERR, 2, 2},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.name);
    Send(LB_RESETCONTENT);
    AddItems(5);
    ASSERT_EQ(Send(LB_SETCURSEL, (WPARAM)c.selectFirst), c.selectFirst);
    EXPECT_EQ(Send(LB_DELETESTRING, (WPARAM)(intptr_t)c.remove), c.result);
    EXPECT_EQ(Send(LB_GETCARETINDEX), c.caret);
    EXPECT_EQ(Send(LB_GETCURSEL), c.selected);
    EXPECT_EQ(Info().caret, c.caret);
  }
}

TEST_F(ListBoxTest, DeletingEverythingLeavesAnEmptyBox) {
  AddItems(3);
  Send(LB_SETCURSEL, 1);
  EXPECT_EQ(Send(LB_DELETESTRING, 0), 2);
  EXPECT_EQ(Items(), (std::vector<std::string>{"song0001.mid", "song0002.mid"}));
  EXPECT_EQ(Send(LB_DELETESTRING, 1), 1);
  EXPECT_EQ(Send(LB_DELETESTRING, 0), 0);
  EXPECT_EQ(Send(LB_GETCARETINDEX), 0);
  EXPECT_EQ(Info().caret, -1);
  EXPECT_EQ(Send(LB_DELETESTRING, 0), LB_ERR);
}

TEST_F(ListBoxTest, AnEmptyBoxAnswersSafely) {
  char text[8] = "keep";
  EXPECT_EQ(Send(LB_GETCOUNT), 0);
  EXPECT_EQ(Send(LB_GETCURSEL), LB_ERR);
  EXPECT_EQ(Send(LB_GETCARETINDEX), 0);
  EXPECT_EQ(Send(LB_GETTEXT, 0, (LPARAM)text), LB_ERR);
  EXPECT_STREQ(text, "keep");
  EXPECT_EQ(Send(LB_GETTEXTLEN, 0), LB_ERR);
  EXPECT_EQ(Send(LB_SETCURSEL, 0), LB_ERR);
  EXPECT_EQ(Send(LB_GETTOPINDEX), 0);
  EXPECT_EQ(Send(LB_SETTOPINDEX, 0), LB_OKAY);
  for (int key : {VK_DOWN, VK_UP, VK_END, VK_HOME, VK_NEXT, VK_PRIOR}) testhooks::KeyDown(list, key);
  testhooks::ClickControl(list);
  SendMessageA(list, WM_MOUSEWHEEL, (WPARAM)((DWORD)(WORD)(short)-120 << 16), 0);
  EXPECT_EQ(Send(LB_GETCURSEL), LB_ERR);
  EXPECT_EQ(Send(LB_GETCOUNT), 0);
}

TEST_F(ListBoxTest, SetCurSelRange) {
  AddItems(5);
  struct Case {
    WPARAM index;
    LRESULT result;
    LRESULT selectedAfter;
  };
  const Case cases[] = {
      {3, 3, 3},
      {5, LB_ERR, 3},                 // past the end: nothing changes
      {(WPARAM)(intptr_t)-7, LB_ERR, 3},
      {(WPARAM)1 << 40, LB_ERR, 3},   // never truncated to a valid index
      {0, 0, 0},
      {(WPARAM)(intptr_t)-1, LB_ERR, LB_ERR},  // -1 clears the selection
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << (intptr_t)c.index);
    EXPECT_EQ(Send(LB_SETCURSEL, c.index), c.result);
    EXPECT_EQ(Send(LB_GETCURSEL), c.selectedAfter);
  }
  EXPECT_EQ(Send(LB_GETCARETINDEX), 0);  // clearing the selection keeps the caret
  EXPECT_EQ(Send(LB_GETTEXT, (WPARAM)1 << 40, (LPARAM) nullptr), LB_ERR);
}

TEST_F(ListBoxTest, ResetContent) {
  AddItems(40);
  Send(LB_SETCURSEL, 30);
  EXPECT_GT(Send(LB_GETTOPINDEX), 0);
  Send(LB_RESETCONTENT);
  EXPECT_EQ(Send(LB_GETCOUNT), 0);
  EXPECT_EQ(Send(LB_GETCURSEL), LB_ERR);
  EXPECT_EQ(Send(LB_GETTOPINDEX), 0);
  EXPECT_EQ(Info().caret, -1);
  Send(LB_ADDSTRING, 0, (LPARAM) "first");
  EXPECT_EQ(Send(LB_GETCARETINDEX), 0);
}

TEST_F(ListBoxTest, SelectionScrollsIntoViewAndTopIndexClamps) {
  AddItems(5000);
  EXPECT_EQ(Send(LB_SETCURSEL, 4999), 4999);
  EXPECT_EQ(Send(LB_GETTOPINDEX), 4994);  // six whole rows of 16 pixels in 104
  EXPECT_EQ(Send(LB_SETCURSEL, 10), 10);
  EXPECT_EQ(Send(LB_GETTOPINDEX), 10);
  EXPECT_EQ(Send(LB_SETTOPINDEX, 4998), LB_OKAY);
  EXPECT_EQ(Send(LB_GETTOPINDEX), 4994);
  EXPECT_EQ(Send(LB_SETTOPINDEX, 5000), LB_ERR);
  char text[32];
  EXPECT_EQ(Send(LB_GETTEXT, 4321, (LPARAM)text), 12);
  EXPECT_STREQ(text, "song4321.mid");
  testhooks::PumpMessages(0);
  EXPECT_EQ(Info().topIndex, 4994);
}

TEST_F(ListBoxTest, MouseClickSelectsAndSetsTheCaret) {
  AddItems(30);
  Send(LB_SETTOPINDEX, 4);
  testhooks::ClickAt(parent, 192 + 20, 2 * 16 + 5);  // third visible row
  EXPECT_EQ(Send(LB_GETCURSEL), 6);
  EXPECT_EQ(Send(LB_GETCARETINDEX), 6);
  testhooks::ClickControl(list);  // centre: y 52, the fourth row
  EXPECT_EQ(Send(LB_GETCURSEL), 7);
  // Below the last item nothing changes.
  Send(LB_RESETCONTENT);
  AddItems(2);
  Send(LB_SETCURSEL, 1);
  testhooks::ClickAt(parent, 200, 90);
  EXPECT_EQ(Send(LB_GETCURSEL), 1);
}

TEST_F(ListBoxTest, KeysMoveTheSelection) {
  AddItems(30);
  Send(LB_SETCURSEL, 0);
  struct Case {
    int key;
    int selected;
    int top;
  };
  const Case cases[] = {
      {VK_DOWN, 1, 0}, {VK_END, 29, 24}, {VK_DOWN, 29, 24}, {VK_PRIOR, 24, 24}, {VK_HOME, 0, 0},
      {VK_UP, 0, 0},   {VK_NEXT, 5, 0},  {VK_NEXT, 10, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    testhooks::KeyDown(list, c.key);
    EXPECT_EQ(Send(LB_GETCURSEL), c.selected);
    EXPECT_EQ(Send(LB_GETCARETINDEX), c.selected);
    EXPECT_EQ(Send(LB_GETTOPINDEX), c.top);
  }
}

TEST_F(ListBoxTest, WheelAndScrollBar) {
  AddItems(30);
  auto wheel = [&](int delta) {
    SendMessageA(list, WM_MOUSEWHEEL, (WPARAM)((DWORD)(WORD)(short)delta << 16), 0);
  };
  wheel(-120);
  EXPECT_EQ(Send(LB_GETTOPINDEX), 3);
  wheel(240);
  EXPECT_EQ(Send(LB_GETTOPINDEX), 0);
  // The scroll bar takes the list box's right 16 pixels: x 344..359 of the parent.
  testhooks::ClickAt(parent, 352, 100);  // down arrow
  EXPECT_EQ(Send(LB_GETTOPINDEX), 1);
  testhooks::ClickAt(parent, 352, 3);  // up arrow
  EXPECT_EQ(Send(LB_GETTOPINDEX), 0);
  testhooks::ClickAt(parent, 352, 80);  // the track below the thumb: a page
  EXPECT_EQ(Send(LB_GETTOPINDEX), 6);
  EXPECT_EQ(Send(LB_GETCURSEL), LB_ERR);  // scrolling selects nothing
  // Drag the thumb to the bottom and back to the top.
  Send(LB_SETTOPINDEX, 0);
  LPARAM onThumb = (LPARAM)((18 << 16) | 160);
  SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, onThumb);
  SendMessageA(list, WM_MOUSEMOVE, MK_LBUTTON, (LPARAM)((200 << 16) | 160));
  EXPECT_EQ(Send(LB_GETTOPINDEX), 24);
  SendMessageA(list, WM_MOUSEMOVE, MK_LBUTTON, (LPARAM)((WORD)(short)-50 << 16 | 160));
  EXPECT_EQ(Send(LB_GETTOPINDEX), 0);
  SendMessageA(list, WM_LBUTTONUP, 0, onThumb);
  SendMessageA(list, WM_MOUSEMOVE, 0, (LPARAM)((200 << 16) | 160));
  EXPECT_EQ(Send(LB_GETTOPINDEX), 0);  // released: no more dragging
}

TEST_F(ListBoxTest, DrawsItemsAndTheSelection) {
  AddItems(5);
  Send(LB_SETCURSEL, 1);
  testhooks::PumpMessages(0);
  // Row 1 (y 16..31) is highlighted across the text area, row 0 is white.
  EXPECT_EQ(testhooks::ReadPixel(parent, 192 + 140, 24), (COLORREF)0x00D77800);
  EXPECT_EQ(testhooks::ReadPixel(parent, 192 + 140, 8), (COLORREF)0x00FFFFFF);
  int dark = 0;
  for (int x = 192; x < 192 + 80; ++x)
    for (int y = 0; y < 16; ++y)
      if (testhooks::ReadPixel(parent, x, y) == 0) ++dark;
  EXPECT_GT(dark, 20);  // the first item's text
  // The scroll bar shows only when the items do not fit.
  EXPECT_EQ(testhooks::ReadPixel(parent, 358, 50), (COLORREF)0x00FFFFFF);
  AddItems(10);
  testhooks::PumpMessages(0);
  EXPECT_NE(testhooks::ReadPixel(parent, 358, 50), (COLORREF)0x00FFFFFF);
}

TEST_F(ListBoxTest, EdgeGlyphsAreWholeInsideTheirRow) {
  // Descenders, the underscore, brackets, full-width punctuation and kanji,
  // in code page 932; each item alone in the first row (y 0..15).
  const char* items[] = {"a_b", "gjpqy", "|()[]", "\x81\x43\x81\x42",  // "，。"
                         "\x8C\x4A\x8A\xBF\x8E\x9A\x9F\x54",           // "繰漢字鬱"
                         "_"};
  for (const char* item : items) {
    SCOPED_TRACE(item);
    Send(LB_RESETCONTENT);
    Send(LB_ADDSTRING, 0, (LPARAM)item);
    testhooks::PumpMessages(0);
    int top = 1000, bottom = -1, lit = 0;
    for (int y = 0; y < 104; ++y)
      for (int x = 192; x < 360; ++x)
        if (testhooks::ReadPixel(parent, x, y) == 0) {
          ++lit;
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    EXPECT_GT(lit, 0);
    EXPECT_GE(top, 0);
    EXPECT_LT(bottom, 16);
    // Selected, the same glyph pixels show in white on the highlight.
    Send(LB_SETCURSEL, 0);
    testhooks::PumpMessages(0);
    int white = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 192; x < 360; ++x) white += testhooks::ReadPixel(parent, x, y) == 0x00FFFFFF;
    EXPECT_EQ(white, lit);
  }
  // The underscore adds ink of its own between the two letters.
  auto inkOf = [&](const char* item) {
    Send(LB_RESETCONTENT);
    Send(LB_ADDSTRING, 0, (LPARAM)item);
    testhooks::PumpMessages(0);
    int lit = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 192; x < 360; ++x) lit += testhooks::ReadPixel(parent, x, y) == 0;
    return lit;
  };
  EXPECT_GE(inkOf("a_b"), inkOf("a b") + 3);
}

}  // namespace
