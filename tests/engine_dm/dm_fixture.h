// What the DirectMusic engine's tests share: a probe window that counts the
// song-end messages it receives, fixtures (MIDI files) written into a
// scratch directory of the test's own, and the engine started on the probe
// window and always shut down afterwards.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine_dm/dm_engine.h"
#include "engine_dm/dm_internal.h"
#include "engine_dm/dm_slots.h"
#include "platform/testhooks.h"
#include "tests/support/fixture_midi.h"
#include "tests/support/scratch_files.h"
#include "tests/support/windows_path.h"

// A playable Standard MIDI File of exactly `size` bytes (at least 20 000),
// made long by a text event in its track.
std::string MidiBytesOfSize(size_t size);

// The probe window (made once per process) and the WM_SEGMENT_END messages
// it has received.
HWND ProbeWindow();
extern int segmentEndsReceived;

// Dispatches this thread's messages until `done()` holds or `ms` have
// passed; returns done().
bool WaitFor(const std::function<bool()>& done, int ms = 10000);

// Shuts the engine down and closes the layer's sound output.
void EndEngineTest();

class EngineDmTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Start on the probe window; the test fails unless it returns 0.
  void StartEngine();
  // Writes a file into the scratch directory; its Windows path.
  std::string MakeFile(const std::string& name, const std::string& bytes);
  // The offset of every loader image so far, relative to slot's block.
  std::vector<long> ImageOffsets(int slot);

  std::string dir;
};
