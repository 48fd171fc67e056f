// Window classes and windows: creation order, failure results, destruction,
// stale handles, the default procedure, and the placement rule.
#include "common/main_window.h"
#include "platform/linux/plat_ui.h"
#include "tests/platform/linux/user/support.h"

namespace {

// Holds the child made by the hook below and also marks that it has been made, so a test must set
// it to null before using the hook.
HWND createdChild;

// Makes a button while its parent is still handling WM_CREATE, which shows that the parent's
// handle is already usable then. The result 0 lets the parent's creation go on.
bool CreateChildInCreate(HWND window, UINT message, WPARAM, LPARAM, LRESULT* result) {
  if (message != WM_CREATE || createdChild) return false;
  createdChild = CreateWindowExA(0, "BUTTON", "PLAY", 0x50000000, 0, 0, 64, 32, window, (HMENU)10,
                                 nullptr, nullptr);
  *result = 0;
  return true;
}

// The creation record lives in CreateWindowExA's frame: read it while
// WM_CREATE is handled, not after the call has returned.
bool createRecordSeen;
LPVOID createParamsSeen;

// Only looks: it returns false for every message, so creation takes its normal course.
bool NoteCreateRecord(HWND, UINT message, WPARAM, LPARAM lParam, LRESULT*) {
  if (message == WM_CREATE) {
    const PlatCreateStruct* create = (const PlatCreateStruct*)lParam;
    createRecordSeen = create != nullptr;
    if (create) createParamsSeen = create->lpCreateParams;
  }
  return false;
}

TEST_F(UserTest, CreationSendsNcCreateThenCreateWithTheCreationRecord) {
  // The class is registered without MakeTopLevel because the test needs to pass its own creation
  // parameter.
  RegisterRecordingClass(nullptr);
  createRecordSeen = false;
  createParamsSeen = nullptr;
  messageHook = NoteCreateRecord;
  // Only the address matters. It must arrive unchanged in the creation record.
  int marker = 0;
  HWND window = CreateWindowExA(0, "UserTestWindow", "Title", 0x00CA0000, 5, 6, 366, 130, nullptr,
                                nullptr, nullptr, &marker);
  ASSERT_NE(window, nullptr);
  // Stops the test here if there are too few messages to index below.
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received[0].message, (UINT)WM_NCCREATE);
  EXPECT_EQ(received[1].message, (UINT)WM_CREATE);
  EXPECT_EQ(received[0].window, window);
  ASSERT_TRUE(createRecordSeen);
  EXPECT_EQ(createParamsSeen, (LPVOID)&marker);
  EXPECT_EQ(testhooks::WindowText(window), "Title");
  EXPECT_FALSE(testhooks::IsVisible(window));  // not shown until ShowWindow
}

TEST_F(UserTest, ChildrenMadeInCreateAreListedInOrder) {
  RegisterRecordingClass(nullptr);
  createdChild = nullptr;
  messageHook = CreateChildInCreate;
  HWND window = CreateWindowExA(0, "UserTestWindow", "T", 0x00CA0000, 0, 0, 366, 130, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // Made after the parent's creation has finished, so it must be listed behind the button. The
  // class name is given in lower case but is reported as LISTBOX.
  HWND list = CreateWindowExA(0, "listbox", "", 0x50200100, 192, 0, 168, 104, window, (HMENU)0,
                              nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  std::vector<testhooks::ControlInfo> controls = testhooks::ListControls(window);
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(controls[0].window, createdChild);
  EXPECT_EQ(controls[0].className, "BUTTON");
  EXPECT_EQ(controls[0].text, "PLAY");
  // A child's id is the number passed in the menu argument.
  EXPECT_EQ(controls[0].id, 10);
  EXPECT_EQ(controls[0].rect.right, 64);
  EXPECT_EQ(controls[1].className, "LISTBOX");
  EXPECT_EQ(controls[1].rect.left, 192);
  EXPECT_EQ(controls[1].style, 0x50200100u);
}

TEST_F(UserTest, CreationFailures) {
  RegisterRecordingClass(nullptr);
  // A WM_CREATE result of -1 refuses the window, so the caller gets null instead of a handle.
  createResult = -1;
  EXPECT_EQ(CreateWindowExA(0, "UserTestWindow", "", 0x00CA0000, 0, 0, 100, 100, nullptr, nullptr,
                            nullptr, nullptr),
            nullptr);
  // The refused window was destroyed with the usual messages.
  EXPECT_EQ(CountOf(WM_DESTROY), 1);
  // Exactly one of each: the refused window is torn down once, not twice.
  EXPECT_EQ(CountOf(WM_NCDESTROY), 1);
  createResult = 0;
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateWindowExA(0, nullptr, "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  // A child needs a live parent.
  EXPECT_EQ(CreateWindowExA(0, "BUTTON", "", WS_CHILD, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  // A parent handle that belongs to no window is refused just as a null parent is.
  EXPECT_EQ(CreateWindowExA(0, "BUTTON", "", WS_CHILD, 0, 0, 10, 10, (HWND)0x1234, nullptr, nullptr, nullptr),
            nullptr);
}

TEST_F(UserTest, RegisteringAClassTwiceFails) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "Twice";
  EXPECT_NE(RegisterClassA(&windowClass), 0);
  EXPECT_EQ(RegisterClassA(&windowClass), 0);
  windowClass.lpszClassName = "TWICE";  // class names ignore case
  EXPECT_EQ(RegisterClassA(&windowClass), 0);
  // The built-in control classes count as taken too, again whatever the case of the name.
  windowClass.lpszClassName = "button";
  EXPECT_EQ(RegisterClassA(&windowClass), 0);
  // The name is new here, so only the missing procedure can make the registration fail.
  windowClass.lpfnWndProc = nullptr;
  windowClass.lpszClassName = "NoProcedure";
  EXPECT_EQ(RegisterClassA(&windowClass), 0);
}

TEST_F(UserTest, AResetLetsAProgramRegisterAgainAndKeepsOldClassesUsable) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "KeptAcrossReset";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  HWND before = CreateWindowExA(0, "KeptAcrossReset", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(before, nullptr);
  testhooks::ResetAll();
  EXPECT_FALSE(IsWindow(before));  // the reset's windows are gone
  // The class still works before it is registered again: the reset removes windows but not class
  // definitions.
  EXPECT_NE(CreateWindowExA(0, "KeptAcrossReset", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  // After a reset, one registration of a known name succeeds again and the next one fails. Tests
  // that run one after another in a process can therefore each register the same class.
  EXPECT_NE(RegisterClassA(&windowClass), 0);
  EXPECT_EQ(RegisterClassA(&windowClass), 0);
}

TEST_F(UserTest, DestroyWindowOrderAndStaleHandles) {
  HWND parent = MakeTopLevel(200, 100);
  ASSERT_NE(parent, nullptr);
  RegisterRecordingClass(nullptr);
  HWND first = CreateWindowExA(0, "UserTestWindow", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent,
                               (HMENU)1, nullptr, nullptr);
  HWND second = CreateWindowExA(0, "UserTestWindow", "", WS_CHILD | WS_VISIBLE, 20, 0, 10, 10, parent,
                                (HMENU)2, nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Drops the creation messages, so that only the destruction is examined.
  received.clear();
  EXPECT_TRUE(DestroyWindow(parent));
  std::vector<std::pair<HWND, UINT>> order;
  for (const Received& r : received)
    if (r.message == WM_DESTROY || r.message == WM_NCDESTROY) order.push_back({r.window, r.message});
  // The parent hears WM_DESTROY first, while its children still exist. Each child then finishes
  // completely, in creation order, before the next one starts. The parent's WM_NCDESTROY comes
  // last, when no child is left.
  std::vector<std::pair<HWND, UINT>> expected = {
      {parent, WM_DESTROY}, {first, WM_DESTROY},  {first, WM_NCDESTROY},
      {second, WM_DESTROY}, {second, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
  EXPECT_EQ(order, expected);

  // Four kinds of dead handle: a destroyed top-level window, a child destroyed along with its
  // parent, a number that was never a window, and null. Each call must fail quietly with its own
  // failure value.
  for (HWND stale : {parent, first, (HWND)0x4321, (HWND)nullptr}) {
    SCOPED_TRACE(testing::Message() << "handle " << stale);
    RECT rect = {1, 2, 3, 4};
    EXPECT_FALSE(IsWindow(stale));
    EXPECT_FALSE(DestroyWindow(stale));
    EXPECT_FALSE(ShowWindow(stale, SW_SHOW));
    EXPECT_FALSE(UpdateWindow(stale));
    EXPECT_FALSE(GetClientRect(stale, &rect));
    // Null is exempt, because a post without a window is a message to the thread and may succeed.
    EXPECT_FALSE(PostMessageA(stale, WM_USER, 0, 0) && stale != nullptr);
    EXPECT_EQ(SendMessageA(stale, WM_GETTEXT, 0, 0), 0);
    EXPECT_EQ(SendMessageA(stale, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(GetDC(stale), nullptr);
    EXPECT_EQ(testhooks::ReadPixel(stale, 0, 0), CLR_INVALID);
    EXPECT_TRUE(testhooks::ListControls(stale).empty());
    // These two return nothing to check. The test only requires that they come back.
    testhooks::ClickControl(stale);
    testhooks::KeyDown(stale, VK_DOWN);
  }
  EXPECT_EQ(MessageBoxA(parent, "gone", "owner", MB_OK), IDOK);  // a stale owner is no owner
  EXPECT_EQ(testhooks::MessageBoxesShown().back().owner, nullptr);
}

TEST_F(UserTest, IsWindowHoldsDuringDestroy) {
  // Static so that the hook can write to it without a capture, and set on the next line so that a
  // repeated run starts from false.
  static bool duringDestroy;
  duringDestroy = false;
  messageHook = [](HWND window, UINT message, WPARAM, LPARAM, LRESULT*) {
    // The handle must still count as a window while its own WM_DESTROY is being handled, and stop
    // doing so once DestroyWindow has returned.
    if (message == WM_DESTROY) duringDestroy = IsWindow(window) != FALSE;
    return false;
  };
  HWND window = MakeTopLevel(50, 50);
  DestroyWindow(window);
  EXPECT_TRUE(duringDestroy);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(UserTest, DefaultProcedure) {
  HWND window = MakeTopLevel(40, 30);
  EXPECT_EQ(DefWindowProcA(window, WM_NCCREATE, 0, 0), TRUE);
  EXPECT_EQ(DefWindowProcA(window, WM_USER + 5, 1, 2), 0);
  // Too small on purpose: the title has 12 characters, while 8 bytes hold 7 of them and the
  // terminator. The call returns the 7 characters copied, not the full length.
  char text[8];
  EXPECT_EQ(SendMessageA(window, WM_SETTEXT, 0, (LPARAM) "Longer title"), TRUE);
  EXPECT_EQ(SendMessageA(window, WM_GETTEXT, sizeof text, (LPARAM)text), 7);
  EXPECT_STREQ(text, "Longer ");
  // The close box's command reaches the program as WM_CLOSE, which destroys.
  received.clear();
  // Sent rather than posted, so the window is already gone when the call returns.
  SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(CountOf(WM_CLOSE, window), 1);
  EXPECT_EQ(CountOf(WM_DESTROY, window), 1);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(UserTest, PaintValidatesAndErasesWithTheClassBrush) {
  // A colour unlike the black and white drawn below, so a pixel tells whether the erase reached
  // it.
  HBRUSH red = CreateSolidBrush(RGB(200, 10, 20));
  HWND window = MakeTopLevel(40, 30, red);
  ShowWindow(window, SW_SHOWDEFAULT);
  // Draw something the erase must cover.
  HDC dc = GetDC(window);
  // Drawing straight into the window does not validate it, so the paint due since ShowWindow is
  // still pending for UpdateWindow.
  PatBlt(dc, 0, 0, 40, 30, WHITENESS);
  ReleaseDC(window, dc);
  EXPECT_EQ(testhooks::ReadPixel(window, 5, 5), RGB(255, 255, 255));
  received.clear();
  EXPECT_TRUE(UpdateWindow(window));  // the paint is sent at once
  EXPECT_EQ(CountOf(WM_PAINT, window), 1);
  EXPECT_EQ(CountOf(WM_ERASEBKGND, window), 1);
  EXPECT_EQ(testhooks::ReadPixel(window, 5, 5), RGB(200, 10, 20));
  // The last pixel of the 40 x 30 client area, which shows that the erase covers it up to its far
  // corner.
  EXPECT_EQ(testhooks::ReadPixel(window, 39, 29), RGB(200, 10, 20));
  received.clear();
  UpdateWindow(window);  // nothing left to paint
  testhooks::PumpMessages(0);
  EXPECT_EQ(CountOf(WM_PAINT), 0);
  // A partial invalidation erases only its part.
  dc = GetDC(window);
  PatBlt(dc, 0, 0, 40, 30, BLACKNESS);
  ReleaseDC(window, dc);
  // The right and bottom edges lie outside the rectangle, so it covers pixels 0 to 9 each way.
  // Pixel (5, 5) turns red again, and (20, 20) keeps the black drawn just before.
  RECT part = {0, 0, 10, 10};
  InvalidateRect(window, &part, TRUE);
  testhooks::PumpMessages(0);
  EXPECT_EQ(CountOf(WM_PAINT), 1);
  EXPECT_EQ(testhooks::ReadPixel(window, 5, 5), RGB(200, 10, 20));
  EXPECT_EQ(testhooks::ReadPixel(window, 20, 20), RGB(0, 0, 0));
  // The window goes before the brush it is erased with.
  DestroyWindow(window);
  DeleteObject(red);
}

// The tests ask for headless (SONREL_HEADLESS=1): that is no error, a shown
// window lives in the model alone, and the layer's dialogs are answered
// without asking a user or looking for a test's answer first.
TEST_F(UserTest, TheHeadlessDisplayShowsOnlyTheModelAndAsksNoUser) {
  // Starts with a text so that the check below shows StartDisplay clearing it on success.
  std::string problem = "unset";
  EXPECT_TRUE(plat_ui::StartDisplay(&problem));
  EXPECT_EQ(problem, "");
  EXPECT_FALSE(plat_ui::DisplayActive());
  HWND window = MakeTopLevel(20, 20);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  EXPECT_EQ(plat_ui::DisplayToplevel(window), nullptr);
  bool userAsked = false, waitingAsked = false;
  // The first callback would accept the dialog if it were asked. A false result together with both
  // flags still unset shows that neither of the first two callbacks ran.
  bool accepted = plat_ui::RunDialog([&]() { return userAsked = true; },
                                     [&]() {
                                       waitingAsked = true;
                                       return false;
                                     },
                                     []() { return false; });
  EXPECT_FALSE(accepted);
  EXPECT_FALSE(userAsked);
  EXPECT_FALSE(waitingAsked);
}

TEST_F(UserTest, SystemMetricsAndResources) {
  // The placement test below rests on these sizes: 1280 x 1024 for the screen, 3 for each frame
  // side and 20 for the caption.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CXEDGE), 3);
  EXPECT_EQ(GetSystemMetrics(SM_CYEDGE), 3);
  EXPECT_EQ(GetSystemMetrics(SM_CXDLGFRAME), 3);
  EXPECT_EQ(GetSystemMetrics(SM_CYDLGFRAME), 3);
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 20);
  EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
  EXPECT_NE(LoadIconA(nullptr, IDI_APPLICATION), nullptr);
  EXPECT_NE(GetStockObject(BLACK_BRUSH), nullptr);
  // An index with no stock object behind it gives null.
  EXPECT_EQ(GetStockObject(99), nullptr);
}

struct Placement {
  // The client size asked for; the next line holds the outer size and position expected for it.
  int clientWidth, clientHeight;
  int width, height, x, y;
};

// The outer size is the client size plus the frame, and each position is half of what the screen
// has left over. For 360 x 104 the window is 366 x 130, so x is (1280 - 366) / 2 = 457 and y is
// (1024 - 130) / 2 = 447. A window larger than the screen gets a negative position.
TEST_F(UserTest, PlacementRuleGivesTheClientSizeCentred) {
  // Screen 1280 x 1024; frame 3 + 3 across, 3 + 3 + 20 down.
  const Placement cases[] = {
      {360, 104, 366, 130, 457, 447},
      {320, 256, 326, 282, 477, 371},
      {1279, 104, 1285, 130, -2, 447},   // -5 / 2 rounds toward zero
      {1280, 1003, 1286, 1029, -3, -2},  // -6 / 2 and -5 / 2
  };
  for (const Placement& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clientWidth << " x " << c.clientHeight);
    WindowPlacement placement = PlaceMainWindow(c.clientWidth, c.clientHeight);
    EXPECT_EQ(placement.width, c.width);
    EXPECT_EQ(placement.height, c.height);
    EXPECT_EQ(placement.x, c.x);
    EXPECT_EQ(placement.y, c.y);
    char className[32];
    // CreateMainWindow registers the class it is given and fails if the name is taken. The four
    // widths differ, so each case gets a name of its own.
    snprintf(className, sizeof className, "Placed%d", c.clientWidth);
    HWND window = CreateMainWindow(nullptr, placement.x, placement.y, placement.width, placement.height,
                                   className, "Placed", 0x00CA0000, RecordingProc);
    ASSERT_NE(window, nullptr);
    RECT client;
    ASSERT_TRUE(GetClientRect(window, &client));
    // A client rectangle starts at 0, 0, so its right and bottom edges are the width and height.
    EXPECT_EQ(client.right, c.clientWidth);
    EXPECT_EQ(client.bottom, c.clientHeight);
    RECT outer = testhooks::WindowRect(window);
    EXPECT_EQ(outer.left, c.x);
    EXPECT_EQ(outer.top, c.y);
    RECT inner = testhooks::ClientRect(window);
    // Here the client area is given in screen positions: 3 past the left edge, and 3 + 20 below
    // the top. In the first case that is 460 and 470.
    EXPECT_EQ(inner.left, c.x + 3);
    EXPECT_EQ(inner.top, c.y + 23);
    EXPECT_EQ(inner.right - inner.left, c.clientWidth);
    DestroyWindow(window);
  }
}

TEST_F(UserTest, CreateMainWindowFailsForATakenClass) {
  HWND first = CreateMainWindow(nullptr, 0, 0, 100, 100, "Taken", "A", 0x00CA0000, RecordingProc);
  ASSERT_NE(first, nullptr);
  // A class name belongs to one main window: the second call returns null and does not reuse the
  // existing class.
  EXPECT_EQ(CreateMainWindow(nullptr, 0, 0, 100, 100, "Taken", "B", 0x00CA0000, RecordingProc), nullptr);
}

TEST_F(UserTest, ShowWindowShowsChildrenAndPaintsParentsFirst) {
  HWND window = MakeTopLevel(100, 50);
  RegisterRecordingClass(nullptr);
  HWND child = CreateWindowExA(0, "UserTestWindow", "", WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, window,
                               (HMENU)3, nullptr, nullptr);
  // The child has WS_VISIBLE itself, but it counts as visible only while its parent is shown too.
  EXPECT_FALSE(testhooks::IsVisible(child));  // its parent is hidden
  received.clear();
  // ShowWindow returns whether the window was visible before the call, not whether it worked. That
  // is why it is false here and true for the SW_HIDE below.
  EXPECT_FALSE(ShowWindow(window, SW_SHOWDEFAULT));
  EXPECT_TRUE(testhooks::IsVisible(window));
  EXPECT_TRUE(testhooks::IsVisible(child));
  testhooks::PumpMessages(0);
  std::vector<HWND> painted;
  for (const Received& r : received)
    if (r.message == WM_PAINT) painted.push_back(r.window);
  // The parent paints first, so its erase cannot wipe out what the child draws. Each of them is
  // painted exactly once.
  EXPECT_EQ(painted, (std::vector<HWND>{window, child}));
  EXPECT_TRUE(ShowWindow(window, SW_HIDE));
  // Hiding the parent is enough to hide the child, which gets no call of its own.
  EXPECT_FALSE(testhooks::IsVisible(child));
}

}  // namespace
