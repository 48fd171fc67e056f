// What readers are told when the window model changes: the next idle moment
// after AccessibleChanged compares the model with what readers were last
// told of each part and sends the difference as ATK events (children
// added and removed, names, states, selection, the list's active item, the
// drawn texts' changes and their notice).
#include <algorithm>

#include "platform/linux/display/accessible_atk.h"

namespace plat_user {
namespace atk {
namespace {

reader::Told Read(TopState* state, const Part& p) {
  return reader::Read(RefOf(PartOf(p.object)), ScreenOf(state));
}

AtkObject* CanvasAccessible(TopState* state) { return gtk_widget_get_accessible(state->canvas); }

// The control that has the keyboard: the layer's focus, while its window
// has the keyboard.
HWND KeyboardFocus(TopState* state) { return ScreenOf(state).keyboard ? reader::LayerFocus() : nullptr; }

void SyncItems(TopState* state, Part& p, const reader::Told& now, bool quiet) {
  size_t count = now.items.size();
  while (p.items.size() > count) {
    AtkObject* item = p.items.back();
    p.items.pop_back();
    if (!quiet) g_signal_emit_by_name(p.object, "children-changed::remove", (gint)p.items.size(), item);
    Retire(item);
  }
  for (size_t i = 0; i < p.items.size() && !quiet; ++i)
    if (i < p.told.items.size() && p.told.items[i] != now.items[i]) g_object_notify(G_OBJECT(p.items[i]), "accessible-name");
  while (p.items.size() < count) {
    AtkObject* item = NewPart(sonrel_action_part_get_type(), state->top, p.control, (int)p.items.size(),
                              ATK_ROLE_LIST_ITEM, p.object);
    p.items.push_back(item);
    if (!quiet) g_signal_emit_by_name(p.object, "children-changed::add", (gint)(p.items.size() - 1), item);
  }
  if (quiet) return;
  auto item = [&](int index) -> AtkObject* { return index >= 0 && index < (int)count ? p.items[(size_t)index] : nullptr; };
  if (now.focusedItem != p.told.focusedItem) {
    if (item(p.told.focusedItem)) atk_object_notify_state_change(item(p.told.focusedItem), ATK_STATE_FOCUSED, FALSE);
  }
  if (now.selected != p.told.selected) {
    if (item(p.told.selected)) atk_object_notify_state_change(item(p.told.selected), ATK_STATE_SELECTED, FALSE);
    if (item(now.selected)) atk_object_notify_state_change(item(now.selected), ATK_STATE_SELECTED, TRUE);
    // A selection that moved by itself (the next song) is told by the
    // items' states alone: readers take a list's selection-changed as the
    // list having the keyboard, which stays with the control that has it.
    if (KeyboardFocus(state) == p.control) g_signal_emit_by_name(p.object, "selection-changed");
  }
  if (now.focusedItem != p.told.focusedItem && item(now.focusedItem)) {
    atk_object_notify_state_change(item(now.focusedItem), ATK_STATE_FOCUSED, TRUE);
    g_signal_emit_by_name(p.object, "active-descendant-changed", item(now.focusedItem));
  }
}

void SyncText(TopState* state, Part& p, const reader::Told& now) {
  if (now.name == p.told.name) return;
  glong before = g_utf8_strlen(p.told.name.c_str(), -1);
  glong after = g_utf8_strlen(now.name.c_str(), -1);
  if (before > 0) g_signal_emit_by_name(p.object, "text-remove", 0, (gint)before, p.told.name.c_str());
  if (after > 0) g_signal_emit_by_name(p.object, "text-insert", 0, (gint)after, now.name.c_str());
  g_object_notify(G_OBJECT(p.object), "accessible-name");
  // The notice hides and shows again with the new text: one saying a change.
  if (!p.notice || !reader::NoticeSays(now.name, state->noticed)) return;
  state->noticed = now.name;
  if (state->noticeShowing) {
    state->noticeShowing = false;
    atk_object_notify_state_change(p.notice, ATK_STATE_SHOWING, FALSE);
  }
  state->noticeShowing = true;
  g_object_notify(G_OBJECT(p.notice), "accessible-name");
  atk_object_notify_state_change(p.notice, ATK_STATE_SHOWING, TRUE);
}

}  // namespace

// The object that has the keyboard inside the area: the focused control,
// the caret's item of a focused list; none when the area itself has it.
AtkObject* FocusedObject(TopState* state) {
  HWND focus = reader::LayerFocus();
  for (Part& p : state->parts) {
    if (!p.control || p.control != focus) continue;
    int caret = reader::CaretItem(p.control);
    if (caret >= 0 && caret < (int)p.items.size()) return p.items[(size_t)caret];
    return p.object;
  }
  return nullptr;
}

// GTK tells readers of the area's focus events on the object its
// accessible names as its focus object (the convention of canvases whose
// children are no widgets): the one that has the keyboard.
void NameTheFocusObject(TopState* state) {
  AtkObject* accessible = CanvasAccessible(state);
  g_object_set_data(G_OBJECT(accessible), "gail-focus-object", FocusedObject(state));
}

namespace {

// Parts whose control went are gone for readers.
void DropGone(std::vector<Part>& old, const std::vector<HWND>& wanted, AtkObject* canvas, bool quiet) {
  for (size_t i = old.size(); i-- > 0;) {
    Part& p = old[i];
    bool keep = p.control ? std::find(wanted.begin(), wanted.end(), p.control) != wanted.end() : true;
    if (keep) continue;
    if (!quiet) g_signal_emit_by_name(canvas, "children-changed::remove", (gint)i, p.object);
    for (AtkObject* item : p.items) Retire(item);
    if (p.notice) Retire(p.notice);
    Retire(p.object);
    old.erase(old.begin() + (long)i);
  }
}

// Moves the part of `control` (null: the drawn texts) from `old` to the
// state's parts; false when there is none.
bool Keep(TopState* state, std::vector<Part>& old, HWND control) {
  for (Part& p : old)
    if (p.control == control && p.object) {
      state->parts.push_back(p);
      p.object = nullptr;
      return true;
    }
  return false;
}

// The state's parts in the model's order: the ones kept, and new ones
// made for what readers have not seen yet (listed in `fresh`).
void Gather(TopState* state, std::vector<Part>& old, const std::vector<HWND>& wanted, bool texts, AtkObject* canvas,
            std::vector<AtkObject*>* fresh) {
  for (HWND control : wanted) {
    if (Keep(state, old, control)) continue;
    Part p;
    p.control = control;
    bool list = reader::IsList(control);
    p.object = NewPart(list ? sonrel_list_part_get_type() : sonrel_action_part_get_type(), state->top, control, -1,
                       list ? ATK_ROLE_LIST : ATK_ROLE_PUSH_BUTTON, canvas);
    state->parts.push_back(p);
    fresh->push_back(p.object);
  }
  if (Keep(state, old, nullptr) || !texts) return;
  Part p;
  p.control = nullptr;
  // The panel reads as a status bar, where a reader asked for the
  // window's status finds it.
  p.object = NewPart(sonrel_text_part_get_type(), state->top, nullptr, -1, ATK_ROLE_STATUSBAR, canvas);
  p.notice = NewPart(sonrel_part_get_type(), state->top, nullptr, reader::kNoticeItem, ATK_ROLE_NOTIFICATION, p.object);
  state->parts.push_back(p);
  fresh->push_back(p.object);
}

bool IsFresh(const std::vector<AtkObject*>& fresh, AtkObject* object) {
  return std::find(fresh.begin(), fresh.end(), object) != fresh.end();
}

// The tracked states gained (or lost) from `before` to `after`.
void TellStates(AtkObject* object, unsigned before, unsigned after, bool gained) {
  for (int s = 0; s < reader::kTrackedStateCount; ++s) {
    unsigned bit = 1u << s;
    bool had = before & bit, has = after & bit;
    if (had != has && has == gained) atk_object_notify_state_change(object, kTrackedAtkStates[s], gained);
  }
}

// A part readers have learnt of now: announced in place, told nothing else.
void Announce(TopState* state, Part& p, size_t index, const reader::Told& now, bool quiet) {
  if (!quiet) g_signal_emit_by_name(CanvasAccessible(state), "children-changed::add", (gint)index, p.object);
  SyncItems(state, p, now, true);
  p.told = now;
  if (!p.control) state->noticed = now.name;
}

void TellChanges(TopState* state, Part& p, reader::Told now, bool quiet) {
  if (!p.control) now.name = reader::TextsToTell(p.told.name, now.name);
  if (!quiet) {
    if (!p.control) {
      SyncText(state, p, now);
    } else if (now.name != p.told.name) {
      g_object_notify(G_OBJECT(p.object), "accessible-name");
    }
    TellStates(p.object, p.told.states, now.states, true);
  }
  SyncItems(state, p, now, quiet);
  p.told = now;
}

}  // namespace

void Sync(TopState* state, bool quiet) {
  AtkObject* canvas = CanvasAccessible(state);
  std::vector<HWND> wanted = reader::ReadableControls(state->top);
  bool texts = reader::HasDrawnTexts(state->top);
  std::vector<Part> old;
  old.swap(state->parts);
  DropGone(old, wanted, canvas, quiet);
  std::vector<AtkObject*> fresh;
  Gather(state, old, wanted, texts, canvas, &fresh);
  // Losses first, so that a focus move is heard as leaving, then arriving.
  for (size_t i = 0; i < state->parts.size(); ++i) {
    Part& p = state->parts[i];
    reader::Told now = Read(state, p);
    if (IsFresh(fresh, p.object)) {
      Announce(state, p, i, now, quiet);
    } else if (!quiet) {
      TellStates(p.object, p.told.states, now.states, false);
    }
  }
  for (Part& p : state->parts)
    if (!IsFresh(fresh, p.object)) TellChanges(state, p, Read(state, p), quiet);
  state->built = true;
  NameTheFocusObject(state);
}

}  // namespace atk
}  // namespace plat_user
