// With no sound output (here: no soundfont), the devices refuse to open
// cleanly instead of pretending to play.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/testhooks.h"
#include "tests/platform/linux/media/media_test_support.h"

using namespace media_test;

namespace {

// Set before anything opens the output; this executable never has one.
const int kNoSoundfont = setenv("SONREL_SOUNDFONT", "/nonexistent/none.sf2", 1);

TEST(MediaWithoutOutput, DirectSoundCreateFailsWithNoDriver) {
  ASSERT_EQ(kNoSoundfont, 0);
  testhooks::ResetAll();
  IDirectSound* directSound = (IDirectSound*)&directSound;  // must be cleared
  EXPECT_EQ(DirectSoundCreate(nullptr, &directSound, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(directSound, nullptr);
}

TEST(MediaWithoutOutput, SequencerOpenFailsAndLeavesNoDevice) {
  testhooks::ResetAll();
  std::string path = WriteScratchFile("song.mid", SongOf(200));
  MCI_OPEN_PARMSA parms = {};
  parms.lpstrDeviceType = "sequencer";
  parms.lpstrElementName = path.c_str();
  MCIERROR result = mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_WAIT,
                                    (DWORD_PTR)&parms);
  EXPECT_TRUE(result == MCIERR_SEQ_NOMIDIPRESENT || result == MCIERR_HARDWARE) << result;
  EXPECT_EQ(parms.wDeviceID, 0u);
  // A file problem is still told apart from the missing output.
  parms.lpstrElementName = "Z:\\nonexistent\\song.mid";
  EXPECT_EQ(mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_WAIT,
                            (DWORD_PTR)&parms),
            (MCIERROR)MCIERR_FILE_NOT_FOUND);
}

}  // namespace
