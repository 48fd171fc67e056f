// Songs played through the MCI device and the DirectMusic performance,
// rendered into a WAV file: there is sound, for about the song's length.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "platform/linux/plat_sound.h"
#include "platform/linux/plat_text.h"
#include "platform/testhooks.h"
#include "tests/platform/linux/media/media_test_support.h"
#include "tests/platform/linux/sound/render_clock.h"

using namespace media_test;

namespace {

const int kSongMilliseconds = 800;

// Each test renders into its own file: the output is reopened with it.
std::string StartWavOutput() {
  // Closed before the variable changes, so that the next open takes up the new path. The setenv
  // below has to overwrite, since the support code may already have set the variable to none.
  plat_sound::CloseOutput();
  std::string wav = ScratchDir() + "/out.wav";
  setenv("SONREL_AUDIO", ("wav:" + wav).c_str(), 1);
  return wav;
}

// For the 800 ms song the sounding part must lie between 0.7 and 1.4 s. A failed ASSERT leaves
// this helper at once, so the levels of an unreadable file are not judged.
void ExpectSongLength(const WavSound& sound) {
  ASSERT_TRUE(sound.read);
  EXPECT_GT(sound.peakLevel, 0.01);
  // The held note plus its short release, but never the whole silent file.
  EXPECT_GT(sound.soundSeconds, kSongMilliseconds / 1000.0 - 0.1);
  EXPECT_LT(sound.soundSeconds, kSongMilliseconds / 1000.0 + 0.6);
  EXPECT_GE(sound.totalSeconds, sound.soundSeconds);
}

TEST(MediaWav, SongThroughMciSoundsForItsLength) {
  testhooks::ResetAll();
  std::string wav = StartWavOutput();
  std::string path = WriteScratchFile("mci.mid", SongOf(kSongMilliseconds));
  HWND window = NotifyWindow();
  MCI_OPEN_PARMSA open = {};
  open.lpstrDeviceType = "sequencer";
  open.lpstrElementName = path.c_str();
  ASSERT_EQ(mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_WAIT,
                            (DWORD_PTR)&open),
            0u);
  MCI_PLAY_PARMS play = {};
  play.dwCallback = (DWORD_PTR)window;
  // The play parameters are zeroed, so MCI_FROM starts the song at position 0.
  ASSERT_EQ(mciSendCommandA(open.wDeviceID, MCI_PLAY, MCI_NOTIFY | MCI_FROM, (DWORD_PTR)&play), 0u);
  ASSERT_TRUE(WaitForNotifications(1));
  EXPECT_EQ(Notifications()[0].code, (WPARAM)MCI_NOTIFY_SUCCESSFUL);
  EXPECT_TRUE(PumpWhileRendering(0.5));  // the release tail
  mciSendCommandA(open.wDeviceID, MCI_CLOSE, MCI_WAIT, 0);
  DestroyWindow(window);
  // The output is closed before the analysis, so that the file is no longer being written when it
  // is read.
  plat_sound::CloseOutput();
  ExpectSongLength(AnalyseWav(wav));
}

// Holds the objects of one DirectMusic playback, used in the order Start, PlayToEnd, Finish. The
// null initial values let Finish tell which objects exist when Start stopped halfway.
struct DirectMusicRun {
  IDirectSound* directSound = nullptr;
  IDirectMusicPerformance* performance = nullptr;
  IDirectMusicLoader* loader = nullptr;
  HANDLE event = nullptr;

  void Start(HWND window) {
    ASSERT_EQ(DirectSoundCreate(nullptr, &directSound, nullptr), DS_OK);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(CoCreateInstance(kClsidPerformance, nullptr, 3, kIidPerformance2,
                               (void**)&performance),
              S_OK);
    ASSERT_EQ(performance->Init(nullptr, directSound, window), S_OK);
    ASSERT_EQ(performance->AddPort(nullptr), S_OK);
    ASSERT_EQ(CoCreateInstance(kClsidLoader, nullptr, 3, kIidLoader, (void**)&loader), S_OK);
    ASSERT_EQ(performance->AddNotificationType(kGuidNotificationSegment), S_OK);
    event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_EQ(performance->SetNotificationHandle(event, 0), S_OK);
  }
  // Plays `image` to its end and its release tail; false when the end
  // never came or the renderer stopped.
  bool PlayToEnd(const Bytes& image, LONG volume) {
    DMUS_OBJECTDESC descriptor;
    memset(&descriptor, 0, sizeof descriptor);
    descriptor.dwSize = 848;
    descriptor.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_MEMORY;
    descriptor.guidClass = kClsidSegment;
    descriptor.llMemLength = (LONGLONG)image.size();
    // The descriptor points into the caller's bytes, so the image has to outlive the load. A
    // temporary passed as the argument does, as it lives until the call has returned.
    descriptor.pbMemData = const_cast<uint8_t*>(image.data());
    IDirectMusicSegment* segment = nullptr;
    if (loader->GetObject(&descriptor, kIidSegment2, (void**)&segment) != S_OK) return false;
    // The segment is marked as a Standard MIDI File before the download, because that setting
    // decides which instruments the download picks; both come before PlaySegment.
    segment->SetParam(kGuidStandardMidiFile, 0xFFFFFFFF, 0, 0, performance);
    segment->SetParam(kGuidDownload, 0xFFFFFFFF, 0, 0, performance);
    performance->SetGlobalParam(kGuidPerfMasterVolume, &volume, sizeof volume);
    IDirectMusicSegmentState* state = nullptr;
    performance->PlaySegment(segment, DMUS_SEGF_MEASURE, 0, &state);
    bool ended = false;
    DWORD start = GetTickCount();
    // The unsigned subtraction keeps the 10 s limit right even when the tick count wraps to 0
    // during the song.
    while (!ended && GetTickCount() - start < 10000) {
      WaitForSingleObject(event, 100);
      DMUS_NOTIFICATION_PMSG* message = nullptr;
      // The event resets itself after one successful wait, and one signal can stand for several
      // messages, so the queue is emptied each round, after a timed-out wait too.
      while (performance->GetNotificationPMsg(&message) == S_OK) {
        if (message->dwNotificationOption == DMUS_NOTIFICATION_SEGEND) ended = true;
        performance->FreePMsg((DMUS_PMSG*)message);
      }
    }
    bool tail = render_clock::WaitRendered(0.5);  // the release tail
    segment->SetParam(kGuidUnload, 0xFFFFFFFF, 0, 0, performance);
    if (state) state->Release();
    segment->Release();
    return ended && tail;
  }
  void Finish() {
    if (performance) {
      performance->Stop(nullptr, nullptr, 0, 0);
      // The performance lets go of the event here, before CloseHandle below, so that it cannot
      // signal a closed handle.
      performance->SetNotificationHandle(nullptr, 0);
      performance->CloseDown();
      performance->Release();
    }
    if (event) CloseHandle(event);
    if (loader) loader->Release();
    CoUninitialize();
    if (directSound) directSound->Release();
  }
};

TEST(MediaWav, SongThroughDirectMusicSoundsForItsLength) {
  testhooks::ResetAll();
  std::string wav = StartWavOutput();
  HWND window = NotifyWindow();
  DirectMusicRun run;
  run.Start(window);
  EXPECT_TRUE(run.PlayToEnd(SongOf(kSongMilliseconds, 1), 0));
  run.Finish();
  DestroyWindow(window);
  plat_sound::CloseOutput();
  ExpectSongLength(AnalyseWav(wav));
}

TEST(MediaWav, MasterVolumeReachesTheSound) {
  // The same song at unity and 20 dB down: a tenth of the level.
  double levels[2] = {0, 0};
  // DirectMusic volumes are hundredths of a decibel: -2000 is -20 dB, and 10 to the power of
  // -20/20 is an amplitude factor of 0.1.
  const LONG volumes[2] = {0, -2000};
  for (int i = 0; i < 2; i++) {
    testhooks::ResetAll();
    std::string wav = StartWavOutput();
    wav += "";
    HWND window = NotifyWindow();
    DirectMusicRun run;
    run.Start(window);
    EXPECT_TRUE(run.PlayToEnd(SongOf(400), volumes[i]));
    run.Finish();
    DestroyWindow(window);
    plat_sound::CloseOutput();
    WavSound sound = AnalyseWav(wav);
    ASSERT_TRUE(sound.read);
    levels[i] = sound.peakLevel;
    // The next round writes a file of its own.
    rename(wav.c_str(), (wav + "." + std::to_string(i)).c_str());
  }
  // Stops the test before a division by a silent first round. Peaks of 0.2 and 0.02 would give a
  // ratio of 0.1, inside the bounds below; a volume that had no effect would give about 1.
  ASSERT_GT(levels[0], 0.01);
  double ratio = levels[1] / levels[0];
  EXPECT_GT(ratio, 0.07);
  EXPECT_LT(ratio, 0.14);
}

}  // namespace
