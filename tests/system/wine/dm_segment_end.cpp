/* Whether a DirectMusic performance tells a segment's end, for the Wine
   stage: sets up as sonrel_dm does (a DirectSound object, Init with it,
   the default port, segment notifications to an event), plays a Standard
   MIDI File from memory and prints every notification it is given and
   when the segment stops playing, for the song's length and 5 s more.
   The last line says whether the end was told:

     segment end: told at <ms> ms
     segment end: never told (the segment stopped playing at <ms> ms)

   Exit code 0 when told, 3 when not, 1 when the performance could not be
   set up (no sound device, say). Usage: dm_segment_end SONG.mid */
#include <windows.h>
#include <dmusici.h>
#include <dsound.h>
#include <stdio.h>

static const char* kOptionNames[] = {"start", "end", "almost end", "loop", "abort"};

static int Fail(const char* what, HRESULT result) {
  printf("set-up failed: %s (0x%08lX)\n", what, (unsigned long)result);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: dm_segment_end SONG.mid\n");
    return 2;
  }
  static BYTE song[1 << 20];
  DWORD size = 0;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE || !ReadFile(file, song, sizeof song, &size, NULL) || size == 0) {
    printf("cannot read %s\n", argv[1]);
    return 2;
  }
  CloseHandle(file);

  HWND window = GetDesktopWindow();
  IDirectSound* sound = NULL;
  HRESULT result = DirectSoundCreate(NULL, &sound, NULL);
  if (FAILED(result)) return Fail("DirectSoundCreate", result);
  sound->SetCooperativeLevel(window, DSSCL_NORMAL);
  CoInitialize(NULL);
  IDirectMusicPerformance* performance = NULL;
  result = CoCreateInstance(CLSID_DirectMusicPerformance, NULL, CLSCTX_INPROC_SERVER,
                            IID_IDirectMusicPerformance2, (void**)&performance);
  if (FAILED(result)) return Fail("the performance", result);
  if (FAILED(result = performance->Init(NULL, sound, window))) return Fail("Init", result);
  if (FAILED(result = performance->AddPort(NULL))) return Fail("AddPort", result);
  IDirectMusicLoader* loader = NULL;
  result = CoCreateInstance(CLSID_DirectMusicLoader, NULL, CLSCTX_INPROC_SERVER, IID_IDirectMusicLoader,
                            (void**)&loader);
  if (FAILED(result)) return Fail("the loader", result);

  DMUS_OBJECTDESC descriptor;
  ZeroMemory(&descriptor, sizeof descriptor);
  descriptor.dwSize = sizeof descriptor;
  descriptor.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_MEMORY;
  descriptor.guidClass = CLSID_DirectMusicSegment;
  descriptor.llMemLength = size;
  descriptor.pbMemData = song;
  IDirectMusicSegment* segment = NULL;
  result = loader->GetObject(&descriptor, IID_IDirectMusicSegment2, (void**)&segment);
  if (FAILED(result)) return Fail("the segment", result);
  segment->SetParam(GUID_StandardMIDIFile, 0xFFFFFFFF, 0, 0, performance);
  segment->SetParam(GUID_Download, 0xFFFFFFFF, 0, 0, performance);
  MUSIC_TIME length = 0;
  segment->GetLength(&length);

  HANDLE event = CreateEventA(NULL, FALSE, FALSE, NULL);
  if (FAILED(result = performance->AddNotificationType(GUID_NOTIFICATION_SEGMENT)))
    printf("AddNotificationType: 0x%08lX\n", (unsigned long)result);
  if (FAILED(result = performance->SetNotificationHandle(event, 0)))
    printf("SetNotificationHandle: 0x%08lX\n", (unsigned long)result);
  IDirectMusicSegmentState* state = NULL;
  if (FAILED(result = performance->PlaySegment(segment, 0, 0, &state))) return Fail("PlaySegment", result);
  DWORD started = GetTickCount();
  printf("playing: %ld ticks (at 768 a quarter note)\n", (long)length);

  /* The song's length at 120 beats a minute (when the segment tells it),
     and 5 s more. */
  DWORD limit = (DWORD)(length > 0 ? length / 768 * 500 : 0) + 5000;
  long toldAt = -1;
  long stoppedAt = -1;
  int events = 0;
  while (GetTickCount() - started < limit) {
    if (WaitForSingleObject(event, 50) == WAIT_OBJECT_0) events++;
    DMUS_NOTIFICATION_PMSG* message = NULL;
    while (performance->GetNotificationPMsg(&message) == S_OK && message != NULL) {
      DWORD option = message->dwNotificationOption;
      long at = (long)(GetTickCount() - started);
      printf("notification: segment %s at %ld ms\n", option < 5 ? kOptionNames[option] : "(other)", at);
      if (option == DMUS_NOTIFICATION_SEGEND && toldAt < 0) toldAt = at;
      performance->FreePMsg((DMUS_PMSG*)message);
      message = NULL;
    }
    if (stoppedAt < 0 && performance->IsPlaying(segment, NULL) != S_OK) {
      stoppedAt = (long)(GetTickCount() - started);
      printf("the segment stopped playing at %ld ms\n", stoppedAt);
    }
  }
  printf("notification event set %d times\n", events);
  performance->Stop(NULL, NULL, 0, 0);
  performance->SetNotificationHandle(NULL, 0);
  CloseHandle(event);
  if (state) state->Release();
  segment->Release();
  loader->Release();
  performance->CloseDown();
  performance->Release();
  sound->Release();
  CoUninitialize();
  if (toldAt >= 0) {
    printf("segment end: told at %ld ms\n", toldAt);
    return 0;
  }
  printf("segment end: never told (the segment stopped playing at %ld ms)\n", stoppedAt);
  return 3;
}
