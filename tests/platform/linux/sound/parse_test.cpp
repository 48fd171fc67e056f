// Reading Standard MIDI Files and RMID files: what is valid plays with the
// right length, what is broken gives a clean result.
#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "platform/linux/plat_sound.h"
#include "platform/linux/sound/song.h"
#include "smf_writer/smf_writer.h"

using namespace plat_sound;
using smf::Bytes;
using smf::Track;

namespace {

// One second at the default 120 bpm with division 480: a chord held for two
// quarter notes.
Track OneSecondTrack() {
  // Times are deltas in ticks: the first note-off waits 960 ticks, the second comes 0 ticks after
  // it. 960 / 480 is two quarter notes of 0.5 s each.
  Track t;
  t.Program(0, 0, 0).NoteOn(0, 0, 60).NoteOn(0, 0, 64).NoteOff(960, 0, 60).NoteOff(0, 0, 64).End();
  return t;
}

Bytes OneSecondFile() { return smf::File(0, 480, {OneSecondTrack()}); }

// The body goes in as written, so the caller supplies delta times and the end-of-track itself.
// Several cases leave that end out or break it.
Bytes WithTrackBody(std::initializer_list<uint8_t> body, int format = 0, uint16_t division = 480) {
  Track t;
  t.Raw(body);
  return smf::File(format, division, {t});
}

// A message as the sequencer sends it (a SysEx only by its status).
struct Sent {
  uint8_t status, data1, data2;
  bool operator==(const Sent& o) const { return status == o.status && data1 == o.data1 && data2 == o.data2; }
};
// Lets gtest print a mismatch readably. Without the casts to int the bytes would come out as
// characters, and std::dec puts the stream's base back for whatever is printed next.
std::ostream& operator<<(std::ostream& out, const Sent& m) {
  return out << std::hex << int(m.status) << " " << int(m.data1) << " " << int(m.data2) << std::dec;
}

// The song's messages to send, in order, as the sequencer walks its stream
// (tempo changes left out).
std::vector<SongEvent> EventsOf(const Song* song) {
  // Tempo entries share the stream with the messages, so they are dropped here. Indexes into the
  // result therefore count messages only.
  std::vector<SongEvent> events;
  SongCursor cursor;
  SongEvent e;
  while (NextSongEvent(song, &cursor, &e))
    if (e.status != kStreamTempo) events.push_back(e);
  return events;
}

// The data bytes of a SysEx are set to 0 on purpose: the expected lists name it as {0xF0, 0, 0},
// so whatever the event carries there is not compared.
std::vector<Sent> SentBy(const Song* song) {
  std::vector<Sent> sent;
  for (const SongEvent& e : EventsOf(song))
    sent.push_back(Sent{e.status, e.status == 0xF0 ? uint8_t(0) : e.data1, e.status == 0xF0 ? uint8_t(0) : e.data2});
  return sent;
}

struct ParseCase {
  const char* name;
  Bytes bytes;
  ParseResult expected;
  double seconds;  // when expected is kParseOk
};

std::string Describe(const ParseCase& c) { return c.name; }

// Parses, checks that a song comes back exactly when the result is kParseOk, and frees it, so that
// only the result and the length survive. On failure *seconds is left as it was; callers preset it
// to -1. The checks are EXPECTs because gtest's ASSERTs cannot be used in a function that returns
// a value.
ParseResult ParseAndFree(const Bytes& b, double* seconds = nullptr) {
  Song* song = nullptr;
  ParseResult r = ParseSong(b.data(), b.size(), &song);
  if (r == kParseOk) {
    EXPECT_NE(song, nullptr);
    if (seconds) *seconds = SongSeconds(song);
    EXPECT_GT(SongDivision(song), 0u);
    FreeSong(song);
  } else {
    EXPECT_EQ(song, nullptr);
  }
  return r;
}

std::vector<ParseCase> Cases() {
  std::vector<ParseCase> cases;
  Bytes good = OneSecondFile();
  // The length field is written as given, independent of the six bytes that follow it, so a case
  // can make the header lie about its size. All numbers are big-endian.
  auto header = [](uint32_t length, uint16_t format, uint16_t tracks, uint16_t division) {
    Bytes h = {'M', 'T', 'h', 'd'};
    smf::PutBe32(h, length);
    for (uint16_t v : {format, tracks, division}) {
      h.push_back(uint8_t(v >> 8));
      h.push_back(uint8_t(v));
    }
    return h;
  };
  // The track behind the header is always a valid one of one second, so the header alone decides
  // the result.
  auto withHeader = [&](Bytes h) {
    Bytes b = h;
    Track t = OneSecondTrack();
    smf::PutChunk(b, "MTrk", t.bytes);
    return b;
  };

  cases.push_back({"empty", {}, kParseNotMidi, 0});
  cases.push_back({"not a midi file", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, kParseNotMidi, 0});
  cases.push_back({"riff that is not rmid", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, kParseNotMidi, 0});
  // The tag, the length and three of the six header bytes. With "MThd" intact this counts as a
  // broken MIDI file, not as something else.
  cases.push_back({"header cut short", Bytes(good.begin(), good.begin() + 11), kParseMalformed, 0});
  cases.push_back({"header length 5", withHeader(header(5, 0, 1, 480)), kParseMalformed, 0});
  cases.push_back({"header length past the file", withHeader(header(0x7FFFFFFF, 0, 1, 480)), kParseMalformed, 0});
  cases.push_back({"format 2", withHeader(header(6, 2, 1, 480)), kParseUnsupported, 0});
  cases.push_back({"format 7", withHeader(header(6, 7, 1, 480)), kParseUnsupported, 0});
  cases.push_back({"zero tracks", withHeader(header(6, 1, 0, 480)), kParseUnsupported, 0});
  cases.push_back({"division 0", withHeader(header(6, 0, 1, 0)), kParseMalformed, 0});
  // A division with the top bit set is SMPTE timing: the high byte is the negative frame rate, the
  // low byte the ticks per frame. 0xE7 is -25 and the low byte is 0, which would leave no ticks to
  // measure time with.
  cases.push_back({"smpte with 0 ticks per frame", withHeader(header(6, 0, 1, 0xE700)), kParseMalformed, 0});
  // 0xE9 is -23 and 0x28 is 40 ticks per frame: well formed, but not a frame rate that SMPTE
  // timing has, hence unsupported and not malformed.
  cases.push_back({"smpte at 23 frames per second", withHeader(header(6, 0, 1, 0xE928)), kParseUnsupported, 0});
  {
    // Eight bytes of header, two more than the known fields. The track is found only if the reader
    // moves on by the stated length and not by a fixed six.
    Bytes h = header(8, 0, 1, 480);
    h.push_back(0xAA);
    h.push_back(0xBB);
    cases.push_back({"longer header is skipped", withHeader(h), kParseOk, 1.0});
  }
  cases.push_back({"no track chunk", [&] {
                     Bytes b = header(6, 0, 1, 480);
                     smf::PutChunk(b, "XTRA", Bytes{1, 2, 3});
                     return b;
                   }(), kParseMalformed, 0});
  cases.push_back({"huge track count reads the tracks there are", withHeader(header(6, 1, 0xFFFF, 480)), kParseOk, 1.0});
  // A variable-length number has at most four bytes. Here the fourth still has its continuation
  // bit set, so a fifth would be needed. The next case does the same to a meta event's length.
  cases.push_back({"over-long delta time",
                   WithTrackBody({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00}),
                   kParseMalformed, 0});
  cases.push_back({"over-long meta length",
                   WithTrackBody({0x00, 0xFF, 0x01, 0x81, 0x81, 0x81, 0x81, 0x00, 0x00, 0xFF, 0x2F, 0x00}),
                   kParseMalformed, 0});
  cases.push_back({"running status at the track start",
                   WithTrackBody({0x00, 60, 100, 0x00, 0xFF, 0x2F, 0x00}), kParseMalformed, 0});
  // 0x83 0x60 is 3 * 128 + 96 = 480 ticks, one quarter note or 0.5 s. The bytes 60, 0 reuse status
  // 0x90, and velocity 0 ends the note.
  cases.push_back({"running status after a channel event plays",
                   WithTrackBody({0x00, 0x90, 60, 100, 0x83, 0x60, 60, 0, 0x00, 0xFF, 0x2F, 0x00}), kParseOk, 0.5});
  cases.push_back({"status byte where a data byte belongs",
                   WithTrackBody({0x00, 0x90, 60, 0x90, 0x00, 0xFF, 0x2F, 0x00}), kParseMalformed, 0});
  cases.push_back({"system real-time byte in a track",
                   WithTrackBody({0x00, 0xF8, 0x00, 0xFF, 0x2F, 0x00}), kParseMalformed, 0});
  // The SysEx claims 0x40 = 64 bytes where only 7 are left in the chunk.
  cases.push_back({"sysex length past the chunk",
                   WithTrackBody({0x00, 0xF0, 0x40, 0x7E, 0x7F, 0xF7, 0x00, 0xFF, 0x2F, 0x00}), kParseMalformed, 0});
  cases.push_back({"meta length past the chunk",
                   WithTrackBody({0x00, 0xFF, 0x03, 0x40, 'a', 'b', 0x00, 0xFF, 0x2F, 0x00}), kParseMalformed, 0});
  cases.push_back({"event cut off by the chunk end", WithTrackBody({0x00, 0x90, 60}), kParseMalformed, 0});
  // 0x87 0x40 is 7 * 128 + 64 = 960 ticks, one second. Most of the one-second cases below use the
  // same delta.
  cases.push_back({"track without end-of-track ends at its last event",
                   WithTrackBody({0x00, 0x90, 60, 100, 0x87, 0x40, 0x80, 60, 0}), kParseOk, 1.0});
  // 0xF8 and 0xFA would be refused as events of their own, but here they are the two payload bytes
  // of the 0xF7 packet and must be stepped over by its length.
  cases.push_back({"escape packet and sysex are read over",
                   WithTrackBody({0x00, 0xF7, 0x02, 0xF8, 0xFA, 0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,
                                  0x87, 0x40, 0xFF, 0x2F, 0x00}),
                   kParseOk, 1.0});
  // Taken at its word, a tempo of 0 would make the 960 ticks last no time. One second shows that
  // the default tempo stays in force.
  cases.push_back({"tempo 0 is ignored",
                   WithTrackBody({0x00, 0xFF, 0x51, 0x03, 0, 0, 0, 0x87, 0x40, 0xFF, 0x2F, 0x00}), kParseOk, 1.0});
  cases.push_back({"short tempo event is ignored",
                   WithTrackBody({0x00, 0xFF, 0x51, 0x02, 0x0F, 0x42, 0x87, 0x40, 0xFF, 0x2F, 0x00}), kParseOk, 1.0});
  // The ignored part starts with a delta of 0x8F 0x00 = 1920 ticks, so a reader that went on would
  // report 3 s instead of 1.
  cases.push_back({"events after end-of-track are ignored",
                   WithTrackBody({0x87, 0x40, 0xFF, 0x2F, 0x00, 0x8F, 0x00, 0x90, 60, 100}), kParseOk, 1.0});
  {
    // The chunk claims more bytes than the file has: the file was cut,
    // the events that are there play.
    Bytes b = good;
    // Bytes 18 to 21 are the track's length: 14 bytes of header chunk, then four of "MTrk". The
    // new value is 0x00100000, about a million bytes.
    b[18] = 0x00;
    b[19] = 0x10;
    b[20] = 0x00;
    b[21] = 0x00;
    cases.push_back({"chunk length past the end of the file", b, kParseOk, 1.0});
    Bytes cut(b.begin(), b.end() - 4);  // loses the end-of-track; the last note-off stays
    cases.push_back({"cut inside the last event", cut, kParseOk, 1.0});
  }
  {
    // The first track halves the default quarter to 0.25 s and the second holds two quarters, so
    // 0.5 s comes out only if both are read. The chunk between them has an odd size and no padding
    // byte: skipping a pad as in RIFF would miss the second track.
    Bytes b = header(6, 1, 2, 480);
    smf::PutChunk(b, "MTrk", Track().Tempo(0, 250000).End().bytes);
    smf::PutChunk(b, "XFIH", Bytes{9, 9, 9, 9, 9});
    smf::PutChunk(b, "MTrk", OneSecondTrack().bytes);
    cases.push_back({"unknown chunk between tracks is skipped", b, kParseOk, 0.5});
  }
  return cases;
}

TEST(ParseSong, TableOfFilesGivesCleanResults) {
  for (const ParseCase& c : Cases()) {
    SCOPED_TRACE(Describe(c));
    double seconds = -1;
    ParseResult r = ParseAndFree(c.bytes, &seconds);
    EXPECT_EQ(r, c.expected);
    // The length is compared only when the parse succeeded as expected; a wrong result is already
    // reported above, and seconds would still be -1.
    if (c.expected == kParseOk && r == kParseOk) {
      EXPECT_NEAR(seconds, c.seconds, 1e-6);
    }
  }
}

// What the reader takes where other players take it, and what it still
// refuses; each case a small file and the messages it must give.
struct ToleranceCase {
  const char* name;
  Bytes bytes;
  ParseResult expected;
  std::vector<Sent> sent;  // when expected is kParseOk
  double seconds;
};

std::vector<ToleranceCase> ToleranceCases() {
  // In most cases the note ends with a note-on of velocity 0, because running status can only
  // repeat 0x90. The delta 0x60 is 96 ticks: 96 / 480 * 0.5 s gives the 0.1 s expected of the
  // accepted files.
  const Sent on{0x90, 60, 100}, off{0x90, 60, 0}, sysex{0xF0, 0, 0};
  // A note on, a meta or SysEx event, then the note's end in running status.
  Bytes afterMeta = WithTrackBody({0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x01, 'x', 0x60, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
  Bytes afterSysex = WithTrackBody({0x00, 0x90, 60, 100, 0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x60, 60, 0,
                                    0x00, 0xFF, 0x2F, 0x00});
  // The packet's payload 0xF8 is not among the messages expected, unlike the SysEx above, which
  // does appear in the list.
  Bytes afterEscape = WithTrackBody({0x00, 0x90, 60, 100, 0x00, 0xF7, 0x01, 0xF8, 0x60, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
  Bytes plain = WithTrackBody({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
  const Sent plainOff{0x80, 60, 0};
  // The file's last byte (the end-of-track's length) is missing; the
  // chunk's length still counts it, or was written for what is there.
  Bytes lastByteMissing(plain.begin(), plain.end() - 1);
  Bytes lastByteMissingAgreed = WithTrackBody({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F});
  // One byte is too little for another chunk header, and must not spoil the track already read.
  Bytes extraByteAtTheEnd = plain;
  extraByteAtTheEnd.push_back(0x00);
  // A delta time after the last event, no end-of-track.
  Bytes extraByteInTheTrack = WithTrackBody({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00});
  // The header announces one track and the foreign chunk comes first, so that chunk must not be
  // counted as the track.
  Bytes chunkNotATrack;
  smf::PutHeader(chunkNotATrack, 0, 1, 480);
  smf::PutChunk(chunkNotATrack, "MTxt", Bytes{'n', 'o', 't', 'e', 's'});
  {
    Bytes track = plain;
    // Skips the 14 bytes of plain's own header chunk and copies its track chunk, header included.
    chunkNotATrack.insert(chunkNotATrack.end(), track.begin() + 14, track.end());
  }
  Bytes format2 = WithTrackBody({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00}, 2);
  return {
      {"running status after a meta event", afterMeta, kParseOk, {on, off}, 0.1},
      {"running status after a sysex event", afterSysex, kParseOk, {on, sysex, off}, 0.1},
      {"running status after an escape packet", afterEscape, kParseOk, {on, off}, 0.1},
      {"missing last byte, chunk length past the end", lastByteMissing, kParseOk, {on, plainOff}, 0.1},
      {"missing last byte, chunk length agreeing", lastByteMissingAgreed, kParseOk, {on, plainOff}, 0.1},
      {"extra byte after the last chunk", extraByteAtTheEnd, kParseOk, {on, plainOff}, 0.1},
      {"extra byte after the last event", extraByteInTheTrack, kParseOk, {on, plainOff}, 0.1},
      {"chunk that is not a track", chunkNotATrack, kParseOk, {on, plainOff}, 0.1},
      // Still refused: no status to carry, bytes no file may hold, format 2.
      {"running status at the track start", WithTrackBody({0x00, 60, 100, 0x00, 0xFF, 0x2F, 0x00}), kParseMalformed, {}, 0},
      {"undefined status byte f4", WithTrackBody({0x00, 0xF4, 0x00, 0xFF, 0x2F, 0x00}), kParseMalformed, {}, 0},
      {"undefined status byte fd", WithTrackBody({0x00, 0x90, 60, 100, 0x00, 0xFD, 0x00, 0xFF, 0x2F, 0x00}), kParseMalformed, {}, 0},
      {"system common byte f2", WithTrackBody({0x00, 0xF2, 0x10, 0x10, 0x00, 0xFF, 0x2F, 0x00}), kParseMalformed, {}, 0},
      {"format 2", format2, kParseUnsupported, {}, 0},
  };
}

TEST(ParseSong, ToleratesWhatOtherPlayersTolerate) {
  for (const ToleranceCase& c : ToleranceCases()) {
    SCOPED_TRACE(c.name);
    Song* song = nullptr;
    // An ASSERT, since the lines below depend on the result: with an unexpected failure there
    // would be no song to walk.
    ASSERT_EQ(ParseSong(c.bytes.data(), c.bytes.size(), &song), c.expected);
    if (c.expected != kParseOk) {
      EXPECT_EQ(song, nullptr);
      continue;
    }
    EXPECT_EQ(SentBy(song), c.sent);
    EXPECT_NEAR(SongSeconds(song), c.seconds, 1e-9);
    FreeSong(song);
  }
}

TEST(ParseSong, NullArgumentsAreRefused) {
  // A non-null marker that is never dereferenced. It shows that a refused parse overwrites the
  // caller's pointer with null instead of leaving it alone.
  Song* song = reinterpret_cast<Song*>(1);
  EXPECT_EQ(ParseSong(nullptr, 100, &song), kParseNotMidi);
  EXPECT_EQ(song, nullptr);
  Bytes b = OneSecondFile();
  // The bytes are valid, but there is nowhere to put the song. The two calls after it pin down
  // that a null song has length 0 and may be freed.
  EXPECT_EQ(ParseSong(b.data(), b.size(), nullptr), kParseMalformed);
  EXPECT_EQ(SongSeconds(nullptr), 0);
  FreeSong(nullptr);
}

// A two-track file with sysex, tempo changes and running status.
Bytes RichFile() {
  // This track sets the length: 480 ticks at 0.6 s per quarter, then 960 at 0.3 s, make 1.2 s. The
  // music track ends earlier, at tick 676.
  Track conductor;
  conductor.Tempo(0, 600000).Event(0, {0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g'}).Tempo(480, 300000).End(960);
  Track music;
  music.Event(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7})
      .Program(0, 1, 40)
      .Event(0, {0xB1, 7, 100})
      .NoteOn(0, 1, 67)
      .Raw({0x60, 71, 90})  // running status
      .Event(240, {0xE1, 0x00, 0x50})
      .NoteOff(240, 1, 67)
      .NoteOff(0, 1, 71)
      .End(100);
  return smf::File(1, 480, {conductor, music});
}

TEST(ParseSong, EveryTruncationIsCleanAndNoLonger) {
  Bytes full = RichFile();
  double fullSeconds = 0;
  ASSERT_EQ(ParseAndFree(full, &fullSeconds), kParseOk);
  // Cuts from 22 bytes on may be refused or give a song, so only the length is bounded. Once the
  // first track is whole, its end at tick 1440 already gives the full 1.2 s.
  for (size_t cut = 0; cut < full.size(); cut++) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    Bytes b(full.begin(), full.begin() + cut);
    double seconds = -1;
    ParseResult r = ParseAndFree(b, &seconds);
    if (cut < 4) {
      EXPECT_EQ(r, kParseNotMidi);
    } else if (cut < 22) {
      EXPECT_EQ(r, kParseMalformed);  // the header or the first track's header is incomplete
    }
    if (r == kParseOk) {
      EXPECT_GE(seconds, 0);
      EXPECT_LE(seconds, fullSeconds + 1e-9);
    }
  }
}

TEST(ParseSong, CorruptedBytesGiveCleanResults) {
  // A fixed-seed walk of byte changes over every position of a real file.
  Bytes full = RichFile();
  // The fixed seed makes a failing round repeat on the next run. The arithmetic is unsigned, so it
  // wraps at 32 bits with defined behaviour.
  uint32_t state = 12345;
  auto next = [&] { return state = state * 1103515245u + 12345u; };
  for (int round = 0; round < 4000; round++) {
    Bytes b = full;
    int changes = 1 + next() % 4;
    // The shifts drop the low bits, which repeat after a short period in a generator of this kind.
    // Two changes may hit the same byte.
    for (int i = 0; i < changes; i++) b[(next() >> 8) % b.size()] = uint8_t(next() >> 16);
    double seconds = -1;
    // Either result is acceptable for a damaged file. What must hold is that ParseAndFree's checks
    // pass and that a song which does parse has a finite length of at least 0.
    if (ParseAndFree(b, &seconds) == kParseOk) {
      EXPECT_GE(seconds, 0);
      EXPECT_FALSE(isinf(seconds));
    }
  }
}

TEST(ParseSong, TempoMapGivesTheLength) {
  // 960 ticks at 0.5 s per quarter, then 480 ticks at 1 s per quarter, then
  // 240 ticks at 0.25 s: 1 + 1 + 0.125 s.
  Track t;
  t.Tempo(0, 500000).NoteOn(0, 0, 60).Tempo(960, 1000000).Tempo(480, 250000).NoteOff(240, 0, 60).End();
  Song* song = nullptr;
  Bytes b = smf::File(0, 480, {t});
  ASSERT_EQ(ParseSong(b.data(), b.size(), &song), kParseOk);
  EXPECT_NEAR(SongSeconds(song), 2.125, 1e-9);
  EXPECT_EQ(SongTicks(song), 1680u);
  EXPECT_EQ(SongDivision(song), 480u);
  // The note-off comes at the end, after the tempo changes.
  std::vector<SongEvent> events = EventsOf(song);
  ASSERT_EQ(events.size(), 2u);
  // An event's frame is its absolute time from the start of the song, with the tempo changes
  // before it already worked in.
  EXPECT_EQ(events[1].frame, uint64_t(llround(2.125 * kSampleRate)));
  FreeSong(song);
}

TEST(ParseSong, EndOfTrackCountsTowardTheLength) {
  Track t;
  t.NoteOn(0, 0, 60).NoteOff(480, 0, 60).End(480);
  Song* song = nullptr;
  Bytes b = smf::File(0, 480, {t});
  ASSERT_EQ(ParseSong(b.data(), b.size(), &song), kParseOk);
  EXPECT_NEAR(SongSeconds(song), 1.0, 1e-9);  // the note ends at 0.5 s, the track at 1 s
  EXPECT_EQ(SongTicks(song), 960u);
  // endFrame follows the end of the track too, not the last note-off.
  EXPECT_EQ(song->endFrame, uint64_t(kSampleRate));
  FreeSong(song);
}

TEST(ParseSong, SmpteDivisionsAreTimedInFrames) {
  struct {
    uint16_t division;
    uint32_t ticks;
    double seconds;
  } cases[] = {
      {0xE728, 1500, 1.5},                     // 25 fps x 40
      {0xE850, 2400, 2400.0 / (24 * 80)},      // 24 fps x 80
      {0xE204, 1000, 1000.0 / 120},            // 30 fps x 4
      {0xE364, 2997, 2997.0 / (29.97 * 100)},  // 29.97 fps x 100
  };
  // 0xE728, for example, is -25 and 0x28 = 40: 1000 ticks a second, so 1500 ticks last 1.5 s.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.division);
    Track t;
    // The tempo event has no say under SMPTE timing.
    t.Tempo(0, 2000000).NoteOn(0, 0, 60).NoteOff(c.ticks, 0, 60).End();
    Song* song = nullptr;
    Bytes b = smf::File(0, c.division, {t});
    ASSERT_EQ(ParseSong(b.data(), b.size(), &song), kParseOk);
    // High byte 0xE3 is -29 but stands for 29.97 frames. The tolerance is tight enough to tell
    // 29.97 from 30000/1001, which would be off by about 1e-6 s here.
    EXPECT_NEAR(SongSeconds(song), c.seconds, 1e-9);
    EXPECT_EQ(SongTicks(song), c.ticks);
    EXPECT_GT(SongDivision(song), 0u);
    FreeSong(song);
  }
}

TEST(ParseSong, FormatsZeroAndOneAgree) {
  // The same music as one track, and split over three tracks with the tempo
  // in the first.
  Track single;
  single.Tempo(0, 400000).Program(0, 0, 10).NoteOn(0, 0, 60).Program(0, 1, 20).NoteOn(0, 1, 48)
      .Tempo(480, 800000).NoteOff(480, 0, 60).NoteOff(0, 1, 48).End(240);
  Track conductor;
  // This track ends at tick 480, yet its last tempo must govern the other tracks up to tick 1200,
  // where the longest one ends.
  conductor.Tempo(0, 400000).Tempo(480, 800000).End();
  Track a;
  a.Program(0, 0, 10).NoteOn(0, 0, 60).NoteOff(960, 0, 60).End();
  Track b;
  b.Program(0, 1, 20).NoteOn(0, 1, 48).NoteOff(960, 1, 48).End(240);
  Bytes f0 = smf::File(0, 480, {single});
  Bytes f1 = smf::File(1, 480, {conductor, a, b});
  Song* s0 = nullptr;
  Song* s1 = nullptr;
  ASSERT_EQ(ParseSong(f0.data(), f0.size(), &s0), kParseOk);
  ASSERT_EQ(ParseSong(f1.data(), f1.size(), &s1), kParseOk);
  // 480 ticks at 0.4 s per quarter, 480 at 0.8 s, then the 240 ticks before the end-of-track at
  // 0.8 s.
  EXPECT_NEAR(SongSeconds(s0), 0.4 + 0.8 + 0.4, 1e-9);
  EXPECT_DOUBLE_EQ(SongSeconds(s0), SongSeconds(s1));
  EXPECT_EQ(SongTicks(s0), SongTicks(s1));
  EXPECT_EQ(s0->endFrame, s1->endFrame);
  // Merged in time order, equal times in track order: the same event list.
  std::vector<SongEvent> e0 = EventsOf(s0), e1 = EventsOf(s1);
  ASSERT_EQ(e0.size(), e1.size());
  for (size_t i = 0; i < e0.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e0[i].frame, e1[i].frame);
    EXPECT_EQ(e0[i].status, e1[i].status);
    EXPECT_EQ(e0[i].data1, e1[i].data1);
  }
  FreeSong(s0);
  FreeSong(s1);
}

TEST(ParseSong, RmidFilesAreUnwrapped) {
  Bytes inner = RichFile();
  double innerSeconds = 0;
  ASSERT_EQ(ParseAndFree(inner, &innerSeconds), kParseOk);

  Bytes plain = smf::Rmid(inner);
  Bytes withList = smf::Rmid(inner);  // a LIST chunk (odd size, padded) before the data
  // The size says 3 and leaves out the padding byte. A reader that does not round up to 4 looks
  // for the data chunk one byte too early.
  Bytes list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  // Offset 12 is just behind "RIFF", the size and "RMID". The RIFF size is then rewritten,
  // little-endian, to take in the 12 new bytes; it leaves out its own first 8.
  withList.insert(withList.begin() + 12, list.begin(), list.end());
  uint32_t riff = uint32_t(withList.size() - 8);
  for (int i = 0; i < 4; i++) withList[4 + i] = uint8_t(riff >> (8 * i));
  Bytes riffTooLong = smf::Rmid(inner);
  riffTooLong[4] = riffTooLong[5] = riffTooLong[6] = 0xFF;
  Bytes noData = {'R', 'I', 'F', 'F', 12, 0, 0, 0, 'R', 'M', 'I', 'D', 'L', 'I', 'S', 'T', 0, 0, 0, 0};
  Bytes dataNotMidi = smf::Rmid(Bytes{'n', 'o', 't', ' ', 'm', 'i', 'd', 'i', '!', '!'});
  // 20 bytes of RIFF and data chunk headers, then 14 of the MIDI header and 8 of the track's.
  Bytes cutShort(plain.begin(), plain.begin() + 20 + 22);  // the header and a track header only

  struct {
    const char* name;
    const Bytes& bytes;
    ParseResult expected;
  } cases[] = {
      {"plain", plain, kParseOk},
      {"with a list chunk", withList, kParseOk},
      {"riff size past the end", riffTooLong, kParseOk},
      {"no data chunk", noData, kParseNotMidi},
      {"data is not midi", dataNotMidi, kParseNotMidi},
      {"data cut short", cutShort, kParseOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double seconds = -1;
    EXPECT_EQ(ParseAndFree(c.bytes, &seconds), c.expected);
    // The size test leaves out the cut file: it parses, but holds no events, so its length cannot
    // match.
    if (c.expected == kParseOk && c.bytes.size() > inner.size()) {
      EXPECT_DOUBLE_EQ(seconds, innerSeconds);
    }
  }
}

}  // namespace

namespace {

TEST(ParseSong, PresetsFollowBankSelects) {
  Track t;
  t.Program(0, 0, 48)
      .Event(0, {0xB1, 0x00, 8})  // bank 8 on channel 2
      .Program(0, 1, 4)
      .Program(0, 9, 25)          // channel 10 plays drums
      .Event(0, {0xB9, 0x00, 3})  // which a bank select does not move
      .Program(0, 9, 25)
      .Program(100, 0, 48)        // the same preset again
      .Event(0, {0xB1, 0x00, 0})
      .Program(0, 1, 4)
      .End();
  Bytes b = smf::File(0, 480, {t});
  Song* song = nullptr;
  ASSERT_EQ(ParseSong(b.data(), b.size(), &song), kParseOk);
  // Each entry is bank << 7 | program, listed once and in ascending order; drums count as bank
  // 128. Program 4 appears twice, as 4 from bank 0 and as 8 * 128 + 4 = 1028 from bank 8. The
  // programs count although the song plays no note.
  std::vector<uint16_t> expected = {4, 48, 8 << 7 | 4, 128 << 7 | 25};
  EXPECT_EQ(song->presets, expected);
  FreeSong(song);
}

}  // namespace
