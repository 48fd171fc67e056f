// The message queue: order, filters, paint priority, the quit code through
// common/'s loop, posts and sends from other threads, dropped messages of
// destroyed windows, and the modal message box.
#include <atomic>
#include <thread>

#include "common/main_window.h"
#include "tests/platform/linux/user/support.h"

namespace {

// Both numbers lie in the WM_USER range, so they cannot be mistaken for the system messages, such
// as WM_PAINT or WM_COMMAND, that the tests also look at.
const UINT WM_PING = WM_USER + 1;
const UINT WM_QUIT_WITH = WM_USER + 2;

// Message hook that ends a running loop with a code carried in wParam. The cast back to int
// restores negative codes: -3 wraps when it is stored as a WPARAM and comes out as -3 again. Other
// messages return false and go on to the recording procedure's usual handling.
bool QuitOnRequest(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
  if (message != WM_QUIT_WITH) return false;
  PostQuitMessage((int)wParam);
  *result = 0;
  return true;
}

TEST_F(UserTest, PostedMessagesComeInOrderAndPeekCanLeaveThem) {
  // The window is not shown, so no paint mixes with the three posts.
  HWND window = MakeTopLevel(20, 20);
  for (int i = 0; i < 3; ++i) PostMessageA(window, WM_PING, (WPARAM)i, 0);
  MSG msg;
  // PM_NOREMOVE must leave message 0 in the queue, because the loop below expects to take it again
  // as its first.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_PING);
  EXPECT_EQ(msg.wParam, 0u);
  for (WPARAM i = 0; i < 3; ++i) {
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(msg.wParam, i);
  }
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(UserTest, PeekFilters) {
  HWND a = MakeTopLevel(20, 20);
  // This call relies on MakeTopLevel above having registered the class.
  HWND b = CreateWindowExA(0, "UserTestWindow", "", 0x00CA0000, 0, 0, 30, 30, nullptr, nullptr, nullptr, nullptr);
  // Each wParam tags its message. Message 1 sits at the front and matches none of the three
  // filters, so they must look past it: the order of removal is 2, 3, 4, 1.
  PostMessageA(a, WM_PING, 1, 0);
  PostMessageA(b, WM_PING, 2, 0);
  PostMessageA(a, WM_COMMAND, 3, 0);
  PostMessageA(nullptr, WM_PING, 4, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  // Equal lower and upper bounds select exactly one message number, for whichever window.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_COMMAND, WM_COMMAND, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
  ASSERT_TRUE(PeekMessageA(&msg, (HWND)(intptr_t)-1, 0, 0, PM_REMOVE));  // thread messages only
  EXPECT_EQ(msg.wParam, 4u);
  EXPECT_EQ(msg.hwnd, nullptr);
  // Skipped messages are kept, so the unfiltered peek still finds 1.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 1u);
}

TEST_F(UserTest, PaintComesAfterPostedMessages) {
  HWND window = MakeTopLevel(20, 20);
  // Showing the window leaves a paint due before the ping is posted, yet the ping must come out
  // first.
  ShowWindow(window, SW_SHOW);
  PostMessageA(window, WM_PING, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_PING);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, (UINT)WM_PAINT);
  EXPECT_EQ(msg.hwnd, window);
  // A paint stays until the window validates it.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, (UINT)WM_PAINT);
  // Dispatching reaches RecordingProc, whose default handling validates the window. Only then does
  // the queue run empty.
  DispatchMessageA(&msg);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(UserTest, MessageLoopReturnsTheQuitCode) {
  messageHook = QuitOnRequest;
  HWND window = MakeTopLevel(20, 20);
  ShowWindow(window, SW_SHOWDEFAULT);
  UpdateWindow(window);
  // One window serves three loops in turn. Each loop must use up its own quit request, or the next
  // would end at once with the previous code.
  for (int code : {0, 7, -3}) {
    SCOPED_TRACE(code);
    PostMessageA(window, WM_QUIT_WITH, (WPARAM)code, 0);
    EXPECT_EQ(RunMessageLoop(), code);
  }
}

TEST_F(UserTest, ClosingTheWindowEndsTheLoopAfterDestroy) {
  // messageHook is a plain function pointer, so a lambda given to it cannot capture anything.
  messageHook = [](HWND, UINT message, WPARAM, LPARAM, LRESULT* result) {
    if (message != WM_DESTROY) return false;
    PostQuitMessage(0);
    *result = 0;
    return true;
  };
  HWND window = MakeTopLevel(20, 20);
  ShowWindow(window, SW_SHOWDEFAULT);
  // The default procedure turns this command into WM_CLOSE, which destroys the window. WM_DESTROY
  // then makes the hook post the quit that lets the loop return 0.
  PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(RunMessageLoop(), 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(CountOf(WM_CLOSE), 1);
}

TEST_F(UserTest, PostFromAnotherThreadWakesTheWaitingLoop) {
  messageHook = QuitOnRequest;
  HWND window = MakeTopLevel(20, 20);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  std::atomic<bool> posted(false);
  std::thread poster([&]() {
    for (int i = 0; i < 100; ++i) PostMessageA(window, WM_PING, (WPARAM)i, 0);
    // This post comes last, so the loop can end only after the 100 pings ahead of it have been
    // handled.
    PostMessageA(window, WM_QUIT_WITH, 42, 0);
    posted = true;
  });
  EXPECT_EQ(RunMessageLoop(), 42);
  // Join before reading the flag: the loop may handle the quit message before the other thread
  // gets to set it.
  poster.join();
  EXPECT_TRUE(posted);
  ASSERT_EQ(CountOf(WM_PING), 100);
  int next = 0;
  for (const Received& r : received) {
    if (r.message == WM_PING) {
      // Posts from one thread must keep their order, so the recorded values run from 0 to 99
      // without a gap.
      EXPECT_EQ(r.wParam, (WPARAM)next++);
    }
  }
}

TEST_F(UserTest, SendFromAnotherThreadRunsOnTheWindowThread) {
  // Static, so that the hook can store the thread id without a capture.
  static std::thread::id handledOn;
  messageHook = [](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
    if (message != WM_PING) return false;
    handledOn = std::this_thread::get_id();
    *result = (LRESULT)wParam * 2;
    return true;
  };
  HWND window = MakeTopLevel(20, 20);
  std::atomic<LRESULT> answer(0);
  std::atomic<bool> done(false);
  std::thread sender([&]() {
    answer = SendMessageA(window, WM_PING, 21, 0);
    done = true;
  });
  // The sender blocks until this thread handles the message, so this thread has to pump first.
  // Joining here straight away would leave both waiting for each other.
  EXPECT_TRUE(testhooks::PumpUntil([&]() { return done.load(); }, 20000));
  sender.join();
  // The hook doubles 21, which shows that its result travels back to the sending thread.
  EXPECT_EQ(answer.load(), 42);
  EXPECT_EQ(handledOn, std::this_thread::get_id());
}

TEST_F(UserTest, MessagesToADestroyedWindowAreDropped) {
  HWND window = MakeTopLevel(20, 20);
  HWND other = CreateWindowExA(0, "UserTestWindow", "", 0x00CA0000, 0, 0, 30, 30, nullptr, nullptr, nullptr, nullptr);
  // This message is already queued when its window is destroyed, and must disappear with it.
  // Message 3 covers the other case, a post made after the destruction, which is refused.
  PostMessageA(window, WM_PING, 1, 0);
  PostMessageA(other, WM_PING, 2, 0);
  DestroyWindow(window);
  EXPECT_FALSE(PostMessageA(window, WM_PING, 3, 0));
  received.clear();
  testhooks::PumpMessages(0);
  // The total and the count for the other window are both 1, so the single ping that survived is
  // message 2.
  EXPECT_EQ(CountOf(WM_PING), 1);
  EXPECT_EQ(CountOf(WM_PING, other), 1);
}

TEST_F(UserTest, WaitMessageReturnsForAPostFromAnotherThread) {
  MakeTopLevel(20, 20);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  // The post names no window and comes from another thread, yet the test expects it in the queue
  // that this thread reads.
  std::thread poster([]() { PostMessageA(nullptr, WM_PING, 9, 0); });
  // The post may arrive before the wait begins or during it, and either must end the wait. The
  // message itself stays queued for the peek below.
  EXPECT_TRUE(WaitMessage());
  poster.join();
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 9u);
}

TEST_F(UserTest, PumpMessagesWaitsForLatePosts) {
  HWND window = MakeTopLevel(20, 20);
  std::thread poster([window]() { PostMessageA(window, WM_PING, 5, 0); });
  // The condition reads the record on this thread, the same one that fills it while pumping, so it
  // needs no lock.
  EXPECT_TRUE(testhooks::PumpUntil([]() { return CountOf(WM_PING) == 1; }, 20000));
  poster.join();
}

// ---------------------------------------------------------------- message boxes

struct BoxCase {
  UINT type;
  // Answers queued before the box opens. When empty, the box gives its default answer, such as
  // IDYES for MB_YESNO.
  std::vector<int> queued;
  int expected;
};

TEST_F(UserTest, MessageBoxAnswersAndRecords) {
  HWND owner = MakeTopLevel(20, 20);
  const BoxCase cases[] = {
      {MB_OK | MB_ICONERROR, {}, IDOK},
      {MB_YESNO | MB_ICONWARNING, {}, IDYES},
      {MB_OKCANCEL, {}, IDOK},
      {MB_YESNO, {IDNO}, IDNO},
      {MB_OKCANCEL, {IDCANCEL}, IDCANCEL},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.type);
    // The reset clears the list of boxes shown, so each case finds exactly one record. It also
    // removes the windows, which is why the owner is made anew.
    testhooks::ResetAll();
    owner = MakeTopLevel(20, 20);
    for (int answer : c.queued) testhooks::QueueMessageBoxAnswer(answer);
    // "File access error" in code page 932.
    const char* text = "\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x41\x83\x4E\x83\x5A\x83\x58\x83\x47\x83\x89\x81\x5B";
    EXPECT_EQ(MessageBoxA(owner, text, "File error", c.type), c.expected);
    std::vector<testhooks::MessageBoxRecord> shown = testhooks::MessageBoxesShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].owner, owner);
    // The record holds the code page 932 bytes as they were passed, not a converted text.
    EXPECT_EQ(shown[0].text, text);
    EXPECT_EQ(shown[0].caption, "File error");
    EXPECT_EQ(shown[0].type, c.type);
  }
}

TEST_F(UserTest, OwnerGetsMessagesPostedWhileTheBoxIsUp) {
  HWND owner = MakeTopLevel(20, 20);
  ShowWindow(owner, SW_SHOW);
  UpdateWindow(owner);
  static HWND boxOwner;
  // Assigned apart from the declaration, because a static's initializer runs only once even if the
  // test is repeated.
  boxOwner = owner;
  testhooks::SetModalInterlude([]() {
    PostMessageA(boxOwner, WM_PING, 1, 0);
    // A second thread, as the engine's notification thread posts.
    std::thread poster([]() { PostMessageA(boxOwner, WM_PING, 2, 0); });
    // Joining inside the interlude makes sure that both posts are queued before it ends.
    poster.join();
  });
  EXPECT_EQ(MessageBoxA(owner, "Direct Music setup error", "setup error", MB_OK | MB_ICONERROR), IDOK);
  // Both were handled before the box returned.
  EXPECT_EQ(CountOf(WM_PING, owner), 2);
  // The interlude is used once.
  received.clear();
  MessageBoxA(owner, "again", "again", MB_OK);
  EXPECT_EQ(CountOf(WM_PING), 0);
}

TEST_F(UserTest, OwnerTakesNoInputWhileTheBoxIsUp) {
  HWND owner = MakeTopLevel(100, 50);
  HWND button = CreateWindowExA(0, "BUTTON", "PLAY", 0x50000000, 0, 0, 64, 32, owner, (HMENU)10, nullptr, nullptr);
  ShowWindow(owner, SW_SHOW);
  static HWND target;
  target = button;
  testhooks::SetModalInterlude([]() { testhooks::ClickControl(target); });
  MessageBoxA(owner, "busy", "busy", MB_OK);
  EXPECT_EQ(CountOf(WM_COMMAND, owner), 0);
  // The same click works once the box is gone, so the zero above comes from the box and not from a
  // click that never reaches the button.
  testhooks::ClickControl(button);
  EXPECT_EQ(CountOf(WM_COMMAND, owner), 1);
}

TEST_F(UserTest, QuitDuringABoxWaitsForTheOuterLoop) {
  HWND owner = MakeTopLevel(20, 20);
  // The box must neither end early on this quit nor swallow it. It still answers IDOK, and the
  // next GetMessageA returns FALSE with code 4.
  testhooks::SetModalInterlude([]() { PostQuitMessage(4); });
  EXPECT_EQ(MessageBoxA(owner, "x", "y", MB_OK), IDOK);
  MSG msg;
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.wParam, 4u);
}

}  // namespace
