// A list made and saved by the editor is what both players load: the same
// titles in the same order, and PLAY starts its first song.
#include <stdio.h>
#include <string.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/testhooks.h"
#include "platform/linux/plat_text.h"

#include "tests/support/editor_fixture.h"

namespace {

std::string Hex(const std::string& bytes) {
  std::string hex;
  char pair[3];
  for (unsigned char byte : bytes) {
    snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

// Runs a player lister on a list file; its items as hex lines, and its exit code.
// `arguments` replaces the list file when given (see player_lister.cpp).
std::vector<std::string> PlayerItems(const char* lister, const std::string& windowsList,
                                     int* exitCode, const std::string& arguments = std::string()) {
  std::string command =
      std::string("'") + lister + "' " + (arguments.empty() ? "'" + windowsList + "'" : arguments);
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == NULL) {
    *exitCode = -1;
    return lines;
  }
  char line[2048];
  while (fgets(line, sizeof line, pipe) != NULL) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    lines.push_back(text);
  }
  int status = pclose(pipe);
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return lines;
}

// A format 0 file of one short note: both engines take it.
std::string MidiBytes() {
  std::string track("\x00\xFF\x51\x03\x07\xA1\x20\x00\x90\x3C\x40\x83\x60\x80\x3C\x00\x00\xFF\x2F\x00", 20);
  std::string file("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0MTrk\x00\x00\x00", 21);
  file.push_back((char)track.size());
  return file + track;
}

TEST_F(EditorTest, ListSavedByTheEditorLoadsInBothPlayersWithTheSameTitles) {
  // \x83\x8A\x83\x58\x83\x67 is リスト
  const std::string japanese = "\x83\x8A\x83\x58\x83\x67.mid";
  mkdir((dir + "/first").c_str(), 0777);
  mkdir((dir + "/second").c_str(), 0777);
  WriteHostFile(dir + "/first/b.mid", MidiBytes());
  WriteHostFile(dir + "/first/a.mid", MidiBytes());
  WriteHostFile(dir + "/second/" + std::string("\xe3\x83\xaa\xe3\x82\xb9\xe3\x83\x88.mid"),
                MidiBytes());
  testhooks::QueueDialogFiles(windowsDir + "\\first", {"b.mid", "a.mid"});
  Press(ID_ADD);
  testhooks::QueueDialogFile(windowsDir + "\\second\\" + japanese);
  Press(ID_ADD);
  testhooks::QueueDialogFiles(windowsDir + "\\first", {"a.mid"});
  Press(ID_ADD);
  std::vector<std::string> shown = Items();
  ASSERT_EQ(shown, (std::vector<std::string>{"b.mid", "a.mid", japanese, "a.mid"}));
  Save(dir + "/made.snl");

  std::vector<std::string> items;
  for (const std::string& item : shown) items.push_back(Hex(item));
  struct Player {
    const char* lister;
    std::string played;  // the last line: what PLAY started
  };
  const Player players[] = {{PLAYER_LISTER_V2, "play " + Hex(Rows()[0])},
                            {PLAYER_LISTER_DM, "segments 1"}};
  for (const Player& player : players) {
    SCOPED_TRACE(player.lister);
    int exitCode = -1;
    std::vector<std::string> lines = PlayerItems(player.lister, windowsDir + "\\made.snl", &exitCode);
    EXPECT_EQ(exitCode, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), player.played);
    lines.pop_back();
    EXPECT_EQ(lines, items);
  }
}

// ---------------------------------------------------------------- names code page 932 cannot spell


// The names of the table, each with the alias the programs get (UTF-8 as
// the host has them; the aliases are ASCII but for ポップ).
struct Unspellable {
  const char* name;
  const char* alias;
};
const Unspellable kUnspellable[] = {
    {"F\xC3\xBCr Elise.mid", "FUR~K9ER.MID"},                                  // u umlaut
    {"caf\xC3\xA9.mid", "CAF~WZFE.MID"},                                         // e acute
    {"Clair de lune (Debussy) \xE2\x80\x93 1.mid", "CLA~MY2S.MID"},           // en dash
    {"\xEB\x85\xB8\xEB\x9E\x98.mid", "_~NJ4F.MID"},                           // Korean
    {"\xF0\x9F\x8E\xB5 song.mid", "SON~XVK7.MID"},                              // emoji
    {"\xE3\x83\x9D\xE3\x83\x83\xE3\x83\x97\xC3\xA9.mid", "\x83\x7C~RM77.MID"},  // ポップé
    {"caf\xC3\xA8.mid", "CAF~AS8P.MID"},  // e grave: the same stem, came later, its own alias
};

std::string ScriptPath(const std::string& hostPath) {
  std::string text = "Z:";
  for (char c : hostPath) text.push_back(c == '/' ? '\\' : c);
  return text;
}

TEST_F(EditorTest, NamesCodePage932CannotSpellPlayFromMidiOpenAndFromLists) {
  std::string songs = dir + "/songs";
  ASSERT_EQ(mkdir(songs.c_str(), 0777), 0);
  for (const Unspellable& song : kUnspellable) {
    if (std::string(song.alias) == "CAF~AS8P.MID")
      WriteHostFileAfter(songs, song.name, "caf\xC3\xA9.mid", MidiBytes());
    else
      WriteHostFile(songs + "/" + song.name, MidiBytes());
  }
  std::string windowsSongs = windowsDir + "\\songs";

  // MIDI OPEN in both players, answered by a script that names the file as
  // the host does: the player lists the alias, and PLAY opens the file.
  for (const Unspellable& song : kUnspellable) {
    SCOPED_TRACE(song.name);
    std::string script = dir + "/answer.txt";
    WriteHostFile(script, "file " + ScriptPath(songs + "/" + song.name) + "\n");
    std::string arguments = "midi -";
    std::string environment = "SONREL_DIALOG_ANSWERS='" + script + "' ";
    std::string path = windowsSongs + "\\" + song.alias;
    struct Player {
      const char* lister;
      std::string played;
    };
    const Player players[] = {{PLAYER_LISTER_V2, "play " + Hex(path) + " 0"}, {PLAYER_LISTER_DM, "segments 1"}};
    for (const Player& player : players) {
      SCOPED_TRACE(player.lister);
      int exitCode = -1;
      std::vector<std::string> lines =
          PlayerItems("env", "", &exitCode, environment + "'" + player.lister + "' " + arguments);
      EXPECT_EQ(exitCode, 0);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), player.played);
      lines.pop_back();
      EXPECT_EQ(lines, std::vector<std::string>{Hex(song.alias)});
    }
  }

  // ADD of them all at once from a script, OK: the list file holds the
  // aliases, and LIST OPEN in both players lists and plays them.
  std::string line = "files " + ScriptPath(songs);
  for (const Unspellable& song : kUnspellable) line += std::string("|") + song.name;
  std::string script = dir + "/add.txt";
  WriteHostFile(script, line + "\n");
  setenv("SONREL_DIALOG_ANSWERS", script.c_str(), 1);
  testhooks::ResetDialogs();  // the dialogs read the script again; the editor stays
  Press(ID_ADD);
  unsetenv("SONREL_DIALOG_ANSWERS");
  std::vector<std::string> titles, paths, items;
  for (const Unspellable& song : kUnspellable) {
    titles.push_back(song.alias);
    paths.push_back(windowsSongs + "\\" + song.alias);
    items.push_back(Hex(song.alias));
  }
  ASSERT_EQ(Items(), titles);
  Save(dir + "/made.snl");
  EXPECT_EQ(HostFileBytes(dir + "/made.snl"), ListBytes(paths));

  // The folder gains a name whose own alias is the first café's; it came
  // later, so the list still plays the same files.
  WriteHostFileAfter(songs, "caf\xC3\xA9 1676781.mid", "caf\xC3\xA8.mid", "not a song");
  const struct {
    const char* lister;
    std::string played;
  } players[] = {{PLAYER_LISTER_V2, "play " + Hex(paths[0])}, {PLAYER_LISTER_DM, "segments 1"}};
  for (const auto& player : players) {
    SCOPED_TRACE(player.lister);
    int exitCode = -1;
    std::vector<std::string> lines = PlayerItems(player.lister, windowsDir + "\\made.snl", &exitCode);
    EXPECT_EQ(exitCode, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), player.played);
    lines.pop_back();
    EXPECT_EQ(lines, items);
  }
  // The editor's own OPEN of the list shows the same titles.
  SendMessageA(listBox, LB_RESETCONTENT, 0, 0);
  memset(EditorTable, 0, sizeof EditorTable);
  testhooks::QueueDialogFile(windowsDir + "\\made.snl");
  Press(ID_OPEN);
  EXPECT_EQ(Items(), titles);
  EXPECT_TRUE(testhooks::MessageBoxesShown().empty());

  std::string alias;
  ASSERT_TRUE(plat_text::ShortNameInFolder(songs, "caf\xC3\xA9 1676781.mid", &alias));
  EXPECT_EQ(alias, plat_text::HashedShortName("caf\xC3\xA9 1676781.mid", 1));
  const struct {
    const char* name;
    const char* alias;
  } cafes[] = {{"caf\xC3\xA9.mid", "CAF~WZFE.MID"}, {"caf\xC3\xA8.mid", "CAF~AS8P.MID"}};
  for (const auto& cafe : cafes) {
    std::string host;
    ASSERT_TRUE(plat_text::WindowsPathToHost((windowsSongs + "\\" + cafe.alias).c_str(), &host));
    EXPECT_EQ(host, songs + "/" + cafe.name);
  }
}

// A format 0 file of one note of its own, so that each song can be told
// from the others by its bytes.
std::string MidiBytesOfNote(char note) {
  std::string bytes = MidiBytes();
  for (char& byte : bytes)
    if (byte == 0x3C) byte = note;
  return bytes;
}

// What a program of this process reads when it opens a path.
std::string OpenedBytes(const std::string& windowsPath) {
  HANDLE file = CreateFileA(windowsPath.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return "(none)";
  char bytes[256];
  DWORD got = 0;
  BOOL read = ReadFile(file, bytes, sizeof bytes, &got, NULL);
  CloseHandle(file);
  return read ? std::string(bytes, got) : "(none)";
}

TEST_F(EditorTest, AListSavedWithAliasesPlaysTheSameSongsAfterTheFolderChanges) {
  std::string songs = dir + "/songs";
  ASSERT_EQ(mkdir(songs.c_str(), 0777), 0);
  // Three of one stem, in this order of arrival; numbered by arrival they
  // were FURELI~1..3.
  const std::string names[] = {"F\xC3\xBCr Elise 1.mid", "F\xC3\xBCr Elise 2.mid", "F\xC3\xBCr Elise 3.mid"};
  const char notes[] = {0x3C, 0x3E, 0x40};
  WriteHostFile(songs + "/" + names[0], MidiBytesOfNote(notes[0]));
  for (int i = 1; i < 3; i++) WriteHostFileAfter(songs, names[i], names[i - 1], MidiBytesOfNote(notes[i]));

  // ADD them, the last first, and OK: the list holds their aliases.
  std::string script = dir + "/add.txt";
  WriteHostFile(script, "files " + ScriptPath(songs) + "|" + names[2] + "|" + names[0] + "|" + names[1] + "\n");
  setenv("SONREL_DIALOG_ANSWERS", script.c_str(), 1);
  testhooks::ResetDialogs();
  Press(ID_ADD);
  unsetenv("SONREL_DIALOG_ANSWERS");
  const int order[] = {2, 0, 1};
  std::vector<std::string> paths, titles, items;
  for (int i : order) {
    std::string alias = plat_text::HashedShortName(names[i], 0);
    paths.push_back(windowsDir + "\\songs\\" + alias);
    titles.push_back(alias);
    items.push_back(Hex(alias));
  }
  ASSERT_EQ(Items(), titles);
  Save(dir + "/made.snl");
  ASSERT_EQ(HostFileBytes(dir + "/made.snl"), ListBytes(paths));

  // The first leaves; one of the stem arrives that numbering would have
  // given the list's first song's number, and one whose own alias is that
  // song's. Neither is a song.
  ASSERT_EQ(unlink((songs + "/" + names[0]).c_str()), 0);
  WriteHostFileAfter(songs, "F\xC3\xBCr Elise 0.mid", names[2], "not a song");
  const std::string clash = "F\xC3\xBCr Elise 783416.mid";
  ASSERT_EQ(plat_text::HashedShortName(clash, 0), plat_text::HashedShortName(names[2], 0));
  WriteHostFileAfter(songs, clash, "F\xC3\xBCr Elise 0.mid", "not a song");

  // Both players list the same titles and PLAY opens the list's first song.
  const struct {
    const char* lister;
    std::string played;
  } players[] = {{PLAYER_LISTER_V2, "play " + Hex(paths[0]) + " 0"}, {PLAYER_LISTER_DM, "segments 1"}};
  for (const auto& player : players) {
    SCOPED_TRACE(player.lister);
    int exitCode = -1;
    std::vector<std::string> lines =
        PlayerItems(player.lister, "", &exitCode, "list '" + windowsDir + "\\made.snl'");
    EXPECT_EQ(exitCode, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), player.played);
    lines.pop_back();
    EXPECT_EQ(lines, std::vector<std::string>(items.begin(), items.end()));
  }
  // Each of the list's paths still opens its own song, and the one that left
  // opens nothing.
  for (size_t k = 0; k < paths.size(); k++) {
    SCOPED_TRACE(paths[k]);
    EXPECT_EQ(OpenedBytes(paths[k]), order[k] == 0 ? "(none)" : MidiBytesOfNote(notes[order[k]]));
  }
  // The editor's own OPEN of the list shows the same titles.
  SendMessageA(listBox, LB_RESETCONTENT, 0, 0);
  memset(EditorTable, 0, sizeof EditorTable);
  testhooks::QueueDialogFile(windowsDir + "\\made.snl");
  Press(ID_OPEN);
  EXPECT_EQ(Items(), titles);
  EXPECT_TRUE(testhooks::MessageBoxesShown().empty());
}

}  // namespace
