/* A MIDI output driver that records instead of sounding, for the Wine
   playback tests: installed in the test's prefix in place of the MIDI
   mapper, it is the one output that Wine's MCI sequencer finds. Every
   message it is given becomes one line of the file named by
   SONREL_MIDI_RECORD, with the QueryPerformanceCounter time in
   microseconds first:

     <microseconds> open | close | reset
     <microseconds> short <status> [<data1> [<data2>]]     (hex bytes)
     <microseconds> long <byte> <byte> ...                 (hex bytes)

   The file is opened for each line and closed again, so each line is on
   disk when the call returns and a test may move the file away between
   cases. One device, which accepts one open at a time. */
#include <windows.h>
#include <mmsystem.h>
#include <stdio.h>
#include <string.h>

/* The driver interface as its documentation gives it: the messages a MIDI
   output driver's modMessage receives, the block MODM_OPEN hands it, and
   the system's callback helper (exported by winmm). */
enum {
  kModGetNumDevs = 1,
  kModGetDevCaps = 2,
  kModOpen = 3,
  kModClose = 4,
  kModPrepare = 5,
  kModUnprepare = 6,
  kModData = 7,
  kModLongData = 8,
  kModReset = 9,
  kModGetVolume = 10,
  kModSetVolume = 11,
  kModCachePatches = 12,
  kModCacheDrumPatches = 13
};

typedef struct {
  HMIDI midi;
  DWORD_PTR callback;
  DWORD_PTR instance;
  DWORD_PTR devNode;
  DWORD idCount;
  DWORD ids[2]; /* stream ids: not used by an output that takes no streams */
} OpenDescription;

BOOL WINAPI DriverCallback(DWORD_PTR callback, DWORD flags, HDRVR device, DWORD message,
                           DWORD_PTR user, DWORD_PTR param1, DWORD_PTR param2);

/* What winmm sends every driver before and after its own messages. */
enum { kDrvmInit = 100, kDrvmExit = 101, kDrvmDisable = 102, kDrvmEnable = 103 };

/* DriverProc's messages, the installable driver's (DRV_*), come from
   windows.h; this is its answer to those it takes. */
#define kDriverDone 1
/* Asks whether the driver has a settings dialog (it has none). */
#define kDrvQueryConfigure 0x0008

/* The one client: MODM_OPEN's callback and its flags, kept for MOM_*. */
static OpenDescription g_client;
static DWORD g_clientFlags;
static BOOL g_open;

static void Record(const char* text) {
  char path[MAX_PATH];
  char line[4096 + 64];
  LARGE_INTEGER now, frequency;
  HANDLE file;
  DWORD written;
  int length;
  DWORD got = GetEnvironmentVariableA("SONREL_MIDI_RECORD", path, sizeof path);
  if (got == 0 || got >= sizeof path) return;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  length = snprintf(line, sizeof line, "%lld %s\n",
                    (long long)(now.QuadPart * 1000000.0 / (double)frequency.QuadPart), text);
  if (length <= 0 || length >= (int)sizeof line) return;
  file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return;
  WriteFile(file, line, (DWORD)length, &written, NULL);
  CloseHandle(file);
}

static void Notify(DWORD message, DWORD_PTR param1) {
  DriverCallback(g_client.callback, HIWORD(g_clientFlags & CALLBACK_TYPEMASK), (HDRVR)g_client.midi, message,
                 g_client.instance, param1, 0);
}

/* How many bytes a short message has, from its status byte. */
static int ShortLength(unsigned status) {
  if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;
  if (status == 0xF1 || status == 0xF3) return 2;
  if (status == 0xF2) return 3;
  return 1;
}

static DWORD RecordShort(DWORD message) {
  char text[32];
  unsigned status = message & 0xFF;
  int length = ShortLength(status);
  if (length == 1)
    snprintf(text, sizeof text, "short %02X", status);
  else if (length == 2)
    snprintf(text, sizeof text, "short %02X %02X", status, (unsigned)(message >> 8) & 0xFF);
  else
    snprintf(text, sizeof text, "short %02X %02X %02X", status, (unsigned)(message >> 8) & 0xFF,
             (unsigned)(message >> 16) & 0xFF);
  Record(text);
  return MMSYSERR_NOERROR;
}

static DWORD RecordLong(MIDIHDR* header, DWORD size) {
  char text[4096];
  DWORD i;
  int used;
  if (!header || size < sizeof(MIDIHDR) || !header->lpData) return MMSYSERR_INVALPARAM;
  if (!(header->dwFlags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
  used = snprintf(text, sizeof text, "long");
  for (i = 0; i < header->dwBufferLength && used + 4 < (int)sizeof text; i++)
    used += snprintf(text + used, sizeof text - used, " %02X", (unsigned char)header->lpData[i]);
  Record(text);
  header->dwFlags &= ~MHDR_INQUEUE;
  header->dwFlags |= MHDR_DONE;
  Notify(MOM_DONE, (DWORD_PTR)header);
  return MMSYSERR_NOERROR;
}

/* The system asks a 32-bit driver for its capabilities in UTF-16. */
static DWORD GetCaps(MIDIOUTCAPSW* caps, DWORD size) {
  MIDIOUTCAPSW full;
  if (!caps) return MMSYSERR_INVALPARAM;
  memset(&full, 0, sizeof full);
  full.wMid = 0xFF; /* no maker's id */
  full.wPid = 1;
  full.vDriverVersion = 0x0100;
  lstrcpynW(full.szPname, L"Sonrel MIDI recorder", sizeof full.szPname / sizeof full.szPname[0]);
  full.wTechnology = MOD_MIDIPORT;
  full.wVoices = 0;
  full.wNotes = 0;
  full.wChannelMask = 0xFFFF;
  full.dwSupport = 0;
  memcpy(caps, &full, size < sizeof full ? size : sizeof full);
  return MMSYSERR_NOERROR;
}

DWORD WINAPI modMessage(UINT device, UINT message, DWORD_PTR user, DWORD_PTR param1, DWORD_PTR param2) {
  (void)user;
  switch (message) {
    case kDrvmInit:
    case kDrvmExit:
    case kDrvmEnable:
    case kDrvmDisable:
      return MMSYSERR_NOERROR;
    case kModGetNumDevs:
      return 1;
  }
  /* As the mapper it is addressed as device -1 (0xFFFF as winmm passes it). */
  if (device != 0 && device != 0xFFFF && device != (UINT)-1) return MMSYSERR_BADDEVICEID;
  switch (message) {
    case kModGetDevCaps:
      return GetCaps((MIDIOUTCAPSW*)param1, (DWORD)param2);
    case kModOpen:
      if (!param1) return MMSYSERR_INVALPARAM;
      if (g_open) return MMSYSERR_ALLOCATED;
      g_client = *(const OpenDescription*)param1;
      g_clientFlags = (DWORD)param2;
      g_open = TRUE;
      Record("open");
      Notify(MOM_OPEN, 0);
      return MMSYSERR_NOERROR;
    case kModClose:
      if (!g_open) return MMSYSERR_ERROR;
      Record("close");
      Notify(MOM_CLOSE, 0);
      g_open = FALSE;
      return MMSYSERR_NOERROR;
    case kModData:
      return RecordShort((DWORD)param1);
    case kModLongData:
      return RecordLong((MIDIHDR*)param1, (DWORD)param2);
    case kModPrepare:
    case kModUnprepare:
      /* The system prepares headers itself when the driver leaves it. */
      return MMSYSERR_NOTSUPPORTED;
    case kModReset:
      Record("reset");
      return MMSYSERR_NOERROR;
    case kModGetVolume:
      if (param1) *(DWORD*)param1 = 0xFFFFFFFF;
      return MMSYSERR_NOERROR;
    case kModSetVolume:
    case kModCachePatches:
    case kModCacheDrumPatches:
      return MMSYSERR_NOERROR;
  }
  return MMSYSERR_NOTSUPPORTED;
}

LRESULT WINAPI DriverProc(DWORD_PTR id, HDRVR driver, UINT message, LPARAM param1, LPARAM param2) {
  switch (message) {
    case DRV_LOAD:
    case DRV_FREE:
    case DRV_OPEN:
    case DRV_CLOSE:
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_INSTALL:
    case DRV_REMOVE:
      return kDriverDone;
    case kDrvQueryConfigure:
      return 0;
  }
  return DefDriverProc(id, driver, message, param1, param2);
}
