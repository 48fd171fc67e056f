// The segment slots: load a Standard MIDI File into a slot's block, play,
// stop and unload it, and the performance's master volume.
#include "engine_dm/dm_slots.h"

#include <string.h>

#include "engine_dm/dm_guids.h"
#include "engine_dm/dm_internal.h"

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(DMUS_OBJECTDESC) == 848, "the loader expects the 32-bit descriptor");
#endif

SegmentSlot segmentSlots[SLOT_COUNT];

#define ALL_TRACK_GROUPS 0xFFFFFFFF
#define MIDI_HEADER_LENGTH 10

// What each of the first ten bytes may hold, lowest and highest: chunk type
// "MThd", chunk length 6 (big-endian), then the format, 0 (one track) or 1
// (parallel tracks); format 2 is refused.
static const BYTE midiHeaderLowest[MIDI_HEADER_LENGTH] = {0x4D, 0x54, 0x68, 0x64, 0x00,
                                                          0x00, 0x00, 0x06, 0x00, 0x00};
static const BYTE midiHeaderHighest[MIDI_HEADER_LENGTH] = {0x4D, 0x54, 0x68, 0x64, 0x00,
                                                           0x00, 0x00, 0x06, 0x00, 0x01};

// `length` is how many bytes the file supplied: bytes beyond them are an
// earlier file's leftovers in the block and prove nothing.
static int HasMidiHeader(const BYTE* data, DWORD length) {
  if (length < MIDI_HEADER_LENGTH) return 0;
  for (int i = 0; i < MIDI_HEADER_LENGTH; i++) {
    if (data[i] < midiHeaderLowest[i] || data[i] > midiHeaderHighest[i]) return 0;
  }
  return 1;
}

static int ValidSlot(int slot) { return slot >= 0 && slot < SLOT_COUNT; }

// Makes room for a new file: the old segment goes and the file moves one
// byte on, or a first block is allocated. 0, or 2 when no block can be had.
static int PrepareSlot(int slot) {
  SegmentSlot* s = &segmentSlots[slot];
  if (s->segment != NULL) {
    UnloadSlot(slot);
    s->offset++;
    if (s->offset > MAX_SLOT_OFFSET) s->offset = 0;
    return 0;
  }
  if (s->block != NULL) return 0;  // blank: the offset stays
  s->block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SLOT_BLOCK_SIZE);
  if (s->block == NULL) return 2;
  s->blockData = (BYTE*)GlobalLock(s->block);
  if (s->blockData == NULL) {
    GlobalFree(s->block);
    s->block = NULL;
    return 2;
  }
  return 0;
}

int LoadSlot(int slot, const char* path) {
  if (!ValidSlot(slot)) return 1;
  if (performance == NULL || loader == NULL) return 2;
  SegmentSlot* s = &segmentSlots[slot];

  HANDLE file = CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 2;
  // A failed size query gives 0xFFFFFFFF and is refused here too.
  DWORD size = GetFileSize(file, NULL);
  if (size >= MIDI_FILE_LIMIT) {
    CloseHandle(file);
    return 3;
  }
  performance->SetGraph(NULL);
  if (PrepareSlot(slot) != 0) {
    CloseHandle(file);
    return 2;
  }

  // One read straight into the block; the loader reads the image there.
  BYTE* data = s->blockData + s->offset;
  DWORD read = 0;
  ReadFile(file, data, size, &read, NULL);
  CloseHandle(file);
  if (read != size) return 2;
  if (!HasMidiHeader(data, read)) return 2;

  DMUS_OBJECTDESC descriptor;
  memset(&descriptor, 0, sizeof descriptor);
  descriptor.dwSize = sizeof(DMUS_OBJECTDESC);
  descriptor.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_MEMORY;
  descriptor.guidClass = CLSID_DirectMusicSegment;
  descriptor.llMemLength = size;
  descriptor.pbMemData = data;
  if (FAILED(loader->GetObject(&descriptor, IID_IDirectMusicSegment2, (void**)&s->segment))) {
    s->segment = NULL;
    return 2;
  }
  // From here a failure leaves the new segment in the slot.
  if (FAILED(s->segment->SetParam(GUID_StandardMIDIFile, ALL_TRACK_GROUPS, 0, 0, performance)))
    return 2;
  if (FAILED(s->segment->SetParam(GUID_Download, ALL_TRACK_GROUPS, 0, 0, performance))) return 2;
  MUSIC_TIME length = 0;
  if (FAILED(s->segment->GetLength(&length))) return 2;
  return 0;
}

int PlaySlot(int slot) {
  if (!ValidSlot(slot) || performance == NULL) return 1;
  SegmentSlot* s = &segmentSlots[slot];
  if (s->segment == NULL) return 1;
  if (s->segmentState != NULL) {
    s->segmentState->Release();
    s->segmentState = NULL;
  }
  performance->Stop(NULL, NULL, 0, 0);
  // On the next measure boundary, as soon as possible.
  performance->PlaySegment(s->segment, DMUS_SEGF_MEASURE, 0, &s->segmentState);
  return 0;
}

int UnloadSlot(int slot) {
  if (slot >= SLOT_COUNT) return 1;
  // Whichever slot is named, everything stops.
  if (performance != NULL) performance->Stop(NULL, NULL, 0, 0);
  int first = slot < 0 ? 0 : slot;
  int last = slot < 0 ? SLOT_COUNT - 1 : slot;
  for (int i = first; i <= last; i++) {
    SegmentSlot* s = &segmentSlots[i];
    if (s->segment != NULL)
      s->segment->SetParam(GUID_Unload, ALL_TRACK_GROUPS, 0, 0, performance);
    if (s->segmentState != NULL) {
      s->segmentState->Release();
      s->segmentState = NULL;
    }
    if (s->segment != NULL) {
      s->segment->Release();
      s->segment = NULL;
    }
  }
  return 0;
}

HRESULT StopAll() {
  // With no performance nothing can be playing.
  if (performance == NULL) return S_OK;
  return performance->Stop(NULL, NULL, 0, 0);
}

int SetMasterVolume(int32_t volume) {
  if (performance == NULL) return 0;
  if (FAILED(performance->SetGlobalParam(GUID_PerfMasterVolume, &volume, (DWORD)sizeof volume)))
    return 1;
  return 0;
}

void FreeSlotBlocks() {
  for (int i = 0; i < SLOT_COUNT; i++) {
    SegmentSlot* s = &segmentSlots[i];
    if (s->block == NULL) continue;
    GlobalUnlock(s->block);
    GlobalFree(s->block);
    s->block = NULL;
    s->blockData = NULL;
  }
}

void ResetSlotOffsets() {
  for (int i = 0; i < SLOT_COUNT; i++) segmentSlots[i].offset = 0;
}
