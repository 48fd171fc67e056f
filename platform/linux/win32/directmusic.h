// COM, DirectSound and DirectMusic (platform/linux/media, on the layer's
// sound core): the objects and methods the DirectMusic player calls.
//
// Implemented:
//  [x] CoInitialize/CoUninitialize (counted per thread), CoCreateInstance
//      for the performance and loader classes
//  [x] DirectSoundCreate and IDirectSound::SetCooperativeLevel
//  [x] IDirectMusicPerformance: Init, AddPort (the default port),
//      PlaySegment, Stop, SetGraph, SetGlobalParam (master volume),
//      SetNotificationHandle, AddNotificationType, GetNotificationPMsg,
//      FreePMsg, CloseDown
//  [x] IDirectMusicLoader::GetObject for a Standard MIDI File in memory
//      (DMUS_OBJ_MEMORY)
//  [x] IDirectMusicSegment: GetLength, SetParam (standard MIDI file,
//      download, unload)
//  [x] segment notifications: start, end, almost end, loop, abort
//
// Left out:
//  [ ] every other COM class, aggregation (CLASS_E_NOAGGREGATION),
//      apartments and marshalling
//  [ ] DirectSound buffers
//  [ ] loading by file name or stream, styles, bands, DLS collections,
//      tools and graphs (SetGraph takes only NULL), ports other than
//      the default
#pragma once

#include "platform/linux/win32/base.h"
#include "platform/linux/win32/kernel.h"

// Declares the identifiers, result codes, structures and abstract interfaces through which a
// caller plays music; the only behaviour defined here is GUID comparison. A loader turns a
// descriptor into a segment, a performance plays it, and progress comes back as notification
// messages that the caller fetches and then frees. The interfaces derive from IUnknown, so objects
// live by reference count. The order of the virtual methods fixes their table slots, so callers
// and implementations must be built from the same declarations.
typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
// IID and CLSID are the same type as GUID, so one comparison serves them all, but the compiler
// won't notice an interface id passed where a class id belongs.
typedef GUID IID;
typedef GUID CLSID;

#ifdef __cplusplus
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
// Compares by value, so two copies of an identifier defined in different places are still equal.
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; i++)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
#endif

#define S_OK ((HRESULT)0)
// A success code despite its name: it is 1, and SUCCEEDED tests only for non-negative values.
// Comparing with S_OK is therefore stricter than SUCCEEDED.
#define S_FALSE ((HRESULT)1)
// The cast to a signed 32-bit HRESULT makes codes with the top bit set negative, which is what
// FAILED tests. E_FAIL, 0x80004005, becomes -2147467259.
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_FAIL ((HRESULT)0x80004005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2

#ifdef __cplusplus
struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
 protected:
  // Protected and not virtual: deleting through an interface pointer doesn't compile, which leaves
  // Release as the way to let go, and the destructor takes no slot in the method table. The
  // derived interfaces repeat this.
  ~IUnknown() {}
};
typedef IUnknown* LPUNKNOWN;

extern "C" {
HRESULT WINAPI CoInitialize(LPVOID reserved);
void WINAPI CoUninitialize(void);
// The result comes back through an untyped pointer, so the variable passed as object must be of
// the interface type that iid names.
HRESULT WINAPI CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID iid,
                                LPVOID* object);
}

// ---------------------------------------------------------------- DirectSound
#define DS_OK ((HRESULT)0)
#define DSERR_NODRIVER ((HRESULT)0x88780078)
// The same value as E_FAIL, so a caller can't tell the two apart.
#define DSERR_GENERIC E_FAIL
#define DSSCL_NORMAL 1

struct IDirectSound : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) = 0;
 protected:
  ~IDirectSound() {}
};
typedef IDirectSound* LPDIRECTSOUND;

extern "C" HRESULT WINAPI DirectSoundCreate(const GUID* device, LPDIRECTSOUND* directSound,
                                            LPUNKNOWN outer);

// ---------------------------------------------------------------- DirectMusic
typedef LONG MUSIC_TIME;

#define DMUS_SEGF_MEASURE 0x2000
// These two are bits for dwValidData, which says which descriptor fields are filled in. A file in
// memory with its class given sets both: 0x2 | 0x400 = 0x402.
#define DMUS_OBJ_CLASS 0x00000002
#define DMUS_OBJ_MEMORY 0x00000400

// Consecutive values rather than bits, so dwNotificationOption is to be compared, not masked. The
// start is 0, which means that a zeroed message reads as a segment start.
#define DMUS_NOTIFICATION_SEGSTART 0
#define DMUS_NOTIFICATION_SEGEND 1
#define DMUS_NOTIFICATION_SEGALMOSTEND 2
#define DMUS_NOTIFICATION_SEGLOOP 3
#define DMUS_NOTIFICATION_SEGABORT 4

#define DMUS_E_NOT_INIT ((HRESULT)0x88781207)
#define DMUS_E_UNSUPPORTED_STREAM ((HRESULT)0x88781209)
#define DMUS_E_INVALIDFILE ((HRESULT)0x88781163)
#define DMUS_E_LOADER_FAILEDOPEN ((HRESULT)0x88782001)

typedef struct _DMUS_VERSION {
  DWORD dwVersionMS;
  DWORD dwVersionLS;
} DMUS_VERSION;

// Used here only through pointers, so incomplete types are enough.
struct IStream;
struct IDirectMusic;
struct IDirectMusicPort;
struct IDirectMusicGraph;
struct IDirectMusicTool;

// For a file in memory, pbMemData and llMemLength give its bytes and their count. The names are
// arrays of 16-bit units, while wchar_t has 32 bits on Linux, so wide string literals can't be
// copied into them directly.
typedef struct _DMUS_OBJECTDESC {
  DWORD dwSize;
  DWORD dwValidData;
  GUID guidObject;
  GUID guidClass;
  FILETIME ftDate;
  DMUS_VERSION vVersion;
  WCHAR wszName[64];
  WCHAR wszCategory[64];
  WCHAR wszFileName[260];
  LONGLONG llMemLength;
  LPBYTE pbMemData;
  IStream* pStream;
} DMUS_OBJECTDESC, *LPDMUS_OBJECTDESC;

// The message header every performance message starts with.
#define DMUS_PMSG_PART_FIELDS      \
  DWORD dwSize;                    \
  REFERENCE_TIME rtTime;           \
  MUSIC_TIME mtTime;               \
  DWORD dwFlags;                   \
  DWORD dwPChannel;                \
  DWORD dwVirtualTrackID;          \
  IDirectMusicTool* pTool;         \
  IDirectMusicGraph* pGraph;       \
  DWORD dwType;                    \
  DWORD dwVoiceID;                 \
  DWORD dwGroupID;                 \
  IUnknown* punkUser;

// Just the common header, which lets code handle a message before knowing its kind.
typedef struct _DMUS_PMSG {
  DMUS_PMSG_PART_FIELDS
} DMUS_PMSG;

// Begins with the same fields in the same order as DMUS_PMSG, so a pointer to it can be cast to
// the header type, as FreePMsg requires.
typedef struct _DMUS_NOTIFICATION_PMSG {
  DMUS_PMSG_PART_FIELDS
  GUID guidNotificationType;
  DWORD dwNotificationOption;
  DWORD dwField1;
  DWORD dwField2;
} DMUS_NOTIFICATION_PMSG;

struct IDirectMusicSegment;
// Adds no methods of its own: it serves as a token for one playing of a segment, handed out by
// PlaySegment and accepted by Stop.
struct IDirectMusicSegmentState : IUnknown {
 protected:
  ~IDirectMusicSegmentState() {}
};

struct IDirectMusicSegment : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLength(MUSIC_TIME* length) = 0;
  // The type GUID decides what param points to, and the compiler can't check that the two match.
  virtual HRESULT STDMETHODCALLTYPE SetParam(REFGUID type, DWORD groupBits, DWORD index,
                                             MUSIC_TIME time, void* param) = 0;
 protected:
  ~IDirectMusicSegment() {}
};

// Init comes before the other calls and CloseDown after them; releasing the last reference is a
// separate step.
struct IDirectMusicPerformance : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Init(IDirectMusic** music, LPDIRECTSOUND directSound,
                                         HWND window) = 0;
  virtual HRESULT STDMETHODCALLTYPE PlaySegment(IDirectMusicSegment* segment, DWORD flags,
                                                LONGLONG startTime,
                                                IDirectMusicSegmentState** segmentState) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop(IDirectMusicSegment* segment,
                                         IDirectMusicSegmentState* segmentState,
                                         MUSIC_TIME time, DWORD flags) = 0;
  // Takes back a message obtained from GetNotificationPMsg, cast to the header type.
  virtual HRESULT STDMETHODCALLTYPE FreePMsg(DMUS_PMSG* message) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetGraph(IDirectMusicGraph* graph) = 0;
  // The event tells a waiting thread that messages are ready to be fetched. REFERENCE_TIME counts
  // units of 100 nanoseconds, so 10,000,000 is one second.
  virtual HRESULT STDMETHODCALLTYPE SetNotificationHandle(HANDLE event,
                                                          REFERENCE_TIME minimum) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNotificationPMsg(DMUS_NOTIFICATION_PMSG** message) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddNotificationType(REFGUID type) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddPort(IDirectMusicPort* port) = 0;
  // The data is untyped, so type and size together must describe it.
  virtual HRESULT STDMETHODCALLTYPE SetGlobalParam(REFGUID type, void* data, DWORD size) = 0;
  virtual HRESULT STDMETHODCALLTYPE CloseDown() = 0;
 protected:
  ~IDirectMusicPerformance() {}
};

struct IDirectMusicLoader : IUnknown {
  // The descriptor says where the object's data is, and iid says which interface object receives.
  virtual HRESULT STDMETHODCALLTYPE GetObject(LPDMUS_OBJECTDESC descriptor, REFIID iid,
                                              LPVOID* object) = 0;
 protected:
  ~IDirectMusicLoader() {}
};
#endif  // __cplusplus
