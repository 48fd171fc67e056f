// The DirectMusic engine's five segment slots: a Standard MIDI File read
// whole into the slot's own memory block and handed to the loader from
// there. Window thread only. The shell uses slot 0; the others stay empty.
#pragma once

#include <stdint.h>

#include "platform/win32.h"

#define SLOT_COUNT 5
#define MIDI_FILE_LIMIT 334848  // 0x51C00: a file must be smaller than this
#define SLOT_BLOCK_SIZE 335872  // 0x52000: MIDI_FILE_LIMIT + 1024
#define MAX_SLOT_OFFSET 1022

struct SegmentSlot {
  // Requested as IDirectMusicSegment2, whose method order it shares.
  IDirectMusicSegment* segment;
  IDirectMusicSegmentState* segmentState;  // from the last PlaySegment
  HGLOBAL block;     // SLOT_BLOCK_SIZE bytes, allocated at the first load
  BYTE* blockData;   // locked once at allocation, until Shutdown
  int32_t offset;    // where the current file's bytes begin, 0 to 1022
};

extern SegmentSlot segmentSlots[SLOT_COUNT];

// 0 loaded; 1 bad slot index; 2 failed; 3 file too large.
int LoadSlot(int slot, const char* path);
// 0 started; 1 bad slot index, no performance or no segment.
int PlaySlot(int slot);
// A negative slot names every slot. 0 done; 1 when slot is above 4.
int UnloadSlot(int slot);
// The result of the performance's Stop.
HRESULT StopAll();
// Hundredths of a decibel. 0 set (or no performance); 1 refused.
int SetMasterVolume(int32_t volume);

// Shutdown's part: every block unlocked and freed, the slots new again.
void FreeSlotBlocks();
// Start's part: every offset back to 0.
void ResetSlotOffsets();
