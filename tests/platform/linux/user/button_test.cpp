// The BUTTON control: clicks, keys and BM_CLICK report WM_COMMAND with the
// id and BN_CLICKED; a press released outside does not; its face is drawn.
#include "tests/platform/linux/user/support.h"

namespace {

class ButtonTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    parent = MakeTopLevel(360, 104);
    button = CreateWindowExA(0, "BUTTON", "LIST OPEN", 0x50000000, 96, 32, 96, 32, parent, (HMENU)50, nullptr, nullptr);
    ASSERT_NE(button, nullptr);
    ShowWindow(parent, SW_SHOWDEFAULT);
    UpdateWindow(parent);
    testhooks::PumpMessages(0);
    received.clear();
  }
  std::vector<Received> Commands() {
    std::vector<Received> commands;
    for (const Received& r : received)
      if (r.message == WM_COMMAND && r.window == parent) commands.push_back(r);
    return commands;
  }
  HWND parent = nullptr;
  HWND button = nullptr;
};

TEST_F(ButtonTest, ClickReportsItsId) {
  testhooks::ClickControl(button);
  std::vector<Received> commands = Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(LOWORD(commands[0].wParam), 50);
  EXPECT_EQ(HIWORD(commands[0].wParam), 0);  // BN_CLICKED
  EXPECT_EQ((HWND)commands[0].lParam, button);
  testhooks::ClickAt(parent, 100, 40);
  EXPECT_EQ(Commands().size(), 2u);
  testhooks::ClickAt(parent, 95, 40);  // just left of it: the parent's own area
  EXPECT_EQ(Commands().size(), 2u);
}

TEST_F(ButtonTest, PressReleasedOutsideDoesNotClick) {
  SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, (LPARAM)((10 << 16) | 10));
  SendMessageA(button, WM_MOUSEMOVE, MK_LBUTTON, (LPARAM)((10 << 16) | 200));
  SendMessageA(button, WM_LBUTTONUP, 0, (LPARAM)((10 << 16) | 200));
  EXPECT_TRUE(Commands().empty());
  // Moving back in before the release still clicks.
  SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, (LPARAM)((10 << 16) | 10));
  SendMessageA(button, WM_MOUSEMOVE, MK_LBUTTON, (LPARAM)((10 << 16) | 200));
  SendMessageA(button, WM_MOUSEMOVE, MK_LBUTTON, (LPARAM)((10 << 16) | 20));
  SendMessageA(button, WM_LBUTTONUP, 0, (LPARAM)((10 << 16) | 20));
  EXPECT_EQ(Commands().size(), 1u);
  // A release with no press first is no click.
  SendMessageA(button, WM_LBUTTONUP, 0, (LPARAM)((10 << 16) | 10));
  EXPECT_EQ(Commands().size(), 1u);
}

TEST_F(ButtonTest, KeysAndBmClick) {
  const int keys[] = {VK_SPACE, VK_RETURN};
  for (int key : keys) testhooks::KeyDown(button, key);
  testhooks::KeyDown(button, VK_DOWN);
  EXPECT_EQ(Commands().size(), 2u);
  SendMessageA(button, BM_CLICK, 0, 0);
  EXPECT_EQ(Commands().size(), 3u);
}

TEST_F(ButtonTest, ClickGivesFocus) {
  testhooks::ClickControl(button);
  EXPECT_EQ(plat_user::Focus(), button);
}

TEST_F(ButtonTest, DrawsARaisedFaceWithItsCaption) {
  // Button at (96, 32) 96 x 32: light top edge, dark bottom edge, face, text.
  EXPECT_EQ(testhooks::ReadPixel(parent, 96 + 40, 32), (COLORREF)0x00FFFFFF);
  EXPECT_EQ(testhooks::ReadPixel(parent, 96 + 40, 63), (COLORREF)0x00000000);
  EXPECT_EQ(testhooks::ReadPixel(parent, 96 + 3, 32 + 3), (COLORREF)0x00F0F0F0);
  int dark = 0;
  for (int x = 96; x < 192; ++x)
    for (int y = 36; y < 60; ++y)
      if (testhooks::ReadPixel(parent, x, y) == 0) ++dark;
  EXPECT_GT(dark, 40);  // "LIST OPEN"
  // The window's own black background around it.
  EXPECT_EQ(testhooks::ReadPixel(parent, 300, 80), (COLORREF)0x00000000);
  // Pressed, the face sinks: the top edge turns dark.
  SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, (LPARAM)((10 << 16) | 10));
  EXPECT_EQ(testhooks::ReadPixel(parent, 96 + 40, 32), (COLORREF)0x00000000);
  SendMessageA(button, WM_LBUTTONUP, 0, (LPARAM)((10 << 16) | 10));
  EXPECT_EQ(testhooks::ReadPixel(parent, 96 + 40, 32), (COLORREF)0x00FFFFFF);
}

}  // namespace
