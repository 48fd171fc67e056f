// A list made and saved by the editor is what both players load: the same
// titles in the same order, and PLAY starts its first song.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "tests/list_editor/editor_fixture.h"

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
std::vector<std::string> PlayerItems(const char* lister, const std::string& windowsList,
                                     int* exitCode) {
  std::string command = std::string("'") + lister + "' '" + windowsList + "'";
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

}  // namespace
