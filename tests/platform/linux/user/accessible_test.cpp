// The accessibles of a window's controls, read in-process through ATK under
// a private Xvfb (no bus needed): names that follow the window text, the
// click action and the list's selection reaching the program as a click
// does, the events that tell readers of each change, and parts that go
// with their controls.
#include <atk/atk.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/linux/plat_ui.h"
#include "tests/platform/linux/user/support.h"
#include "tests/support/child_process.h"
#include "tests/support/display_fixture.h"

namespace {

// One server for the process, its display opened in-process. Nothing here
// needs the accessibility bus: ATK is read directly.
DisplaySettings AccessibleDisplaySettings() {
  DisplaySettings settings;
  settings.wholeProcess = true;
  settings.processEnvironment = {"NO_AT_BRIDGE=1"};
  return settings;
}

// Counts of the signals one object sent.
struct Heard {
  int names = 0, selections = 0, added = 0, removed = 0, inserts = 0;
  int focusedOn = 0;  // state-change "focused" to true
  int shownOn = 0;    // state-change "showing" to true
  std::string inserted;
};

void OnProperty(AtkObject*, AtkPropertyValues* values, gpointer data) {
  if (std::string(values->property_name) == "accessible-name") static_cast<Heard*>(data)->names++;
}
void OnState(AtkObject*, gchar* name, gboolean on, gpointer data) {
  if (std::string(name) == "focused" && on) static_cast<Heard*>(data)->focusedOn++;
  if (std::string(name) == "showing" && on) static_cast<Heard*>(data)->shownOn++;
}
void OnSelection(AtkObject*, gpointer data) { static_cast<Heard*>(data)->selections++; }
void OnAdded(AtkObject*, guint, gpointer, gpointer data) { static_cast<Heard*>(data)->added++; }
void OnRemoved(AtkObject*, guint, gpointer, gpointer data) { static_cast<Heard*>(data)->removed++; }
void OnInsert(AtkObject*, gint, gint, gchar* text, gpointer data) {
  static_cast<Heard*>(data)->inserts++;
  static_cast<Heard*>(data)->inserted = text;
}

void Listen(AtkObject* object, Heard* heard) {
  g_signal_connect(object, "property-change", G_CALLBACK(OnProperty), heard);
  g_signal_connect(object, "state-change", G_CALLBACK(OnState), heard);
  g_signal_connect(object, "children-changed::add", G_CALLBACK(OnAdded), heard);
  g_signal_connect(object, "children-changed::remove", G_CALLBACK(OnRemoved), heard);
  if (ATK_IS_SELECTION(object)) g_signal_connect(object, "selection-changed", G_CALLBACK(OnSelection), heard);
  if (ATK_IS_TEXT(object)) g_signal_connect(object, "text-insert", G_CALLBACK(OnInsert), heard);
}

bool HasState(AtkObject* object, AtkStateType state) {
  AtkStateSet* set = atk_object_ref_state_set(object);
  bool has = atk_state_set_contains_state(set, state);
  g_object_unref(set);
  return has;
}

class AccessibleTest : public OnPrivateDisplay<UserTest> {
 protected:
  AccessibleTest() : OnPrivateDisplay(AccessibleDisplaySettings()) {}

  void SetUp() override {
    OnPrivateDisplay::SetUp();
    if (!DisplayReady()) return;
    ASSERT_TRUE(plat_ui::DisplayActive());
    top = MakeTopLevel(360, 104);
    button = CreateWindowExA(0, "BUTTON", "PLAY", 0x50000000, 0, 0, 64, 32, top, (HMENU)10, nullptr, nullptr);
    list = CreateWindowExA(0, "LISTBOX", "", 0x50200101, 192, 0, 168, 104, top, (HMENU)11, nullptr, nullptr);
    for (const char* item : {"a.mid", "b.mid", "c.mid"}) SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)item);
    ShowWindow(top, SW_SHOWDEFAULT);
    UpdateWindow(top);
    testhooks::PumpMessages(200);
    GtkWidget* window = (GtkWidget*)plat_ui::DisplayToplevel(top);
    ASSERT_NE(window, nullptr);
    canvas = gtk_widget_get_accessible(gtk_bin_get_child(GTK_BIN(window)));
    ASSERT_EQ(atk_object_get_n_accessible_children(canvas), 2);
    buttonPart = atk_object_ref_accessible_child(canvas, 0);
    listPart = atk_object_ref_accessible_child(canvas, 1);
  }
  void TearDown() override {
    if (buttonPart) g_object_unref(buttonPart);
    if (listPart) g_object_unref(listPart);
    if (top) DestroyWindow(top);
    OnPrivateDisplay::TearDown();
  }
  // Lets posted input and the idle moment that sends events run.
  void Settle() {
    testhooks::PumpMessages(100);
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  }
  HWND top = nullptr, button = nullptr, list = nullptr;
  AtkObject* canvas = nullptr;
  AtkObject* buttonPart = nullptr;
  AtkObject* listPart = nullptr;
};

TEST_F(AccessibleTest, AButtonsNameFollowsItsTextAndItsActionIsAClick) {
  EXPECT_EQ(atk_object_get_role(buttonPart), ATK_ROLE_PUSH_BUTTON);
  EXPECT_STREQ(atk_object_get_name(buttonPart), "PLAY");
  Heard heard;
  Listen(buttonPart, &heard);
  // What SetWindowTextA sends (the programs declare no call of their own).
  SendMessageA(button, WM_SETTEXT, 0, (LPARAM) "\x83\x76\x83\x8C\x83\x43");  // "プレイ" in code page 932
  EXPECT_STREQ(atk_object_get_name(buttonPart), "\xE3\x83\x97\xE3\x83\xAC\xE3\x82\xA4");
  Settle();
  EXPECT_EQ(heard.names, 1);
  // Drawn again unchanged: nothing more to say.
  InvalidateRect(button, nullptr, TRUE);
  Settle();
  EXPECT_EQ(heard.names, 1);

  ASSERT_TRUE(ATK_IS_ACTION(buttonPart));
  EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(buttonPart)), 1);
  EXPECT_STREQ(atk_action_get_name(ATK_ACTION(buttonPart), 0), "click");
  EXPECT_FALSE(HasState(buttonPart, ATK_STATE_FOCUSED));
  received.clear();
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(buttonPart), 0));
  Settle();
  int clicks = 0;
  for (const Received& r : received)
    if (r.message == WM_COMMAND && r.window == top && LOWORD(r.wParam) == 10 && HIWORD(r.wParam) == 0) ++clicks;
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(HasState(buttonPart, ATK_STATE_FOCUSED));  // as a click takes the focus
  EXPECT_EQ(heard.focusedOn, 1);
}

TEST_F(AccessibleTest, TheListsSelectionIsAClickOnTheItem) {
  EXPECT_EQ(atk_object_get_role(listPart), ATK_ROLE_LIST);
  ASSERT_EQ(atk_object_get_n_accessible_children(listPart), 3);
  AtkObject* second = atk_object_ref_accessible_child(listPart, 1);
  EXPECT_EQ(atk_object_get_role(second), ATK_ROLE_LIST_ITEM);
  EXPECT_STREQ(atk_object_get_name(second), "b.mid");
  EXPECT_FALSE(HasState(second, ATK_STATE_SELECTED));
  Heard heard;
  Listen(listPart, &heard);
  received.clear();
  ASSERT_TRUE(ATK_IS_SELECTION(listPart));
  EXPECT_TRUE(atk_selection_add_selection(ATK_SELECTION(listPart), 1));
  Settle();
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
  int notifications = 0;
  for (const Received& r : received)
    if (r.message == WM_COMMAND && LOWORD(r.wParam) == 11 && HIWORD(r.wParam) == 1) ++notifications;
  EXPECT_EQ(notifications, 1);  // LBN_SELCHANGE, as a click sends
  EXPECT_EQ(heard.selections, 1);
  EXPECT_TRUE(HasState(second, ATK_STATE_SELECTED));
  EXPECT_TRUE(HasState(second, ATK_STATE_FOCUSED));  // the caret item of the focused list
  EXPECT_TRUE(atk_selection_is_child_selected(ATK_SELECTION(listPart), 1));
  EXPECT_EQ(atk_selection_get_selection_count(ATK_SELECTION(listPart)), 1);
  // A single-selection list: nothing clears the selection, as no click does.
  EXPECT_FALSE(atk_selection_clear_selection(ATK_SELECTION(listPart)));
  EXPECT_FALSE(atk_selection_add_selection(ATK_SELECTION(listPart), 3));
  // The program's own changes reach readers too.
  SendMessageA(list, LB_DELETESTRING, 0, 0);
  SendMessageA(list, LB_ADDSTRING, 0, (LPARAM) "d.mid");
  SendMessageA(list, LB_ADDSTRING, 0, (LPARAM) "e.mid");
  Settle();
  // Items are their places in the list: the places that stay are renamed,
  // the one more is added.
  EXPECT_EQ(atk_object_get_n_accessible_children(listPart), 4);
  EXPECT_EQ(heard.added, 1);
  EXPECT_EQ(heard.removed, 0);
  AtkObject* first = atk_object_ref_accessible_child(listPart, 0);
  EXPECT_STREQ(atk_object_get_name(first), "b.mid");
  g_object_unref(first);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  Settle();
  EXPECT_EQ(atk_object_get_n_accessible_children(listPart), 0);
  EXPECT_EQ(heard.removed, 4);
  g_object_unref(second);
}

TEST_F(AccessibleTest, InputFromAReaderIsRefusedWhileAModalLoopHoldsTheWindow) {
  // A modal loop (a dialog or box owned by the window) disables its input.
  plat_user::Find(top)->inputDisabled++;
  received.clear();
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(buttonPart), 0));
  EXPECT_FALSE(atk_selection_add_selection(ATK_SELECTION(listPart), 0));
  EXPECT_FALSE(atk_component_grab_focus(ATK_COMPONENT(buttonPart)));
  Settle();
  EXPECT_EQ(CountOf(WM_COMMAND, top), 0);
  plat_user::Find(top)->inputDisabled--;
  EXPECT_TRUE(atk_component_grab_focus(ATK_COMPONENT(buttonPart)));
  EXPECT_EQ(plat_user::Focus(), button);
}

TEST_F(AccessibleTest, DrawnTextsAreAStatusBarThatSaysEachChange) {
  Heard canvasHeard;
  Listen(canvas, &canvasHeard);
  HDC dc = GetDC(top);
  TextOutA(dc, 4, 68, "STOP", 4);
  Settle();
  ASSERT_EQ(atk_object_get_n_accessible_children(canvas), 3);
  EXPECT_EQ(canvasHeard.added, 1);
  AtkObject* label = atk_object_ref_accessible_child(canvas, 2);
  EXPECT_EQ(atk_object_get_role(label), ATK_ROLE_STATUSBAR);
  ASSERT_TRUE(ATK_IS_TEXT(label));
  Heard heard;
  Listen(label, &heard);
  // Its notice: what readers say unasked, shown once for each change.
  ASSERT_EQ(atk_object_get_n_accessible_children(label), 1);
  AtkObject* notice = atk_object_ref_accessible_child(label, 0);
  EXPECT_EQ(atk_object_get_role(notice), ATK_ROLE_NOTIFICATION);
  EXPECT_FALSE(HasState(notice, ATK_STATE_SHOWING));
  Heard noticeHeard;
  Listen(notice, &noticeHeard);
  // The panel's repaint: filled, then drawn anew with a second line.
  HBRUSH black = CreateSolidBrush(0);
  HGDIOBJ saved = SelectObject(dc, black);
  PatBlt(dc, 0, 64, 192, 40, PATCOPY);
  SelectObject(dc, saved);
  DeleteObject(black);
  TextOutA(dc, 4, 68, "PLAY", 4);
  TextOutA(dc, 4, 84, "song.mid", 8);
  Settle();
  gchar* text = atk_text_get_text(ATK_TEXT(label), 0, -1);
  EXPECT_STREQ(text, "PLAY\nsong.mid");
  g_free(text);
  EXPECT_EQ(heard.inserts, 1);  // once, for what shows after the idle moment
  EXPECT_EQ(heard.inserted, "PLAY\nsong.mid");
  EXPECT_EQ(noticeHeard.shownOn, 1);
  EXPECT_TRUE(HasState(notice, ATK_STATE_SHOWING));
  EXPECT_STREQ(atk_object_get_name(notice), "PLAY\nsong.mid");
  g_object_unref(notice);
  EXPECT_EQ(atk_text_get_character_count(ATK_TEXT(label)), 13);
  gint start = 0, end = 0;
  text = atk_text_get_string_at_offset(ATK_TEXT(label), 6, ATK_TEXT_GRANULARITY_LINE, &start, &end);
  EXPECT_STREQ(text, "song.mid");
  EXPECT_EQ(start, 5);
  EXPECT_EQ(end, 13);
  g_free(text);
  EXPECT_STRNE(atk_object_get_object_locale(label), "ja_JP");
  // Japanese (code page 932's beyond ASCII) carries its language, so that a
  // reader speaks it with a Japanese voice; the ASCII beside it does not.
  TextOutA(dc, 4, 68, "\x82\xa0 OFF", 6);  // あ OFF
  Settle();
  EXPECT_STREQ(atk_object_get_object_locale(label), "ja_JP");
  AtkAttributeSet* run = atk_text_get_run_attributes(ATK_TEXT(label), 0, &start, &end);
  ASSERT_NE(run, nullptr);
  EXPECT_STREQ(static_cast<AtkAttribute*>(run->data)->name, "language");
  EXPECT_STREQ(static_cast<AtkAttribute*>(run->data)->value, "ja");
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 1);
  atk_attribute_set_free(run);
  run = atk_text_get_run_attributes(ATK_TEXT(label), 2, &start, &end);
  EXPECT_EQ(run, nullptr);
  EXPECT_EQ(start, 1);
  atk_attribute_set_free(run);
  ReleaseDC(top, dc);
  g_object_unref(label);
}

void SendFocus(GtkWidget* widget, bool in) {
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  event->focus_change.in = in;
  gtk_widget_send_focus_change(widget, event);
  gdk_event_free(event);
}

TEST_F(AccessibleTest, TheFocusedControlSaysSoWhenTheWindowGetsTheKeyboardBack) {
  GtkWidget* area = gtk_accessible_get_widget(GTK_ACCESSIBLE(canvas));
  ASSERT_TRUE(atk_component_grab_focus(ATK_COMPONENT(buttonPart)));
  Settle();
  Heard heard;
  Listen(buttonPart, &heard);
  SendFocus(area, false);
  SendFocus(area, true);
  Settle();
  EXPECT_EQ(heard.focusedOn, 1);
  // In a list, the caret item is what has the focus.
  SendMessageA(list, LB_SETCURSEL, 2, 0);
  ASSERT_TRUE(atk_component_grab_focus(ATK_COMPONENT(listPart)));
  Settle();
  AtkObject* third = atk_object_ref_accessible_child(listPart, 2);
  Heard itemHeard;
  Listen(third, &itemHeard);
  SendFocus(area, false);
  SendFocus(area, true);
  Settle();
  EXPECT_EQ(itemHeard.focusedOn, 1);
  EXPECT_EQ(heard.focusedOn, 1);
  g_object_unref(third);
}

TEST_F(AccessibleTest, APartGoesWithItsControl) {
  Heard heard;
  Listen(canvas, &heard);
  DestroyWindow(button);
  Settle();
  EXPECT_EQ(atk_object_get_n_accessible_children(canvas), 1);
  EXPECT_EQ(heard.removed, 1);
  EXPECT_TRUE(HasState(buttonPart, ATK_STATE_DEFUNCT));
  EXPECT_EQ(atk_object_get_name(buttonPart), std::string(""));
}

}  // namespace
