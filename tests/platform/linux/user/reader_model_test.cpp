// What the accessibility side reads of the window model, headless: the
// texts a window drew itself with TextOutA (until a fill or another text
// covers them), the names, states and places readers are told, the list
// box's pick that a reader's selection sends, the keys a focused list box
// answers, and the one click a reader's key press makes.
#include "platform/linux/user/reader_model.h"

#include "tests/platform/linux/user/support.h"

namespace {

class ReaderModelTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    top = MakeTopLevel(360, 104);
    ShowWindow(top, SW_SHOWDEFAULT);
    UpdateWindow(top);
  }
  void Text(HDC dc, int x, int y, const char* text) { TextOutA(dc, x, y, text, lstrlenA(text)); }
  void Fill(HDC dc, int x, int y, int width, int height) {
    HBRUSH brush = CreateSolidBrush(0);
    HGDIOBJ saved = SelectObject(dc, brush);
    PatBlt(dc, x, y, width, height, PATCOPY);
    SelectObject(dc, saved);
    DeleteObject(brush);
  }
  std::vector<std::string> Lines() { return plat_user::DrawnLines(*plat_user::Find(top)); }
  HWND top = nullptr;
};

TEST_F(ReaderModelTest, DrawnTextsReadAsLinesUntilCoveredAtTheirStart) {
  HDC dc = GetDC(top);
  Text(dc, 128, 68, "STOP");
  Text(dc, 4, 84, "first.mid");
  Text(dc, 4, 68, "OFF");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"OFF STOP", "first.mid"}));
  // Drawn again at the same place: the new text replaces the old one.
  Text(dc, 128, 68, "PLAY");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"OFF PLAY", "first.mid"}));
  // A fill over the second line's start takes it, even where the text ran on.
  Fill(dc, 0, 80, 10, 10);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"OFF PLAY"}));
  // A fill that misses every text's start keeps them.
  Fill(dc, 200, 0, 50, 50);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"OFF PLAY"}));
  // The panel's own repaint: a fill of the panel, then its lines anew.
  Fill(dc, 0, 64, 192, 40);
  EXPECT_TRUE(Lines().empty());
  Text(dc, 4, 68, "\x83\x89\x83\x93\x83\x5F\x83\x80");  // "ランダム" in code page 932
  Text(dc, 4, 84, "second.mid");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"\xE3\x83\xA9\xE3\x83\xB3\xE3\x83\x80\xE3\x83\xA0", "second.mid"}));
  ReleaseDC(top, dc);
}

TEST_F(ReaderModelTest, AnOpaqueTextCoversTheTextsItIsDrawnOver) {
  HDC dc = GetDC(top);
  Text(dc, 10, 10, "under");
  SetBkMode(dc, OPAQUE);
  Text(dc, 8, 8, "over it");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"over it"}));
  ReleaseDC(top, dc);
}

TEST_F(ReaderModelTest, AnEraseTakesOnlyTheTextsInItsRegion) {
  // A paint's erase fills only the update region: texts elsewhere stay.
  HDC dc = GetDC(top);
  Text(dc, 4, 84, "kept.mid");
  RECT rect = {0, 0, 100, 40};
  InvalidateRect(top, &rect, TRUE);
  UpdateWindow(top);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"kept.mid"}));
  // An erase of the whole client area takes it.
  InvalidateRect(top, nullptr, TRUE);
  UpdateWindow(top);
  EXPECT_TRUE(Lines().empty());
  ReleaseDC(top, dc);
}

TEST_F(ReaderModelTest, APickSelectsAndNotifiesAsAClickDoes) {
  HWND list = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY, 192, 0, 168, 104,
                              top, (HMENU)7, nullptr, nullptr);
  for (const char* item : {"a.mid", "b.mid", "c.mid"}) SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)item);
  received.clear();
  SendMessageA(list, plat_user::kListBoxPickMessage, 2, 0);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(plat_user::Focus(), list);
  ASSERT_EQ(CountOf(WM_COMMAND, top), 1);
  for (const Received& r : received)
    if (r.message == WM_COMMAND) {
      EXPECT_EQ(HIWORD(r.wParam), 1);  // LBN_SELCHANGE
      EXPECT_EQ(LOWORD(r.wParam), 7);
      EXPECT_EQ((HWND)r.lParam, list);
    }
  // The item already selected: nothing changes, nothing is said; one past
  // the end picks nothing.
  SendMessageA(list, plat_user::kListBoxPickMessage, 2, 0);
  SendMessageA(list, plat_user::kListBoxPickMessage, 3, 0);
  EXPECT_EQ(CountOf(WM_COMMAND, top), 1);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2);
  // A click on the first row does the same as picking it.
  testhooks::ClickAt(top, 200, 5);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(CountOf(WM_COMMAND, top), 2);
}

TEST_F(ReaderModelTest, LeftAndRightStepAsUpAndDownInOneColumn) {
  HWND list = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | LBS_NOTIFY, 192, 0, 168, 104, top,
                              (HMENU)7, nullptr, nullptr);
  for (const char* item : {"a.mid", "b.mid", "c.mid"}) SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)item);
  SendMessageA(list, LB_SETCURSEL, 0, 0);
  received.clear();
  struct Case {
    int key;
    int selected;
    int notifications;
  };
  const Case cases[] = {{VK_RIGHT, 1, 1}, {VK_RIGHT, 2, 2}, {VK_RIGHT, 2, 2}, {VK_LEFT, 1, 3}, {VK_LEFT, 0, 4},
                        {VK_LEFT, 0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    testhooks::KeyDown(list, c.key);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), c.selected);
    EXPECT_EQ(CountOf(WM_COMMAND, top), c.notifications);
  }
}

using plat_user::reader::PartRef;
using plat_user::reader::Screen;

Screen OnScreen(bool keyboard) {
  Screen screen;
  screen.known = screen.mapped = true;
  screen.keyboard = keyboard;
  return screen;
}

TEST_F(ReaderModelTest, AButtonsNameAndStatesFollowTheControlAndItsWindow) {
  namespace r = plat_user::reader;
  HWND button = CreateWindowExA(0, "BUTTON", "\x83\x89\x83\x93\x83\x5F\x83\x80", WS_CHILD | WS_VISIBLE, 8, 8, 60, 20,
                                top, (HMENU)3, nullptr, nullptr);
  plat_user::SetFocusTo(button);
  const PartRef part = {top, button, -1};
  EXPECT_EQ(r::NameOf(part), "\xE3\x83\xA9\xE3\x83\xB3\xE3\x83\x80\xE3\x83\xA0");
  EXPECT_TRUE(r::Japanese(r::NameOf(part)));
  EXPECT_EQ(r::ReadableControls(top), std::vector<HWND>{button});
  const unsigned usable = r::kEnabled | r::kSensitive | r::kVisible | r::kFocusable;
  struct Case {
    const char* what;
    Screen screen;
    bool disabled;
    unsigned states;
  };
  const Case cases[] = {
      {"no accessible for the window", Screen(), false, r::kDefunct},
      {"window not on screen", [] { Screen s; s.known = true; return s; }(), false, usable},
      {"on screen, keyboard elsewhere", OnScreen(false), false, usable | r::kShowing},
      {"on screen with the keyboard", OnScreen(true), false, usable | r::kShowing | r::kFocused},
      {"disabled", OnScreen(true), true, r::kVisible | r::kShowing | r::kFocused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<plat_user::Window> w = plat_user::Find(button);
    w->style = c.disabled ? w->style | WS_DISABLED : w->style & ~(DWORD)WS_DISABLED;
    EXPECT_EQ(r::StatesOf(part, c.screen), c.states);
  }
  DestroyWindow(button);
  EXPECT_EQ(r::StatesOf(part, OnScreen(true)), r::kDefunct);
  EXPECT_EQ(r::NameOf(part), "");
}

TEST_F(ReaderModelTest, AListsItemsReadAsTheirRowsWithSelectionCaretAndPlace) {
  namespace r = plat_user::reader;
  // Six rows show (96 / 16); ten items make a scroll bar.
  HWND list = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY, 192, 0, 168, 96,
                              top, (HMENU)7, nullptr, nullptr);
  for (int i = 0; i < 10; ++i) {
    std::string item = std::to_string(i) + ".mid";
    SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)item.c_str());
  }
  SendMessageA(list, LB_SETCURSEL, 2, 0);
  plat_user::SetFocusTo(list);
  EXPECT_TRUE(r::IsList(list));
  EXPECT_EQ(r::SelectedItem(list), 2);
  EXPECT_EQ(r::NameOf({top, list, 3}), "3.mid");
  EXPECT_EQ(r::NameOf({top, list, -1}), "");
  r::Told told = r::Read({top, list, -1}, OnScreen(true));
  EXPECT_EQ(told.items.size(), 10u);
  EXPECT_EQ(told.selected, 2);
  EXPECT_EQ(told.focusedItem, r::CaretItem(list));
  EXPECT_EQ(r::Read({top, list, -1}, OnScreen(false)).focusedItem, -1);
  unsigned selected = r::StatesOf({top, list, 2}, OnScreen(true));
  EXPECT_TRUE(selected & r::kSelected);
  EXPECT_TRUE(selected & r::kShowing);
  EXPECT_FALSE(r::StatesOf({top, list, 8}, OnScreen(true)) & r::kShowing);  // below the last row shown
  EXPECT_EQ(r::StatesOf({top, list, 10}, OnScreen(true)) & r::kDefunct, r::kDefunct);
  // An item's place: its row, beside the scroll bar.
  r::Rect rect;
  ASSERT_TRUE(r::ClientRect({top, list, 1}, &rect));
  r::Rect whole;
  ASSERT_TRUE(r::ClientRect({top, list, -1}, &whole));
  EXPECT_EQ(rect.y, whole.y + 16);
  EXPECT_EQ(rect.height, 16);
  EXPECT_LT(rect.width, whole.width);
}

TEST_F(ReaderModelTest, TheDrawnTextsReadByCharacterLineAndLanguage) {
  namespace r = plat_user::reader;
  HDC dc = GetDC(top);
  Text(dc, 4, 68, "OFF");
  Text(dc, 4, 84, "\x83\x89\x83\x93 a.mid");  // "ラン a.mid"
  ReleaseDC(top, dc);
  const std::string all = r::NameOf({top, nullptr, -1});
  ASSERT_EQ(all, "OFF\n\xE3\x83\xA9\xE3\x83\xB3 a.mid");
  EXPECT_TRUE(r::HasDrawnTexts(top));
  struct Case {
    int offset;
    bool character;
    int start, end;
  };
  const Case units[] = {{1, true, 1, 2}, {1, false, 0, 4}, {3, false, 0, 4}, {4, false, 4, 12},
                        {40, false, 4, 12}, {12, true, 12, 12}, {-5, true, 0, 1}};
  for (const Case& c : units) {
    SCOPED_TRACE(c.offset);
    int start = -1, end = -1;
    r::TextUnit(all, c.character, c.offset, &start, &end);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
  }
  EXPECT_EQ(r::TextSlice(all, 4, 6), "\xE3\x83\xA9\xE3\x83\xB3");
  EXPECT_EQ(r::TextSlice(all, 7, -1), "a.mid");
  int start, end;
  bool japanese = false;
  ASSERT_TRUE(r::LanguageRun(all, 5, &start, &end, &japanese));
  EXPECT_TRUE(japanese);
  EXPECT_EQ(start, 4);
  EXPECT_EQ(end, 6);
  ASSERT_TRUE(r::LanguageRun(all, 8, &start, &end, &japanese));
  EXPECT_FALSE(japanese);
  EXPECT_EQ(start, 6);
  EXPECT_EQ(end, 12);
  EXPECT_FALSE(r::LanguageRun(all, 12, &start, &end, &japanese));
  // Characters take their line's place, its width shared among them.
  r::Rect first, second, line;
  ASSERT_TRUE(r::CharRect(top, all, 0, 3, &line));
  ASSERT_TRUE(r::CharRect(top, all, 0, 1, &first));
  ASSERT_TRUE(r::CharRect(top, all, 4, 5, &second));
  EXPECT_EQ(first.x, line.x);
  EXPECT_EQ(first.width, line.width / 3);
  EXPECT_GT(second.y, first.y);
  r::Rect texts;
  ASSERT_TRUE(r::ClientRect({top, nullptr, -1}, &texts));
  EXPECT_EQ(texts.y, line.y);
  EXPECT_FALSE(r::ClientRect({top, nullptr, r::kNoticeItem}, &texts));
  // The panel blank between its erase and its redraw tells nothing, and
  // the notice says only what it has not said.
  EXPECT_EQ(r::TextsToTell(all, ""), all);
  EXPECT_EQ(r::TextsToTell(all, "STOP"), "STOP");
  EXPECT_TRUE(r::NoticeSays("STOP", all));
  EXPECT_FALSE(r::NoticeSays(all, all));
  EXPECT_FALSE(r::NoticeSays("", all));
}

TEST_F(ReaderModelTest, OneKeyPressOfAReaderClicksOnce) {
  namespace r = plat_user::reader;
  HWND a = CreateWindowExA(0, "BUTTON", "a", WS_CHILD | WS_VISIBLE, 8, 8, 60, 20, top, (HMENU)3, nullptr, nullptr);
  HWND b = CreateWindowExA(0, "BUTTON", "b", WS_CHILD | WS_VISIBLE, 80, 8, 60, 20, top, (HMENU)4, nullptr, nullptr);
  struct Case {
    const char* what;
    HWND first;
    bool firstByPointer;
    HWND then;
    bool thenByPointer;
    uint32_t serverGap;
    bool repeats;
  };
  const Case cases[] = {
      {"the pointer again at once", a, true, a, true, 5, true},
      {"the pointer again later", a, true, a, true, 40, false},
      {"the action after the pointer", a, true, a, false, 0, true},
      {"the pointer after the action", a, false, a, true, 0, true},
      {"the action twice: each the user's own", a, false, a, false, 0, false},
      {"another control", a, true, b, true, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r::NoteClick(c.first, c.firstByPointer, 1000);
    EXPECT_EQ(r::RepeatsTheLastClick(c.then, c.thenByPointer, 1000 + c.serverGap), c.repeats);
  }
}

}  // namespace
