// The real file dialog: a GtkFileChooserDialog run inside the window
// thread's modal loop (never gtk_dialog_run, so the owner's messages keep
// flowing), with our own checks and our own overwrite question.
#include <gtk/gtk.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/comdlg/comdlg_internal.h"
#include "platform/linux/plat_text.h"
#include "platform/linux/plat_ui.h"
#include "platform/linux/win32/user.h"

namespace comdlg {
namespace {

// The folder of the last accepted choice, where the next dialog opens, as
// the system's dialogs do within a process.
std::string g_lastFolder;

struct Reply {
  bool responded;
  int response;
};

void OnResponse(GtkDialog*, gint response, gpointer data) {
  Reply* reply = static_cast<Reply*>(data);
  reply->responded = true;
  reply->response = response;
}

// Escape and the close box reach us as the response; the window itself must
// stay alive until we destroy it, as the default handler would destroy it.
gboolean KeepOnDelete(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

// The program may not return to its loop for a while after the dialog (it
// reads a file, say): the closed dialog must leave the screen at once.
void FlushDisplay() {
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr) gdk_display_flush(display);
}

std::string Utf8(const std::string& cp932) { return plat_text::Cp932ToUtf8(cp932.c_str()); }

// A word of GTK's own translations (its gettext domain, the stock labels),
// so that the title and buttons follow the locale as the rest of the
// chooser does.
const char* GtkWord(const char* english) { return g_dpgettext2("gtk30", "Stock label", english); }

// A button's label as a title: without its mnemonic, whether that is an
// underscore in the word ("Save _As") or a letter after it ("開く(_O)").
std::string WithoutMnemonic(const std::string& label) {
  std::string plain;
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '(' && i + 3 < label.size() && label[i + 1] == '_' && label[i + 3] == ')') {
      i += 3;
      continue;
    }
    if (label[i] == '_') {
      if (i + 1 < label.size() && label[i + 1] == '_') plain += label[++i];
      continue;
    }
    plain += label[i];
  }
  size_t end = plain.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : plain.substr(0, end + 1);
}

// A message box over the chooser, modal within it; returns the GTK response.
int ShowMessage(GtkWidget* chooser, HWND owner, GtkMessageType type, GtkButtonsType buttons,
                const std::string& title, const std::string& text) {
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(chooser), GTK_DIALOG_MODAL, type, buttons,
                                          "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  Reply reply = {false, GTK_RESPONSE_NONE};
  g_signal_connect(box, "response", G_CALLBACK(OnResponse), &reply);
  g_signal_connect(box, "delete-event", G_CALLBACK(KeepOnDelete), nullptr);
  gtk_widget_show(box);
  plat_ui::RunModalLoop(owner, [&]() { return reply.responded; });
  g_signal_handlers_disconnect_by_data(box, &reply);
  gtk_widget_destroy(box);
  FlushDisplay();
  return reply.response;
}

gboolean MatchFilter(const GtkFileFilterInfo* info, gpointer data) {
  const std::string* patterns = static_cast<const std::string*>(data);
  if (info->display_name == nullptr) return FALSE;
  return MatchesPatternList(*patterns, info->display_name) ? TRUE : FALSE;
}

GtkFileFilter* MakeFilter(const std::string& label, const std::string& patterns) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, label.c_str());
  gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, MatchFilter, new std::string(patterns),
                             [](gpointer data) { delete static_cast<std::string*>(data); });
  return filter;
}

bool SamePatterns(const std::string& a, const std::string& b) {
  return g_ascii_strcasecmp(a.c_str(), b.c_str()) == 0;
}

void SetUpFilters(GtkFileChooser* chooser, const OPENFILENAMEA* ofn, const std::string& initialText,
                  std::vector<GtkFileFilter*>* offered) {
  std::vector<FilterPair> pairs;
  std::string raw;
  ReadFilters(ofn->lpstrFilter, &pairs, &raw);
  for (const FilterPair& pair : pairs) {
    GtkFileFilter* filter = MakeFilter(Utf8(pair.label), Utf8(pair.pattern));
    offered->push_back(filter);
  }
  size_t index = ofn->nFilterIndex >= 1 && ofn->nFilterIndex <= offered->size() ? ofn->nFilterIndex - 1 : 0;
  GtkFileFilter* current = offered->empty() ? nullptr : (*offered)[index];
  // A pattern in the name field is a view of its own, unless it is the
  // chosen filter's pattern already.
  if (IsWildcardText(initialText) && (current == nullptr || !SamePatterns(initialText, pairs[index].pattern))) {
    std::string view = Utf8(initialText);
    GtkFileFilter* own = MakeFilter(view, view);
    gtk_file_chooser_add_filter(chooser, own);
    current = own;
  }
  for (GtkFileFilter* filter : *offered) gtk_file_chooser_add_filter(chooser, filter);
  if (current != nullptr) gtk_file_chooser_set_filter(chooser, current);
}

void SetUpStart(GtkFileChooser* chooser, bool save, const OPENFILENAMEA* ofn, const std::string& initialText) {
  std::string folder;
  std::string host;
  if (ofn->lpstrInitialDir != nullptr && ofn->lpstrInitialDir[0] != '\0' &&
      plat_text::WindowsPathToHost(ofn->lpstrInitialDir, &host) && HostIsDirectory(host)) {
    folder = host;
  } else if (!g_lastFolder.empty() && HostIsDirectory(g_lastFolder)) {
    folder = g_lastFolder;
  } else {
    char* here = g_get_current_dir();
    folder = here;
    g_free(here);
  }
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());

  if (initialText.empty() || IsWildcardText(initialText)) return;
  if (!plat_text::WindowsPathToHost(initialText.c_str(), &host)) return;
  std::string directory;
  std::string name = host;
  size_t slash = host.rfind('/');
  if (slash != std::string::npos) {
    directory = slash == 0 ? "/" : host.substr(0, slash);
    name = host.substr(slash + 1);
  }
  if (!directory.empty() && HostIsDirectory(directory)) {
    gtk_file_chooser_set_current_folder(chooser, directory.c_str());
  }
  if (save) {
    gtk_file_chooser_set_current_name(chooser, name.c_str());
  } else if (HostExists(host)) {
    gtk_file_chooser_select_filename(chooser, host.c_str());
  }
}

std::vector<std::string> ChosenHostPaths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* list = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = list; item != nullptr; item = item->next) {
    paths.push_back(static_cast<const char*>(item->data));
    g_free(item->data);
  }
  g_slist_free(list);
  return paths;
}

// Judges what the user chose. Returns the message to show, or an empty
// string with *selection filled when the choice is accepted as it is.
std::string Judge(const OPENFILENAMEA* ofn, bool save, const std::vector<std::string>& hostPaths,
                  Selection* selection, std::string* overwriteHost, std::string* firstHost) {
  selection->directory.clear();
  selection->names.clear();
  overwriteHost->clear();
  firstHost->clear();
  for (size_t i = 0; i < hostPaths.size(); ++i) {
    std::string windowsPath;
    if (!plat_text::HostPathToWindows(hostPaths[i], &windowsPath)) return CodePageRefusal(hostPaths[i]);
    Checked checked;
    std::string refusal = CheckChosenFile(ofn, save, windowsPath, &checked);
    if (!refusal.empty()) return refusal;
    std::string directory, name;
    if (!SplitPath(checked.windowsPath, &directory, &name)) return "Type a file name.";
    if (i == 0) {
      *firstHost = checked.hostPath;
      selection->directory = directory;
    } else if (directory != selection->directory) {
      return "Choose files from one folder.";
    }
    selection->names.push_back(name);
    if (save && (ofn->Flags & OFN_OVERWRITEPROMPT) != 0 && HostExists(checked.hostPath)) {
      *overwriteHost = checked.hostPath;
    }
  }
  return std::string();
}

// GTK's chooser keeps the name as typed in the recent files when it is
// accepted; a save the default extension completed is kept by the name
// actually saved ("mylist.snl", not "mylist"), unless the typed name is a
// file of its own.
void KeepSavedNameInRecent(const std::string& typedHost, const std::string& savedHost) {
  if (savedHost.empty() || typedHost == savedHost) return;
  GtkRecentManager* recent = gtk_recent_manager_get_default();
  if (!recent) return;
  gchar* typedUri = g_filename_to_uri(typedHost.c_str(), nullptr, nullptr);
  if (typedUri && !HostExists(typedHost)) gtk_recent_manager_remove_item(recent, typedUri, nullptr);
  g_free(typedUri);
  gchar* savedUri = g_filename_to_uri(savedHost.c_str(), nullptr, nullptr);
  // Added as it is, at once (add_item would first look the file up, and
  // the program writes it only after the dialog returns).
  gchar* type = g_content_type_guess(savedHost.c_str(), nullptr, 0, nullptr);
  gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
  const char* program = g_get_prgname() ? g_get_prgname() : "sonrel";
  std::string exec = std::string(program) + " %u";
  GtkRecentData data = {};
  data.mime_type = mime ? mime : const_cast<gchar*>("application/octet-stream");
  data.app_name = const_cast<gchar*>(g_get_application_name() ? g_get_application_name() : program);
  data.app_exec = const_cast<gchar*>(exec.c_str());
  if (savedUri) gtk_recent_manager_add_full(recent, savedUri, &data);
  g_free(mime);
  g_free(type);
  g_free(savedUri);
}

}  // namespace

void RunChooser(const ChooserRequest& request, ChooserOutcome* outcome) {
  const OPENFILENAMEA* ofn = request.ofn;
  outcome->accepted = false;
  outcome->selection = Selection();
  outcome->filterIndex = 0;

  GtkWindow* parent = static_cast<GtkWindow*>(plat_ui::DisplayToplevel(request.owner));
  // A title the program gave is its own; the default one is GTK's word.
  const bool ownTitle = ofn->lpstrTitle != nullptr && ofn->lpstrTitle[0] != '\0';
  const std::string title = ownTitle ? request.title : WithoutMnemonic(GtkWord(request.save ? "Save _As" : "_Open"));
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), parent, request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      GtkWord("_Cancel"), GTK_RESPONSE_CANCEL, GtkWord(request.save ? "_Save" : "_Open"), GTK_RESPONSE_ACCEPT,
      nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(dialog), 760, 520);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // Our own question covers the name the default extension makes as well.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  gtk_file_chooser_set_select_multiple(chooser, !request.save && (ofn->Flags & OFN_ALLOWMULTISELECT) != 0);

  std::string initialText;
  for (DWORD i = 0; i < ofn->nMaxFile && ofn->lpstrFile[i] != '\0'; ++i) initialText += ofn->lpstrFile[i];
  std::vector<GtkFileFilter*> offered;
  SetUpFilters(chooser, ofn, initialText, &offered);
  SetUpStart(chooser, request.save, ofn, initialText);

  Reply reply = {false, GTK_RESPONSE_NONE};
  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), &reply);
  g_signal_connect(dialog, "delete-event", G_CALLBACK(KeepOnDelete), nullptr);
  gtk_widget_show(dialog);
  bool interludeDone = false;
  while (true) {
    reply.responded = false;
    plat_ui::RunModalLoop(request.owner, [&]() {
      if (!interludeDone) {
        interludeDone = true;
        if (request.interlude) request.interlude();
        plat_ui::WakeWindowThread();
      }
      return reply.responded;
    });
    if (reply.response != GTK_RESPONSE_ACCEPT) break;
    std::vector<std::string> hostPaths = ChosenHostPaths(chooser);
    if (hostPaths.empty()) continue;
    Selection selection;
    std::string overwriteHost, chosenHost;
    std::string refusal = Judge(ofn, request.save, hostPaths, &selection, &overwriteHost, &chosenHost);
    if (!refusal.empty()) {
      ShowMessage(dialog, request.owner, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, title, refusal);
      continue;
    }
    if (!overwriteHost.empty()) {
      std::string question = Utf8(OverwriteQuestion(selection.names[0]));
      int answer = ShowMessage(dialog, request.owner, GTK_MESSAGE_WARNING, GTK_BUTTONS_YES_NO,
                               kOverwriteCaption, question);
      if (answer != GTK_RESPONSE_YES) continue;
    }
    outcome->accepted = true;
    outcome->selection = selection;
    if (request.save) KeepSavedNameInRecent(hostPaths[0], chosenHost);
    GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
    for (size_t i = 0; i < offered.size(); ++i) {
      if (offered[i] == current) outcome->filterIndex = static_cast<DWORD>(i + 1);
    }
    size_t slash = hostPaths[0].rfind('/');
    g_lastFolder = slash == 0 ? "/" : hostPaths[0].substr(0, slash);
    break;
  }
  g_signal_handlers_disconnect_by_data(dialog, &reply);
  gtk_widget_destroy(dialog);
  FlushDisplay();
}

}  // namespace comdlg
