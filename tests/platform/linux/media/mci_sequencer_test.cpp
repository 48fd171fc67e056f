// The MCI sequencer device as sonrel_v2 drives it: open, play from 0 with
// notification, stop, close, and what each end of a play reports.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <unistd.h>

#include "platform/linux/plat_sound.h"
#include "platform/linux/plat_text.h"
#include "platform/testhooks.h"
#include "smf_writer/smf_writer.h"
#include "tests/platform/linux/media/media_test_support.h"
#include "tests/platform/linux/sound/hostile_songs.h"
#include "tests/support/non_files.h"

using namespace media_test;

namespace {

// The logging test compares the sent flags with the literal 0x2202, so any change here shows up
// there. MCI_OPEN_TYPE and MCI_OPEN_ELEMENT mark the type and name fields of the block as filled
// in.
const DWORD_PTR kOpenFlags = MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_WAIT;
// Without MCI_WAIT the play returns while the song is still sounding, and its end arrives later as
// a notification to the window.
const DWORD_PTR kPlayFlags = MCI_NOTIFY | MCI_FROM;

// Tests count notifications and read the command log from index 0, so state left over from another
// test would shift both; hence the reset on either side of each test.
class MciSequencer : public testing::Test {
 protected:
  void SetUp() override {
    testhooks::ResetAll();
    window_ = NotifyWindow();
  }
  void TearDown() override {
    DestroyWindow(window_);
    testhooks::ResetAll();
  }

  // Writes the block's device id to *id whether or not the open succeeds. The field starts at 77,
  // so a test that finds 0 after a failed open knows the command cleared it, which a zeroed block
  // could not show.
  MCIERROR Open(const std::string& path, MCIDEVICEID* id, const char* type = "sequencer") {
    MCI_OPEN_PARMSA parms = {};
    parms.wDeviceID = 77;  // must be overwritten
    parms.lpstrDeviceType = type;
    parms.lpstrElementName = path.c_str();
    MCIERROR result = mciSendCommandA(0, MCI_OPEN, kOpenFlags, (DWORD_PTR)&parms);
    *id = parms.wDeviceID;
    return result;
  }
  // The parameter block is a local and is gone when this returns, although the song plays on; the
  // device has to take the window from it during the call.
  MCIERROR Play(MCIDEVICEID id) {
    MCI_PLAY_PARMS parms = {};
    parms.dwCallback = (DWORD_PTR)window_;
    parms.dwFrom = 0;
    return mciSendCommandA(id, MCI_PLAY, kPlayFlags, (DWORD_PTR)&parms);
  }
  // Passes no parameter block, so it suits only messages that need none, such as MCI_STOP and
  // MCI_CLOSE.
  MCIERROR Send(MCIDEVICEID id, UINT message) { return mciSendCommandA(id, message, MCI_WAIT, 0); }

  HWND window_ = nullptr;
};

TEST_F(MciSequencer, PlayRunsToItsEndAndReportsSuccessOnce) {
  std::string path = WriteScratchFile("short.mid", SongOf(300));
  MCIDEVICEID id = 0;
  ASSERT_EQ(Open(path, &id), 0u);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(Play(id), 0u);  // returns at once, before the song ends
  EXPECT_TRUE(Notifications().empty());
  ASSERT_TRUE(WaitForNotifications(1));
  // Keeps rendering past the end of the song, so that a repeated report would arrive before the
  // count is taken.
  EXPECT_TRUE(PumpWhileRendering(0.5));
  ASSERT_EQ(Notifications().size(), 1u);
  EXPECT_EQ(Notifications()[0].code, (WPARAM)MCI_NOTIFY_SUCCESSFUL);
  EXPECT_EQ(Notifications()[0].device, (LPARAM)id);
  EXPECT_EQ(Send(id, MCI_STOP), 0u);
  EXPECT_EQ(Send(id, MCI_CLOSE), 0u);
  EXPECT_TRUE(PumpWhileRendering(0.1));
  EXPECT_EQ(Notifications().size(), 1u);  // an ended play has nothing left to abort
}

// One way to cut a play short. The code is that of the first notification; the count is the total
// after the test's own stop and the further pumping.
struct Interruption {
  const char* name;
  // Takes the base fixture because the derived one is not declared yet; the actions cast back down
  // to reach the members it makes public.
  std::function<void(MciSequencer*, MCIDEVICEID)> act;
  WPARAM code;
  size_t notifications;  // a superseding play is ended by the stop that follows
};

// Play and Send are protected in the fixture. The using declarations open them to the lambdas
// below, which are not members of any fixture.
class MciInterruption : public MciSequencer, public testing::WithParamInterface<Interruption> {
 public:
  using MciSequencer::Play;
  using MciSequencer::Send;
};

// Starts a song, interrupts it at once and checks the first report, then stops whatever still
// plays and pumps long enough for a late or doubled report to show.
TEST_P(MciInterruption, EndedPlayIsReportedOnceAndNeverAsSuccess) {
  // The song would end by itself within the pumping below: its stale end
  // must not show up as a success.
  std::string path = WriteScratchFile("song.mid", SongOf(400));
  MCIDEVICEID id = 0;
  ASSERT_EQ(Open(path, &id), 0u);
  ASSERT_EQ(Play(id), 0u);
  GetParam().act(this, id);
  ASSERT_TRUE(WaitForNotifications(1));
  EXPECT_EQ(Notifications()[0].code, GetParam().code);
  EXPECT_EQ(Notifications()[0].device, (LPARAM)id);
  // The result goes unchecked because in the Closed case the device is already gone and the stop
  // is refused.
  Send(id, MCI_STOP);  // ends a superseding play, if there is one
  EXPECT_TRUE(PumpWhileRendering(0.9));
  ASSERT_EQ(Notifications().size(), GetParam().notifications);
  // Only a superseding play gives two reports: MCI_NOTIFY_SUPERSEDED for the first play, then
  // MCI_NOTIFY_ABORTED for the second when the stop above ends it.
  if (GetParam().notifications == 2) {
    EXPECT_EQ(Notifications()[1].code, (WPARAM)MCI_NOTIFY_ABORTED);
  }
  Send(id, MCI_CLOSE);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, MciInterruption,
    testing::Values(
        Interruption{"SupersededByNewPlay",
                     [](MciSequencer* t, MCIDEVICEID id) {
                       // The cast holds because the action is called only from the MciInterruption
                       // test, which passes itself.
                       EXPECT_EQ(static_cast<MciInterruption*>(t)->Play(id), 0u);
                     },
                     MCI_NOTIFY_SUPERSEDED, 2},
        Interruption{"Stopped",
                     [](MciSequencer* t, MCIDEVICEID id) {
                       EXPECT_EQ(static_cast<MciInterruption*>(t)->Send(id, MCI_STOP), 0u);
                     },
                     MCI_NOTIFY_ABORTED, 1},
        Interruption{"Closed",
                     [](MciSequencer* t, MCIDEVICEID id) {
                       EXPECT_EQ(static_cast<MciInterruption*>(t)->Send(id, MCI_CLOSE), 0u);
                     },
                     MCI_NOTIFY_ABORTED, 1}),
    [](const testing::TestParamInfo<Interruption>& info) { return std::string(info.param.name); });

TEST_F(MciSequencer, PlayFromZeroAfterTheEndRestartsWithoutReopening) {
  std::string path = WriteScratchFile("again.mid", SongOf(250));
  MCIDEVICEID id = 0;
  ASSERT_EQ(Open(path, &id), 0u);
  ASSERT_EQ(Play(id), 0u);
  ASSERT_TRUE(WaitForNotifications(1));
  // No stop or close comes in between: a device whose song has run out must accept another play
  // from 0 as it is.
  ASSERT_EQ(Play(id), 0u);
  ASSERT_TRUE(WaitForNotifications(2));
  EXPECT_EQ(Notifications()[0].code, (WPARAM)MCI_NOTIFY_SUCCESSFUL);
  EXPECT_EQ(Notifications()[1].code, (WPARAM)MCI_NOTIFY_SUCCESSFUL);
  // Counting opens in the log shows that the second play used the same open device.
  int opens = 0;
  for (const testhooks::MciCommand& command : testhooks::MciCommands())
    if (command.message == MCI_OPEN) opens++;
  EXPECT_EQ(opens, 1);
  Send(id, MCI_CLOSE);
}

// Type and content vary separately: the wrong device types come with a good song, so the file
// cannot be the cause of the refusal.
struct OpenFailure {
  const char* name;
  const char* type;
  int content;  // 0 no file, 1 a text file, 2 a song, 3 a truncated song, 4 format 2,
                // 5 an undefined status byte
  MCIERROR expected;
};

class MciOpenFailure : public MciSequencer, public testing::WithParamInterface<OpenFailure> {};

// Builds the file the case asks for, then expects the case's code, a zero id and a single log
// entry.
TEST_P(MciOpenFailure, GivesItsCodeAndNoDevice) {
  const OpenFailure& c = GetParam();
  std::string path;
  if (c.content == 0) {
    path = WriteScratchFile("present.mid", SongOf(100));
    // Appending to the path of a real file keeps the directory valid, so only the file itself is
    // missing.
    path += "-missing.mid";
  } else if (c.content == 1) {
    path = WriteScratchFile("notes.mid", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  } else if (c.content == 2) {
    path = WriteScratchFile("fine.mid", SongOf(100));
  } else if (c.content == 3) {
    Bytes song = SongOf(100);
    // The MIDI header chunk takes 14 bytes, so 20 bytes end the file 6 bytes into the track
    // chunk's 8-byte header.
    song.resize(20);
    path = WriteScratchFile("cut.mid", song);
  } else if (c.content == 4) {
    path = WriteScratchFile("format2.mid", SongOf(100, 2));
  } else {
    smf::Track t;
    // The raw bytes are a zero delta time and the undefined status 0xF4. The notes around them are
    // well formed, which leaves that byte as the only ground for refusal.
    t.NoteOn(0, 0, 60).Raw({0x00, 0xF4}).NoteOff(100, 0, 60).End();
    path = WriteScratchFile("undefined.mid", smf::File(0, kSongDivision, {t}));
  }
  MCIDEVICEID id = 0;
  EXPECT_EQ(Open(path, &id, c.type), c.expected);
  EXPECT_EQ(id, 0u);
  std::vector<testhooks::MciCommand> log = testhooks::MciCommands();
  // A refused open is logged too, with the code it returned.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].result, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, MciOpenFailure,
    testing::Values(OpenFailure{"MissingFile", "sequencer", 0, MCIERR_FILE_NOT_FOUND},
                    OpenFailure{"NotMidi", "sequencer", 1, MCIERR_INVALID_FILE},
                    OpenFailure{"TruncatedMidi", "sequencer", 3, MCIERR_INVALID_FILE},
                    OpenFailure{"FormatTwo", "sequencer", 4, MCIERR_INVALID_FILE},
                    OpenFailure{"UndefinedStatusByte", "sequencer", 5, MCIERR_INVALID_FILE},
                    OpenFailure{"WaveDevice", "waveaudio", 2, MCIERR_INVALID_DEVICE_NAME},
                    OpenFailure{"EmptyType", "", 2, MCIERR_INVALID_DEVICE_NAME}),
    [](const testing::TestParamInfo<OpenFailure>& info) { return std::string(info.param.name); });

// A song's name that is no file: the open returns at once (a FIFO is never
// waited on) with the code for a file that is not a song, or that is not
// there for a link to nothing, and leaves no device.
class MciNonFile : public MciSequencer, public testing::WithParamInterface<NonFileKind> {};

TEST_P(MciNonFile, OpenRefusesItAtOnce) {
  std::string host = ScratchDir() + "/odd.mid";
  std::string why;
  ASSERT_TRUE(GetParam().make(host, &why)) << why;
  std::string windows;
  // The file is made under its host path, but the open takes the name as a Windows program would
  // give it.
  ASSERT_TRUE(plat_text::HostPathToWindows(host, &windows));
  MCIDEVICEID id = 0;
  MCIERROR result;
  {
    // The inner block ends the guard right after the open, so it times nothing else.
    HangGuard guard(std::string("MCI_OPEN of ") + GetParam().name, 5);
    result = Open(windows, &id);
  }
  // The expected code hangs on this name: renaming that kind in the table would make the test
  // expect MCIERR_INVALID_FILE for it.
  bool dangling = std::string(GetParam().name) == "DanglingLink";
  EXPECT_EQ(result, dangling ? (MCIERROR)MCIERR_FILE_NOT_FOUND : (MCIERROR)MCIERR_INVALID_FILE);
  EXPECT_EQ(id, 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MciNonFile,
                         testing::ValuesIn(kNonFileKinds, kNonFileKinds + kNonFileKindCount),
                         [](const testing::TestParamInfo<NonFileKind>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(MciSequencer, SongThroughALinkOpensAndPlays) {
  std::string song = WriteScratchFile("real.mid", SongOf(100));
  std::string host = ScratchDir() + "/link.mid";
  // A relative link target is resolved from the link's own directory, so the link has to sit
  // beside the song.
  ASSERT_EQ(symlink("real.mid", host.c_str()), 0);
  std::string windows;
  ASSERT_TRUE(plat_text::HostPathToWindows(host, &windows));
  MCIDEVICEID id = 0;
  ASSERT_EQ(Open(windows, &id), 0u);
  EXPECT_EQ(Play(id), 0u);
  ASSERT_TRUE(WaitForNotifications(1));
  EXPECT_EQ(Notifications()[0].code, (WPARAM)MCI_NOTIFY_SUCCESSFUL);
  Send(id, MCI_CLOSE);
}

TEST_F(MciSequencer, DeviceTypeIsCaseInsensitiveAndIdsAreNotReused) {
  std::string path = WriteScratchFile("case.mid", SongOf(100));
  MCIDEVICEID first = 0, second = 0;
  ASSERT_EQ(Open(path, &first, "Sequencer"), 0u);
  // Closing the first device before the second open is what gives its id a chance to be handed out
  // again.
  ASSERT_EQ(Send(first, MCI_CLOSE), 0u);
  ASSERT_EQ(Open(path, &second, "SEQUENCER"), 0u);
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, 0u);
  EXPECT_NE(first, second);
  Send(second, MCI_CLOSE);
}

TEST_F(MciSequencer, BadRequestsAreRefused) {
  std::string path = WriteScratchFile("ok.mid", SongOf(100));
  MCIDEVICEID id = 0;
  ASSERT_EQ(Open(path, &id), 0u);
  // Only one device is open, so an id 100 higher belongs to none.
  const MCIDEVICEID unknown = id + 100;
  EXPECT_EQ(mciSendCommandA(0, MCI_OPEN, kOpenFlags, 0), (MCIERROR)MCIERR_NULL_PARAMETER_BLOCK);
  EXPECT_EQ(Play(unknown), (MCIERROR)MCIERR_INVALID_DEVICE_ID);
  EXPECT_EQ(Send(unknown, MCI_STOP), (MCIERROR)MCIERR_INVALID_DEVICE_ID);
  EXPECT_EQ(Send(unknown, MCI_CLOSE), (MCIERROR)MCIERR_INVALID_DEVICE_ID);
  EXPECT_EQ(mciSendCommandA(id, MCI_PLAY, kPlayFlags, 0), (MCIERROR)MCIERR_NULL_PARAMETER_BLOCK);
  // The device id is valid here, so the refusal can only be about the message.
  EXPECT_EQ(Send(id, 0x0850), (MCIERROR)MCIERR_UNRECOGNIZED_COMMAND);
  // A closed device is gone.
  ASSERT_EQ(Send(id, MCI_CLOSE), 0u);
  EXPECT_EQ(Play(id), (MCIERROR)MCIERR_INVALID_DEVICE_ID);
  EXPECT_TRUE(PumpWhileRendering(0.1));
  // The refused plays carried MCI_NOTIFY, yet they must send nothing; only a play that was
  // accepted or failed to start on a valid device is reported.
  EXPECT_TRUE(Notifications().empty());
}

TEST_F(MciSequencer, InjectedOpenFaultLeavesNoDevice) {
  std::string path = WriteScratchFile("fault.mid", SongOf(100));
  // Arms one failure, so it must come directly before the open that is meant to fail.
  testhooks::FailNext("mciSendCommand:Open");
  MCIDEVICEID id = 0;
  EXPECT_NE(Open(path, &id), 0u);
  EXPECT_EQ(id, 0u);
  ASSERT_EQ(Open(path, &id), 0u);  // only the next open fails
  Send(id, MCI_CLOSE);
}

TEST_F(MciSequencer, EveryCommandIsLoggedAsSent) {
  // The song is long enough to be still playing when the stop arrives, which the
  // MCI_NOTIFY_ABORTED at the end relies on.
  std::string path = WriteScratchFile("logged.mid", SongOf(2000));
  MCIDEVICEID id = 0;
  ASSERT_EQ(Open(path, &id), 0u);
  ASSERT_EQ(Play(id), 0u);
  ASSERT_EQ(Send(id, MCI_STOP), 0u);
  ASSERT_EQ(Send(id, MCI_CLOSE), 0u);
  std::vector<testhooks::MciCommand> log = testhooks::MciCommands();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].device, 0u);
  EXPECT_EQ(log[0].message, (UINT)MCI_OPEN);
  // 0x2000 for the type, 0x0200 for the element and 0x0002 for the wait. The literal keeps this
  // check independent of kOpenFlags.
  EXPECT_EQ(log[0].flags, (DWORD_PTR)0x2202);
  EXPECT_EQ(log[0].deviceType, "sequencer");
  EXPECT_EQ(log[0].elementName, path);
  EXPECT_EQ(log[0].result, 0u);
  EXPECT_EQ(log[1].device, id);
  EXPECT_EQ(log[1].message, (UINT)MCI_PLAY);
  // 0x0001 for the notification plus 0x0004 for the start position.
  EXPECT_EQ(log[1].flags, (DWORD_PTR)0x0005);
  EXPECT_EQ(log[1].callback, window_);
  EXPECT_EQ(log[1].from, 0u);
  const UINT ends[] = {MCI_STOP, MCI_CLOSE};
  // Entries 2 and 3 are the stop and the close, in the order they were sent.
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(log[2 + i].device, id);
    EXPECT_EQ(log[2 + i].message, ends[i]);
    EXPECT_EQ(log[2 + i].flags, (DWORD_PTR)MCI_WAIT);
    EXPECT_EQ(log[2 + i].result, 0u);
  }
  ASSERT_TRUE(WaitForNotifications(1));
  EXPECT_EQ(Notifications()[0].code, (WPARAM)MCI_NOTIFY_ABORTED);
}

// A song at the size limit: each start reads and parses it afresh (the
// device keeps it only while open), and STOP and CLOSE answer while it
// plays (the bounds catch a hang; the bench has the figures). One byte more
// is refused as before. The open's bound is wide: reading and merging 64 MiB
// takes half a second in a release build but over 20 s under the sanitizers
// on two busy cores.
TEST_F(MciSequencer, SongAtTheSizeLimitOpensAndStopsAtOnceEachTime) {
  hostile::Bytes song = hostile::AtTheSizeLimit();
  ASSERT_LE(song.size(), hostile::kLargestFile);
  // With the check above, this pins the song to at most 3 bytes under the limit.
  ASSERT_GT(song.size(), hostile::kLargestFile - 4);
  std::string path = WriteScratchFile("limit.mid", song);
  for (int start = 0; start < 2; start++) {
    SCOPED_TRACE(start);
    MCIDEVICEID id = 0;
    {
      HangGuard guard("MCI_OPEN of a song at the size limit", 180);
      ASSERT_EQ(Open(path, &id), 0u);
    }
    EXPECT_EQ(Play(id), 0u);
    // Lets the song get under way, so that the stop and close below meet a running play.
    ASSERT_TRUE(PumpWhileRendering(0.3));
    // Lives to the end of the loop body and so covers both commands; the slow open has its own
    // guard above.
    HangGuard guard("MCI_STOP and MCI_CLOSE of a song at the size limit", 2);
    EXPECT_EQ(Send(id, MCI_STOP), 0u);
    EXPECT_EQ(Send(id, MCI_CLOSE), 0u);
  }
  // Pads with zeros, 1 to 4 bytes depending on the song's size, to land exactly one byte over the
  // limit.
  song.resize(hostile::kLargestFile + 1, 0x00);
  std::string over = WriteScratchFile("over.mid", song);
  MCIDEVICEID id = 0;
  // Excess size has a code of its own, distinct from the MCIERR_INVALID_FILE given for malformed
  // songs.
  EXPECT_EQ(Open(over, &id), (MCIERROR)MCIERR_OUT_OF_MEMORY);
  EXPECT_EQ(id, 0u);
}

// A new play on the same device reports the old one as superseded; one on another device reports
// it as aborted.
TEST_F(MciSequencer, PlayOnAnotherDeviceAbortsTheFirst) {
  // One synthesizer: the second device's play cuts the first one short.
  std::string longPath = WriteScratchFile("long.mid", SongOf(3000));
  std::string shortPath = WriteScratchFile("short.mid", SongOf(200));
  MCIDEVICEID first = 0, second = 0;
  ASSERT_EQ(Open(longPath, &first), 0u);
  ASSERT_EQ(Open(shortPath, &second), 0u);
  ASSERT_EQ(Play(first), 0u);
  ASSERT_EQ(Play(second), 0u);
  ASSERT_TRUE(WaitForNotifications(2));
  EXPECT_EQ(Notifications()[0].code, (WPARAM)MCI_NOTIFY_ABORTED);
  EXPECT_EQ(Notifications()[0].device, (LPARAM)first);
  EXPECT_EQ(Notifications()[1].code, (WPARAM)MCI_NOTIFY_SUCCESSFUL);
  EXPECT_EQ(Notifications()[1].device, (LPARAM)second);
  Send(first, MCI_CLOSE);
  Send(second, MCI_CLOSE);
  // Both plays have been reported by now, so closing the devices must add nothing.
  EXPECT_TRUE(PumpWhileRendering(0.2));
  EXPECT_EQ(Notifications().size(), 2u);
}

// The failure is told twice, by the return code and by a notification. The output is closed only
// after the open, so that the open succeeds and the play is what fails.
TEST_F(MciSequencer, PlayThatCannotStartReportsFailure) {
  std::string path = WriteScratchFile("lost.mid", SongOf(300));
  MCIDEVICEID id = 0;
  ASSERT_EQ(Open(path, &id), 0u);
  plat_sound::CloseOutput();  // the output goes away under the open device
  EXPECT_EQ(Play(id), (MCIERROR)MCIERR_HARDWARE);
  ASSERT_TRUE(WaitForNotifications(1));
  EXPECT_EQ(Notifications()[0].code, (WPARAM)MCI_NOTIFY_FAILURE);
  EXPECT_EQ(Notifications()[0].device, (LPARAM)id);
  PumpFor(500);  // by the wall clock: with the output gone nothing renders
  EXPECT_EQ(Notifications().size(), 1u);
  EXPECT_EQ(Send(id, MCI_CLOSE), 0u);
}

// hostName is the UTF-8 name on disk; the path the device is given may spell it in other bytes.
struct PlayableFile {
  const char* name;
  const char* hostName;
  Bytes bytes;
};

class MciPlayableFile : public MciSequencer, public testing::WithParamInterface<PlayableFile> {};

TEST_P(MciPlayableFile, OpensAndPlaysToItsEndWithWait) {
  std::string path = WriteScratchFile(GetParam().hostName, GetParam().bytes);
  MCIDEVICEID id = 0;
  ASSERT_EQ(Open(path, &id), 0u) << path;
  EXPECT_EQ(testhooks::MciCommands()[0].elementName, path);
  // Checks that the path really holds the code page 932 bytes, since a path left in UTF-8 would
  // not test the conversion.
  if (std::string(GetParam().name) == "JapaneseName") {
    EXPECT_NE(path.find("\\\x8B\xC8.mid"), std::string::npos) << path;
  }
  MCI_PLAY_PARMS parms = {};
  parms.dwCallback = (DWORD_PTR)window_;
  // With MCI_WAIT the play returns once the song has run out.
  ASSERT_EQ(mciSendCommandA(id, MCI_PLAY, MCI_NOTIFY | MCI_FROM | MCI_WAIT, (DWORD_PTR)&parms), 0u);
  // The song is over, but its notification still has to be delivered by pumping messages before it
  // can be counted.
  testhooks::PumpMessages();
  ASSERT_EQ(Notifications().size(), 1u);
  EXPECT_EQ(Notifications()[0].code, (WPARAM)MCI_NOTIFY_SUCCESSFUL);
  EXPECT_EQ(Send(id, MCI_CLOSE), 0u);
}

// A held note whose end is in running status after a meta or SysEx event,
// as many files in the wild are written.
Bytes RunningStatusAcross(std::initializer_list<uint8_t> between) {
  smf::Track t;
  // The zero byte is the delta time of the event in between. 0x81 0x48 is a delta of 1 * 128 + 72
  // = 200 ticks, and 60, 0 has no status byte: under the earlier note-on it means key 60 at
  // velocity 0, a note-off. A reader that forgets the status at the event in between finds data
  // bytes with no status and cannot read the rest.
  t.Tempo(0, 500000).NoteOn(0, 0, 60).Raw({0x00}).Raw(between).Raw({0x81, 0x48, 60, 0}).End();
  return smf::File(0, kSongDivision, {t});
}

// The meta and SysEx bytes carry their own lengths, 2 for the text and 5 for the SysEx including
// its closing 0xF7, so a change to the data must change the length as well.
INSTANTIATE_TEST_SUITE_P(
    Files, MciPlayableFile,
    testing::Values(PlayableFile{"FormatZero", "zero.mid", SongOf(200, 0)},
                    PlayableFile{"FormatOne", "one.MID", SongOf(200, 1)},
                    PlayableFile{"Rmid", "wrapped.rmi", RmidOf(SongOf(200))},
                    PlayableFile{"RunningStatusAfterMeta", "meta.mid",
                                 RunningStatusAcross({0xFF, 0x01, 0x02, 'h', 'i'})},
                    PlayableFile{"RunningStatusAfterSysEx", "sysex.mid",
                                 RunningStatusAcross({0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7})},
                    // The host's UTF-8 name; the program sees "\x8B\xC8.mid" in code page 932.
                    PlayableFile{"JapaneseName", "\xe6\x9b\xb2.mid", SongOf(200)}),  // "曲.mid"
    [](const testing::TestParamInfo<PlayableFile>& info) { return std::string(info.param.name); });

}  // namespace
