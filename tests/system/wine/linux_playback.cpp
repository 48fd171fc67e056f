// The Wine playback table's case on the Linux build: sonrel_v2's shell on
// our MCI layer, headless and silent (real time), driven by the same
// command words as the Wine case, with every event our sequencer hands the
// synthesizer written to LOG in the format of the Wine recorder, so that
// the two can be compared event for event. Usage:
//   linux_playback LOG LIST_FILE MIDI_FILE WORD...
// (LIST_FILE and MIDI_FILE are Windows paths: LIST OPEN and MIDI OPEN
// take them.) Words: list, open, play, stop, loop, select:N, opens:N,
// ends:N, notes:N (wait until N of them came since the last play), quiet,
// shows-play (the player holds itself to be playing). Exit code 0, or 1
// when a word failed (said on standard error).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/plat_sound.h"
#include "platform/testhooks.h"
#include "player/player_shell.h"
#include "player/player_state.h"
#include "tests/support/player_shell_fixture.h"

namespace {

const int kWaitMs = 15000;  // against a hang, as the Wine case waits

std::string g_log;
// The counts at the last PLAY: waits count from there.
int g_opensAtPlay = 0, g_endsAtPlay = 0, g_notesAtPlay = 0;

// How many lines of the log are of a kind.
int Count(const std::string& kind) {
  std::ifstream in(g_log);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string time, what, status, key, velocity;
    words >> time >> what >> status >> key >> velocity;
    if (kind == "opens" && what == "open") count++;
    if (kind == "ends" && what == "close") count++;
    if (kind == "notes" && what == "short" && status.size() == 2 && status[0] == '9' && velocity != "00")
      count++;
  }
  return count;
}

bool Run(const std::string& word, const char* listFile, const char* midiFile) {
  size_t colon = word.find(':');
  std::string name = word.substr(0, colon);
  int number = colon == std::string::npos ? 0 : atoi(word.c_str() + colon + 1);
  if (word == "list") {
    testhooks::QueueDialogFile(listFile);
    PressCommand(ID_LIST_OPEN);
  } else if (word == "open") {
    testhooks::QueueDialogFile(midiFile);
    PressCommand(ID_MIDI_OPEN);
  } else if (word == "play") {
    g_opensAtPlay = Count("opens");
    g_endsAtPlay = Count("ends");
    g_notesAtPlay = Count("notes");
    PressCommand(ID_PLAY);
  } else if (word == "stop") {
    PressCommand(ID_STOP);
  } else if (word == "loop") {
    PressCommand(ID_LOOP);
  } else if (name == "select") {
    // As a click on the item: the selection and the caret move.
    SendMessageA(listBox, LB_SETCURSEL, (WPARAM)number, 0);
  } else if (name == "opens" || name == "ends" || name == "notes") {
    int base = name == "opens" ? g_opensAtPlay : name == "ends" ? g_endsAtPlay : g_notesAtPlay;
    if (!PumpInSlices([&] { return Count(name) - base >= number; }, kWaitMs)) {
      fprintf(stderr, "   linux: the log never held %d %s\n", number, name.c_str());
      return false;
    }
  } else if (word == "quiet") {
    PumpInSlices([] { return false; }, 1500);
  } else if (word == "shows-play") {
    if (!playing) {
      fprintf(stderr, "   linux: the player does not show PLAY\n");
      return false;
    }
  } else {
    fprintf(stderr, "linux_playback: unknown word '%s'\n", word.c_str());
    return false;
  }
  testhooks::PumpMessages(0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: linux_playback LOG LIST_FILE MIDI_FILE WORD...\n");
    return 2;
  }
  setenv("SONREL_HEADLESS", "1", 0);
  setenv("SONREL_AUDIO", "none", 0);
  g_log = argv[1];
  remove(g_log.c_str());
  testhooks::ResetAll();
  testhooks::LogSentEvents(g_log);
  if (!OpenPlayerWindow(NULL, kV2Shell.variant)) {
    fprintf(stderr, "linux_playback: no player window\n");
    return 1;
  }
  testhooks::PumpMessages(0);
  int result = 0;
  for (int i = 4; i < argc; i++) {
    if (!Run(argv[i], argv[2], argv[3])) {
      result = 1;
      break;
    }
  }
  testhooks::LogSentEvents("");
  kV2Shell.variant->engine.Shutdown();
  testhooks::PumpMessages(0);
  plat_sound::CloseOutput();
  return result;
}
