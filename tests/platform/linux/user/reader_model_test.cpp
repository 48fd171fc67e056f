// What the accessibility side reads of the window model, headless: the
// texts a window drew itself with TextOutA (until a fill or another text
// covers them), the list box's pick that a reader's selection sends, and
// the keys a focused list box answers.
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

}  // namespace
