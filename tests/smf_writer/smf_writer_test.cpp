// The writer's encodings at their edges, and its files read back by the
// sound core's parser: what the demo songs, the bench and every fixture rely
// on.
#include <gtest/gtest.h>

#include "platform/linux/plat_sound.h"
#include "platform/linux/sound/song.h"
#include "smf_writer/smf_writer.h"

using smf::Bytes;
using smf::Track;

namespace {

TEST(SmfWriter, VariableLengthQuantitiesAtEveryByteBoundary) {
  struct {
    uint32_t value;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},
      {0x40, {0x40}},
      {0x7F, {0x7F}},
      {0x80, {0x81, 0x00}},
      {0x2000, {0xC0, 0x00}},
      {0x3FFF, {0xFF, 0x7F}},
      {0x4000, {0x81, 0x80, 0x00}},
      {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
      {0x200000, {0x81, 0x80, 0x80, 0x00}},
      {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Bytes out = {0xAA};  // appended, never overwritten
    smf::PutVlq(out, c.value);
    Bytes expected = {0xAA};
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(out, expected);
  }
}

TEST(SmfWriter, HeaderChunksAndRmidPadding) {
  Track t;
  t.End();
  Bytes file = smf::File(1, 0x1E0, {t, t}, 3);
  Bytes expected = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, 0x01, 0xE0,
                    'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00,
                    'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00};
  EXPECT_EQ(file, expected);
  // An odd-sized file is padded inside the RIFF chunk, not counted in data.
  Bytes odd = {1, 2, 3};
  Bytes rmid = smf::Rmid(odd);
  Bytes rmidExpected = {'R', 'I', 'F', 'F', 16, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', 3, 0, 0, 0,
                        1,   2,   3,   0};
  EXPECT_EQ(rmid, rmidExpected);
}

TEST(SmfWriter, RunningStatusLeavesOutRepeatsAndRestartsAfterMetaAndSysEx) {
  Track t;
  t.runningStatus = true;
  t.NoteOn(0, 0, 60)
      .NoteOn(0, 0, 64)        // same status: left out
      .NoteOff(10, 0, 60)      // another status: written
      .NoteOff(0, 1, 64)       // another channel: written
      .Tempo(0, 500000)        // meta: cancels
      .NoteOff(0, 1, 67)       // written again
      .SysEx(0, {0x7E, 0xF7})  // sysex: cancels
      .NoteOff(0, 1, 69)
      .End();
  Bytes expected = {0x00, 0x90, 60, 100, 0x00, 64, 100, 0x0A, 0x80, 60, 0, 0x00, 0x81, 64, 0,
                    0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x81, 67, 0,
                    0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 0x81, 69, 0, 0x00, 0xFF, 0x2F, 0x00};
  EXPECT_EQ(t.bytes, expected);
  Track plain;
  plain.NoteOn(0, 0, 60).NoteOn(0, 0, 64);
  EXPECT_EQ(plain.bytes, (Bytes{0x00, 0x90, 60, 100, 0x00, 0x90, 64, 100}));
}

TEST(SmfWriter, TimelineOrdersByTickThenOrderThenAsAdded) {
  smf::Timeline timeline;
  timeline.Add(480, 1, {0x90, 62, 90});
  timeline.Add(0, 1, {0x90, 60, 90});
  timeline.Add(480, 0, {0x80, 60, 0});  // the off before the on at one tick
  timeline.Add(0, 0, {0xC0, 5});
  timeline.Add(0, 0, {0xB0, 7, 99});  // after the program: added later
  Track ending = timeline.ToTrack(2000);
  Bytes events = {0x00, 0xC0, 5, 0x00, 0xB0, 7, 99, 0x00, 0x90, 60, 90,
                  0x83, 0x60, 0x80, 60, 0, 0x00, 0x90, 62, 90};
  Bytes expected = events;
  expected.insert(expected.end(), {0x8B, 0x70, 0xFF, 0x2F, 0x00});  // 1520 ticks later
  EXPECT_EQ(ending.bytes, expected);
  // An end before the last event ends the track at that event.
  expected = events;
  expected.insert(expected.end(), {0x00, 0xFF, 0x2F, 0x00});
  EXPECT_EQ(timeline.ToTrack(100).bytes, expected);
}

TEST(SmfWriter, FilesReadBackAsWritten) {
  // Every kind of event the writer makes, with long deltas and running
  // status, in a format 1 file: the parser finds the notes where they were
  // put and the song's end at the last end of track.
  Track conductor;
  conductor.Tempo(0, 250000).Meter(0, 3, 2).Text(0, 0x03, std::string(200, 'n')).End(0x5000);
  Track music;
  music.runningStatus = true;
  music.SysEx(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7})
      .Program(0, 2, 40)
      .Controller(0, 2, 7, 100)
      .NoteOn(0, 2, 60)
      .NoteOn(0x80, 2, 64)
      .NoteOff(0x3FFF, 2, 60)
      .NoteOff(0, 2, 64)
      .End();
  Bytes file = smf::File(1, 480, {conductor, music});
  plat_sound::Song* song = nullptr;
  ASSERT_EQ(plat_sound::ParseSong(file.data(), file.size(), &song), plat_sound::kParseOk);
  EXPECT_EQ(plat_sound::SongTicks(song), 0x5000u);
  EXPECT_EQ(plat_sound::SongDivision(song), 480u);
  EXPECT_NEAR(plat_sound::SongSeconds(song), 0x5000 / 480.0 * 0.25, 1e-9);
  // The messages the song sends, tempo changes left out.
  std::vector<plat_sound::SongEvent> events;
  plat_sound::SongCursor cursor;
  plat_sound::SongEvent event;
  while (plat_sound::NextSongEvent(song, &cursor, &event))
    if (event.status != plat_sound::kStreamTempo) events.push_back(event);
  std::vector<std::pair<uint32_t, int>> notes;
  for (const plat_sound::SongEvent& e : events)
    if ((e.status & 0xE0) == 0x80) notes.push_back({uint32_t(e.tick), (e.status & 0xF0) | e.data1});
  std::vector<std::pair<uint32_t, int>> expected = {
      {0, 0x90 | 60}, {0x80, 0x90 | 64}, {0x80 + 0x3FFF, 0x80 | 60}, {0x80 + 0x3FFF, 0x80 | 64}};
  EXPECT_EQ(notes, expected);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].status, 0xF0);
  EXPECT_EQ(events[0].sysexLength, 4u);
  plat_sound::FreeSong(song);
  // The same inside an RMID file.
  Bytes rmid = smf::Rmid(file);
  ASSERT_EQ(plat_sound::ParseSong(rmid.data(), rmid.size(), &song), plat_sound::kParseOk);
  EXPECT_EQ(plat_sound::SongTicks(song), 0x5000u);
  plat_sound::FreeSong(song);
}

}  // namespace
