// The accessible objects of a window's parts, as ATK types: a part answers
// its name, states, place and children from the window model
// (reader_model.h); buttons and list items have one action "click", a list
// has its selection, the drawn texts are a text.
#include "platform/linux/display/accessible_atk.h"

#include <string>

using namespace plat_user;
using namespace plat_user::atk;

// The subclass structs add no fields or slots. What sets an action, list or text part apart is the
// ATK interface its type registers below; names, states, children and extents come from
// SonrelPart. Each struct starts with its parent's struct, as GObject needs to use one pointer for
// all the levels.
struct SonrelPartClass {
  AtkObjectClass parentClass;
};

// Buttons and list items: a part with one action.
struct SonrelActionPart {
  SonrelPart parent;
};
struct SonrelActionPartClass {
  SonrelPartClass parentClass;
};

struct SonrelListPart {
  SonrelPart parent;
};
struct SonrelListPartClass {
  SonrelPartClass parentClass;
};

struct SonrelTextPart {
  SonrelPart parent;
};
struct SonrelTextPartClass {
  SonrelPartClass parentClass;
};

// Declared ahead because the type macros below name these functions, while their bodies need the
// slot functions further down.
static void PartComponentInit(AtkComponentIface* iface);
static void ActionInit(AtkActionIface* iface);
static void SelectionInit(AtkSelectionIface* iface);
static void TextInit(AtkTextIface* iface);

G_DEFINE_TYPE_WITH_CODE(SonrelPart, sonrel_part, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, PartComponentInit))
G_DEFINE_TYPE_WITH_CODE(SonrelActionPart, sonrel_action_part, sonrel_part_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, ActionInit))
G_DEFINE_TYPE_WITH_CODE(SonrelListPart, sonrel_list_part, sonrel_part_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION, SelectionInit))
G_DEFINE_TYPE_WITH_CODE(SonrelTextPart, sonrel_text_part, sonrel_part_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, TextInit))

namespace plat_user {
namespace atk {

// The order is the bit order of Told::states: TellStates pairs entry s with bit 1u << s. These
// five must also match the first five of kByBit in StateSetOf, or readers would hear of one state
// and then read another.
const AtkStateType kTrackedAtkStates[reader::kTrackedStateCount] = {
    ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_SHOWING, ATK_STATE_FOCUSED};

// Works for all the part types and for the interface pointers (AtkText*, AtkAction*) too, as those
// point to the same instance.
SonrelPart* PartOf(gpointer object) { return G_TYPE_CHECK_INSTANCE_CAST(object, sonrel_part_get_type(), SonrelPart); }

reader::PartRef RefOf(const SonrelPart* part) { return {part->top, part->control, part->item}; }

// Bit i of `states` stands for kByBit[i]: 0x11 has bits 0 and 4, so the set holds ENABLED and
// FOCUSED. Bits past the table are ignored. The caller owns the new set.
AtkStateSet* StateSetOf(unsigned states) {
  static const AtkStateType kByBit[] = {ATK_STATE_ENABLED,   ATK_STATE_SENSITIVE,  ATK_STATE_VISIBLE,
                                        ATK_STATE_SHOWING,   ATK_STATE_FOCUSED,    ATK_STATE_MULTI_LINE,
                                        ATK_STATE_FOCUSABLE, ATK_STATE_SELECTABLE, ATK_STATE_SELECTED,
                                        ATK_STATE_DEFUNCT};
  AtkStateSet* set = atk_state_set_new();
  for (size_t i = 0; i < G_N_ELEMENTS(kByBit); ++i)
    if (states & (1u << i)) atk_state_set_add_state(set, kByBit[i]);
  return set;
}

// The reference made here belongs to the caller, which keeps it in a Part (object, items or
// notice) until Retire drops it. The keys are filled in before role and parent, since setting
// those notifies listeners, who may read the part at once.
AtkObject* NewPart(GType type, HWND top, HWND control, int item, AtkRole role, AtkObject* parent) {
  SonrelPart* part = PartOf(g_object_new(type, nullptr));
  part->top = top;
  part->control = control;
  part->item = item;
  AtkObject* object = ATK_OBJECT(part);
  atk_object_set_role(object, role);
  atk_object_set_parent(object, parent);
  return object;
}

// The keys are cleared before the DEFUNCT event, so whoever reads the part on hearing it no longer
// reaches the old window or control. Only the layer's own reference is dropped: a reader that
// holds another keeps a valid object that answers as gone. The caller must not use the pointer
// afterwards unless it holds its own reference.
void Retire(AtkObject* object) {
  SonrelPart* part = PartOf(object);
  part->control = nullptr;
  part->top = nullptr;
  part->item = reader::kGoneItem;
  atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
  g_object_unref(object);
}

}  // namespace atk
}  // namespace plat_user

static std::string NameOf(SonrelPart* part) { return reader::NameOf(RefOf(part)); }
// The text is the accessible name, read from the model at each call, so character offsets count
// within that same string.
static std::string TextOf(AtkText* text) { return NameOf(PartOf(text)); }

// ------------------------------------------------------------------ parts
static const gchar* PartName(AtkObject* object) {
  SonrelPart* part = PartOf(object);
  g_free(part->name);
  // ATK's get_name hands out a string the caller does not free, and the std::string ends with this
  // statement, so the part keeps a copy.
  part->name = g_strdup(NameOf(part).c_str());
  return part->name;
}

static AtkStateSet* PartStates(AtkObject* object) {
  SonrelPart* part = PartOf(object);
  // A retired part has a null top; with no state found for it, ScreenOf gives a default Screen
  // instead of reading a canvas.
  return StateSetOf(reader::StatesOf(RefOf(part), ScreenOf(StateOf(part->top))));
}

static gint PartIndex(AtkObject* object) {
  SonrelPart* part = PartOf(object);
  TopState* state = StateOf(part->top);
  if (!state) return -1;
  // An item's number is its index in the list. It stays true because SyncItems adds and removes
  // items only at the end.
  if (part->item >= 0) return part->item;
  if (part->item == reader::kNoticeItem) return 0;
  // Controls and the drawn texts store no index, as Sync may reorder the parts; the place is
  // looked up each time. With a button, a list and the texts, the list answers 1, and its third
  // item answered 2 above.
  for (size_t i = 0; i < state->parts.size(); ++i)
    if (state->parts[i].object == object) return (gint)i;
  return -1;
}

static gint PartChildCount(AtkObject* object) {
  SonrelPart* part = PartOf(object);
  TopState* state = StateOf(part->top);
  // List items have no children. The notice has none either: it is no Part's `object`, so the loop
  // below finds nothing for it.
  if (!state || part->item >= 0) return 0;
  for (const Part& p : state->parts)
    if (p.object == object) return (gint)p.items.size() + (p.notice ? 1 : 0);
  return 0;
}

static AtkObject* PartRefChild(AtkObject* object, gint index) {
  SonrelPart* part = PartOf(object);
  TopState* state = StateOf(part->top);
  if (!state || part->item >= 0 || index < 0) return nullptr;
  for (const Part& p : state->parts) {
    if (p.object != object) continue;
    // The caller receives a reference of its own; without the ref, its unref would release the one
    // the Part holds.
    if (index < (gint)p.items.size()) return ATK_OBJECT(g_object_ref(p.items[(size_t)index]));
    // Index 0 gets this far only when the part has no items, which agrees with PartIndex answering
    // 0 for the notice.
    if (p.notice && index == 0) return ATK_OBJECT(g_object_ref(p.notice));
  }
  return nullptr;
}

static AtkAttributeSet* PartAttributes(AtkObject* object) {
  SonrelPart* part = PartOf(object);
  // Gather makes just the drawn texts with a null control and item -1; the notice has kNoticeItem
  // and a retired part kGoneItem.
  if (part->control || part->item != -1) return nullptr;
  // The panel changes by itself: readers may say its new text unasked.
  AtkAttribute* live = g_new(AtkAttribute, 1);
  // Both strings are allocated because freeing an attribute set frees each name and value.
  live->name = g_strdup("live");
  live->value = g_strdup("polite");
  return g_slist_append(nullptr, live);
}

// Japanese names in Japanese, so that a reader speaks them with such a voice.
static const gchar* PartLocale(AtkObject* object) {
  SonrelPart* part = PartOf(object);
  if (reader::Japanese(NameOf(part))) return "ja_JP";
  return ATK_OBJECT_CLASS(sonrel_part_parent_class)->get_object_locale(object);
}

static void PartFinalize(GObject* object) {
  g_free(PartOf(object)->name);
  // Chaining up comes last, as it ends with the instance's memory being released.
  G_OBJECT_CLASS(sonrel_part_parent_class)->finalize(object);
}

static void sonrel_part_init(SonrelPart* part) {
  part->top = nullptr;
  part->control = nullptr;
  // -1 means the control or the texts as a whole. GObject's zero fill would leave 0, which is a
  // list's first item.
  part->item = -1;
  part->name = nullptr;
}

static void sonrel_part_class_init(SonrelPartClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_name = PartName;
  atk->ref_state_set = PartStates;
  atk->get_index_in_parent = PartIndex;
  atk->get_n_children = PartChildCount;
  atk->ref_child = PartRefChild;
  atk->get_attributes = PartAttributes;
  atk->get_object_locale = PartLocale;
  G_OBJECT_CLASS(klass)->finalize = PartFinalize;
}

static void sonrel_action_part_init(SonrelActionPart*) {}
// Empty, since a subclass starts with a copy of SonrelPart's filled class slots, and the
// interfaces are set up by their own init functions.
static void sonrel_action_part_class_init(SonrelActionPartClass*) {}
static void sonrel_list_part_init(SonrelListPart*) {}
static void sonrel_list_part_class_init(SonrelListPartClass*) {}
static void sonrel_text_part_init(SonrelTextPart*) {}
static void sonrel_text_part_class_init(SonrelTextPartClass*) {}

// ------------------------------------------------------------------ component
static void PartExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
  *x = *y = *width = *height = 0;
  SonrelPart* part = PartOf(component);
  TopState* state = StateOf(part->top);
  reader::Rect rect;
  // With the window gone or no rectangle to give, the zeros set above are the answer.
  if (!state || !reader::ClientRect(RefOf(part), &rect)) return;
  // The parent matters for ATK_XY_PARENT. With the canvas at x 100, scale 2, a list at 5 and its
  // item at 10, the item is at 220 on the screen, the list at 210, so the item is 10 from its
  // list.
  ToScreen(state->canvas, atk_object_get_parent(ATK_OBJECT(component)), coords, rect, x, y, width, height);
}

static gboolean PartGrabFocus(AtkComponent* component) {
  SonrelPart* part = PartOf(component);
  TopState* state = StateOf(part->top);
  if (!state || !reader::TakesInput(part->control)) return FALSE;
  // Two focuses have to agree: GTK's on the canvas, which ScreenOf reports as the keyboard, and
  // the layer's on the control. For a list item, `control` is its list, so the list takes the
  // focus.
  gtk_widget_grab_focus(state->canvas);
  reader::FocusControl(part->control);
  return TRUE;
}

static AtkLayer PartLayer(AtkComponent*) { return ATK_LAYER_WIDGET; }

static void PartComponentInit(AtkComponentIface* iface) {
  iface->get_extents = PartExtents;
  iface->grab_focus = PartGrabFocus;
  iface->get_layer = PartLayer;
}

// ------------------------------------------------------------------ action
static gboolean ActionDo(AtkAction* action, gint index) { return index == 0 && reader::Click(RefOf(PartOf(action))); }
static gint ActionCount(AtkAction*) { return 1; }
static const gchar* ActionName(AtkAction*, gint index) { return index == 0 ? "click" : nullptr; }
static const gchar* ActionDescription(AtkAction* action, gint index) {
  if (index != 0) return nullptr;
  // Buttons and list items share one type; the item number tells them apart.
  return PartOf(action)->item >= 0 ? "Selects the item as a click does" : "Presses the button as a click does";
}

static void ActionInit(AtkActionIface* iface) {
  iface->do_action = ActionDo;
  iface->get_n_actions = ActionCount;
  iface->get_name = ActionName;
  iface->get_description = ActionDescription;
}

// ------------------------------------------------------------------ selection
// A single-selection list: selecting an item is clicking it; nothing can
// clear the selection, as no click does.
static int SelectedIndex(AtkSelection* selection) { return reader::SelectedItem(PartOf(selection)->control); }

static gboolean SelectionAdd(AtkSelection* selection, gint index) {
  // Child index and item number are the same in a list, so the index passes unchanged.
  return reader::PickItem(PartOf(selection)->control, index);
}

static gboolean SelectionRefuse(AtkSelection*) { return FALSE; }
static gboolean SelectionRemove(AtkSelection*, gint) { return FALSE; }
static gint SelectionCount(AtkSelection* selection) { return SelectedIndex(selection) >= 0 ? 1 : 0; }
// The check keeps a negative index from matching the negative answer that means no selection.
static gboolean SelectionHas(AtkSelection* selection, gint index) { return index >= 0 && SelectedIndex(selection) == index; }

static AtkObject* SelectionRef(AtkSelection* selection, gint index) {
  int selected = SelectedIndex(selection);
  // `index` counts among the selected items, not the children: with item 3 selected, index 0 gives
  // child 3 and index 3 gives null.
  if (index != 0 || selected < 0) return nullptr;
  // Goes through PartRefChild, so the caller gets its own reference, or null when the model has an
  // item that Sync has not made an object for yet.
  return atk_object_ref_accessible_child(ATK_OBJECT(selection), selected);
}

static void SelectionInit(AtkSelectionIface* iface) {
  iface->add_selection = SelectionAdd;
  iface->clear_selection = SelectionRefuse;
  iface->ref_selection = SelectionRef;
  iface->get_selection_count = SelectionCount;
  iface->is_child_selected = SelectionHas;
  iface->remove_selection = SelectionRemove;
  iface->select_all_selection = SelectionRefuse;
}

// ------------------------------------------------------------------ text
static gchar* TextSlice(const std::string& text, gint start, gint end) {
  // ATK's callers release text with g_free, so it must come from GLib's allocator.
  return g_strdup(reader::TextSlice(text, start, end).c_str());
}

static gchar* TextGet(AtkText* text, gint start, gint end) { return TextSlice(TextOf(text), start, end); }
// Characters, not bytes: one kana and a "b" are four bytes in UTF-8 but count as 2.
static gint TextCount(AtkText* text) { return (gint)g_utf8_strlen(TextOf(text).c_str(), -1); }
static gint TextCaret(AtkText*) { return -1; }

static gunichar TextCharacter(AtkText* text, gint offset) {
  std::string all = TextOf(text);
  // g_utf8_offset_to_pointer does not stop at the end of the string, so the range is checked
  // first.
  if (offset < 0 || offset >= (gint)g_utf8_strlen(all.c_str(), -1)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(all.c_str(), offset));
}

// The character at `offset`, or the line holding it.
static gchar* TextUnit(AtkText* text, bool character, gint offset, gint* start, gint* end) {
  // One copy serves both steps, so the bounds and the slice belong to the same text.
  std::string all = TextOf(text);
  reader::TextUnit(all, character, offset, start, end);
  return TextSlice(all, *start, *end);
}

static gchar* TextAt(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  // Any boundary but CHAR, words and sentences included, gets the whole line.
  return TextUnit(text, boundary == ATK_TEXT_BOUNDARY_CHAR, offset, start, end);
}

static gchar* TextStringAt(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
  return TextUnit(text, granularity == ATK_TEXT_GRANULARITY_CHAR, offset, start, end);
}

static gint TextSelections(AtkText*) { return 0; }

static void TextRange(AtkText* text, gint start, gint end, AtkCoordType coords, AtkTextRectangle* out) {
  out->x = out->y = out->width = out->height = 0;
  SonrelPart* part = PartOf(text);
  TopState* state = StateOf(part->top);
  reader::Rect rect;
  if (!state || !reader::CharRect(part->top, TextOf(text), start, end, &rect)) return;
  ToScreen(state->canvas, atk_object_get_parent(ATK_OBJECT(text)), coords, rect, &out->x, &out->y, &out->width,
           &out->height);
}

static void TextCharacterExtents(AtkText* text, gint offset, gint* x, gint* y, gint* width, gint* height,
                                 AtkCoordType coords) {
  AtkTextRectangle r;
  // The range's end is exclusive, so this covers one character.
  TextRange(text, offset, offset + 1, coords, &r);
  *x = r.x;
  *y = r.y;
  *width = r.width;
  *height = r.height;
}

static AtkAttributeSet* Language(AtkAttributeSet* set, bool japanese) {
  // Text that is not Japanese gets no language attribute, so from a null set the result stays
  // null, an empty set to ATK.
  if (!japanese) return set;
  AtkAttribute* language = g_new(AtkAttribute, 1);
  language->name = g_strdup(atk_text_attribute_get_name(ATK_TEXT_ATTR_LANGUAGE));
  language->value = g_strdup("ja");
  return g_slist_append(set, language);
}

// Runs of one language: the Japanese words apart from the ASCII ones.
static AtkAttributeSet* TextRunAttributes(AtkText* text, gint offset, gint* start, gint* end) {
  bool japanese = false;
  if (!reader::LanguageRun(TextOf(text), offset, start, end, &japanese)) return nullptr;
  return Language(nullptr, japanese);
}

static AtkAttributeSet* TextDefaultAttributes(AtkText*) { return nullptr; }

// Slots not set here stay null, and ATK's own wrappers check for that before they call.
static void TextInit(AtkTextIface* iface) {
  iface->get_text = TextGet;
  iface->get_character_count = TextCount;
  iface->get_caret_offset = TextCaret;
  iface->get_character_at_offset = TextCharacter;
  iface->get_text_at_offset = TextAt;
  iface->get_string_at_offset = TextStringAt;
  iface->get_n_selections = TextSelections;
  iface->get_character_extents = TextCharacterExtents;
  iface->get_range_extents = TextRange;
  iface->get_run_attributes = TextRunAttributes;
  iface->get_default_attributes = TextDefaultAttributes;
}
