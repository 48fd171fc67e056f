// Each shipped program's main window as apps/ binds it: this executable links
// the very binding the player links (the editor's own translation unit for
// sonrel_list), so the class name and title are the ones the program is built
// with. Read through the layer's
// window and class records: the class the window helper registers (redrawn
// whole on a resize, the arrow cursor, the application icon, the black
// background) and the window's style, a caption with the system menu and a
// minimise box only.
#include <gtest/gtest.h>

#include <string>

#include "platform/testhooks.h"
#if defined(PROGRAM_LIST)
#include "list_editor/list_editor.h"
#else
#include "apps/player_bindings.h"
#include "player/player_shell.h"
#endif

namespace {

struct Expected {
  const char* className;
  const char* title;
};

#if defined(PROGRAM_V2)
#define PROGRAM_SUITE SonrelV2Window
const Expected kProgram = {"Sonrel", "Sonrel Ver 2.06"};
HWND OpenProgramWindow() { return OpenPlayerWindow(NULL, &sonrelV2Variant); }
#elif defined(PROGRAM_DM)
#define PROGRAM_SUITE SonrelDmWindow
const Expected kProgram = {"Sonrel_DM", "Sonrel DM Ver 1.00"};
HWND OpenProgramWindow() { return OpenPlayerWindow(NULL, &sonrelDmVariant); }
#elif defined(PROGRAM_LIST)
#define PROGRAM_SUITE SonrelListWindow
const Expected kProgram = {"Sonrel_List", "Sonrel List Ver 1.11"};
HWND OpenProgramWindow() { return OpenEditorWindow(NULL); }
#endif

TEST(PROGRAM_SUITE, ClassAndStyleAreTheProgramsOwn) {
  testhooks::ResetAll();
  HWND window = OpenProgramWindow();
  ASSERT_NE(window, nullptr);
  testhooks::PumpMessages(0);
  EXPECT_EQ(testhooks::FindTopLevel(kProgram.className), window);
  testhooks::WindowRecord record;
  ASSERT_TRUE(testhooks::DescribeWindow(window, &record));
  EXPECT_EQ(record.className, kProgram.className);  // byte for byte, case too
  EXPECT_EQ(testhooks::WindowText(window), kProgram.title);
  EXPECT_EQ(record.style, (DWORD)(0x00CA0000 | WS_VISIBLE)) << std::hex << record.style;
  EXPECT_EQ(record.exStyle, 0u);
  EXPECT_EQ(record.classStyle, (UINT)(CS_HREDRAW | CS_VREDRAW));
  EXPECT_EQ(record.cursor, LoadCursorA(NULL, IDC_ARROW));
  EXPECT_NE(record.cursor, nullptr);
  EXPECT_EQ(record.icon, LoadIconA(NULL, IDI_APPLICATION));
  EXPECT_NE(record.icon, nullptr);
  EXPECT_EQ(record.background, (HBRUSH)GetStockObject(BLACK_BRUSH));
  SendMessageA(window, WM_CLOSE, 0, 0);
  testhooks::PumpMessages(0);
  testhooks::ResetAll();
}

}  // namespace
