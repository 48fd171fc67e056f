// The MCI "sequencer" device: one Standard MIDI File per open device,
// played on the sound core, its end reported with MM_MCINOTIFY.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "platform/linux/media/media_internal.h"
#include "platform/linux/plat_faults.h"
#include "platform/linux/plat_files.h"
#include "platform/linux/plat_sound.h"
#include "platform/linux/plat_text.h"
#include "platform/linux/plat_ui.h"
#include "platform/linux/win32/mci.h"
#include "platform/linux/win32/user.h"

namespace {

// A program that uses the sequencer opens it at its first PLAY: the
// soundfont and the piano and drum samples are loaded once its window is
// up, so that the first note need not wait for them.
const bool g_warmUpRegistered = (plat_ui::WhenFirstIdle(plat_sound::WarmUpInBackground), true);

struct Device {
  plat_sound::Song* song = nullptr;
  uint64_t play = 0;       // number of the current playback; 0 when none runs
  int playbackId = 0;      // the sound core's id for it, once known
  bool atEnd = false;      // the last play ran to the end of the song
  bool notifyPending = false;
  HWND notifyWindow = nullptr;
  std::string title;       // the file's name without its folder and extension
};

// The name a mixer shows for the song in `element`.
std::string SongTitle(const char* element) {
  std::string hostPath;
  if (!plat_text::WindowsPathToHost(element, &hostPath)) return std::string();
  size_t slash = hostPath.rfind('/');
  std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Commands are carried out one at a time; the lock is not held while a
// play with MCI_WAIT waits for its end.
std::mutex g_commandLock;
// Guards the devices and the log; the sound core's end callback takes it.
// The sound core is never called with it held.
std::mutex g_stateLock;
std::condition_variable g_playEnded;
std::map<MCIDEVICEID, Device> g_devices;
std::vector<plat_records::MciCommand> g_log;
// The log is for tests, which look at a few commands; a player that runs for
// days must not grow it without end.
const size_t kLogLimit = 4096;
MCIDEVICEID g_lastId = 0;
// Playbacks are numbered, never reusing a number, so that the end of a play
// that was already stopped or superseded can never pass for a later one's.
std::atomic<uint64_t> g_nextPlay{1};

// 0xFFFF names every device at once, so ids stay below it.
const MCIDEVICEID kHighestId = 0xFFFE;
const size_t kLargestFile = 64u * 1024 * 1024;
const DWORD_PTR kOpenElementId = 0x00000800L;
const DWORD_PTR kOpenTypeId = 0x00001000L;

// The parameter block every command may take: its callback window first.
struct GenericParms {
  DWORD_PTR dwCallback;
};

void Notify(HWND window, WPARAM code, MCIDEVICEID device) {
  if (window != nullptr) PostMessageA(window, MM_MCINOTIFY, code, (LPARAM)device);
}

// Ends the device's playback bookkeeping, reporting a pending notification
// with `code`. Returns the sound core's playback to stop. Holds g_stateLock.
int EndPlayLocked(MCIDEVICEID id, Device* device, WPARAM code) {
  int playback = device->play != 0 ? device->playbackId : 0;
  if (device->notifyPending) Notify(device->notifyWindow, code, id);
  device->notifyPending = false;
  device->play = 0;
  device->playbackId = 0;
  g_playEnded.notify_all();
  return playback;
}

void OnPlaybackEnd(void* context, int playbackId, plat_sound::EndReason reason) {
  (void)playbackId;
  uint64_t play = (uint64_t)(uintptr_t)context;
  std::lock_guard<std::mutex> lock(g_stateLock);
  for (auto& entry : g_devices) {
    Device& device = entry.second;
    if (device.play != play) continue;
    // Stopped here: by a play on another device or the DirectMusic
    // performance, which share the one synthesizer.
    bool natural = reason == plat_sound::kEndNatural;
    device.atEnd = natural;
    EndPlayLocked(entry.first, &device, natural ? MCI_NOTIFY_SUCCESSFUL : MCI_NOTIFY_ABORTED);
    break;
  }
}

bool HasMidiExtension(const char* name) {
  const char* dot = strrchr(name, '.');
  if (dot == nullptr) return false;
  return strcasecmp(dot, ".mid") == 0 || strcasecmp(dot, ".midi") == 0 ||
         strcasecmp(dot, ".rmi") == 0;
}

// Reads `size` bytes of the descriptor; false on an error or an early end.
bool ReadWhole(int fd, uint8_t* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, bytes + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += (size_t)got;
  }
  return true;
}

MCIERROR ReadSong(const char* element, plat_sound::Song** song) {
  std::string hostPath;
  if (!plat_text::WindowsPathToHost(element, &hostPath)) return MCIERR_FILE_NOT_FOUND;
  // Only a regular file is opened, and the open never waits: a FIFO named
  // like a song is refused as a folder is.
  struct stat info;
  int fd = plat_files::OpenRegular(hostPath, O_RDONLY, &info);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? MCIERR_FILE_NOT_FOUND : MCIERR_INVALID_FILE;
  if ((unsigned long long)info.st_size > kLargestFile) {
    close(fd);
    return MCIERR_OUT_OF_MEMORY;
  }
  std::vector<uint8_t> bytes((size_t)info.st_size);
  bool whole = ReadWhole(fd, bytes.data(), bytes.size());
  close(fd);
  if (!whole) return MCIERR_INVALID_FILE;
  *song = nullptr;
  if (plat_sound::ParseSong(bytes.data(), bytes.size(), song) != plat_sound::kParseOk) {
    if (*song) plat_sound::FreeSong(*song);
    *song = nullptr;
    return MCIERR_INVALID_FILE;
  }
  return 0;
}

// Holds g_stateLock. 0 when every id is taken.
MCIDEVICEID NewIdLocked() {
  for (MCIDEVICEID tries = 0; tries < kHighestId; tries++) {
    g_lastId = g_lastId >= kHighestId ? 1 : g_lastId + 1;
    if (g_devices.find(g_lastId) == g_devices.end()) return g_lastId;
  }
  return 0;
}

MCIERROR Open(DWORD_PTR flags, MCI_OPEN_PARMSA* parms, plat_records::MciCommand* record) {
  if (parms == nullptr) return MCIERR_NULL_PARAMETER_BLOCK;
  bool typed = (flags & MCI_OPEN_TYPE) != 0 && (flags & kOpenTypeId) == 0;
  bool named = (flags & MCI_OPEN_ELEMENT) != 0 && (flags & kOpenElementId) == 0;
  if (typed && parms->lpstrDeviceType) record->deviceType = parms->lpstrDeviceType;
  if (named && parms->lpstrElementName) record->elementName = parms->lpstrElementName;
  parms->wDeviceID = 0;
  if (plat_faults::ShouldFail(plat_faults::Fault::MciOpen)) return MCIERR_HARDWARE;

  if ((flags & kOpenTypeId) != 0) return MCIERR_INVALID_DEVICE_NAME;
  if ((flags & kOpenElementId) != 0) return MCIERR_UNSUPPORTED_FUNCTION;
  if (typed) {
    if (parms->lpstrDeviceType == nullptr || strcasecmp(parms->lpstrDeviceType, "sequencer") != 0)
      return MCIERR_INVALID_DEVICE_NAME;
  } else if (!named || parms->lpstrElementName == nullptr ||
             !HasMidiExtension(parms->lpstrElementName)) {
    // Without a type the file's extension must name the sequencer.
    return MCIERR_INVALID_DEVICE_NAME;
  }
  // The sequencer plays files; a device without one has nothing to play.
  if (!named || parms->lpstrElementName == nullptr) return MCIERR_UNSUPPORTED_FUNCTION;

  plat_sound::Song* song = nullptr;
  MCIERROR read = ReadSong(parms->lpstrElementName, &song);
  if (read != 0) return read;
  if (plat_sound::OpenOutput() != 0) {
    plat_sound::FreeSong(song);
    return MCIERR_SEQ_NOMIDIPRESENT;
  }
  std::lock_guard<std::mutex> lock(g_stateLock);
  MCIDEVICEID id = NewIdLocked();
  if (id == 0) {
    plat_sound::FreeSong(song);
    return MCIERR_OUT_OF_MEMORY;
  }
  g_devices[id].song = song;
  g_devices[id].title = SongTitle(parms->lpstrElementName);
  parms->wDeviceID = id;
  return 0;
}

// On success with MCI_WAIT, *waitFor is the playback to wait for.
MCIERROR Play(MCIDEVICEID id, DWORD_PTR flags, MCI_PLAY_PARMS* parms,
              plat_records::MciCommand* record, uint64_t* waitFor) {
  bool notify = (flags & MCI_NOTIFY) != 0;
  bool fromGiven = (flags & MCI_FROM) != 0;
  if ((notify || fromGiven || (flags & MCI_TO) != 0) && parms == nullptr)
    return MCIERR_NULL_PARAMETER_BLOCK;
  HWND window = notify ? (HWND)parms->dwCallback : nullptr;
  record->callback = window;
  if (fromGiven) record->from = parms->dwFrom;
  // Playing from the start is all the sound core can do.
  if ((flags & MCI_TO) != 0 || (fromGiven && parms->dwFrom != 0))
    return MCIERR_UNSUPPORTED_FUNCTION;

  uint64_t play = 0;
  int previous = 0;
  const plat_sound::Song* song = nullptr;
  std::string title;
  {
    std::lock_guard<std::mutex> lock(g_stateLock);
    auto found = g_devices.find(id);
    if (found == g_devices.end()) return MCIERR_INVALID_DEVICE_ID;
    Device& device = found->second;
    title = device.title;
    if (!fromGiven && device.play != 0) {
      // Already playing: it carries on; only the notification is new.
      if (device.notifyPending) Notify(device.notifyWindow, MCI_NOTIFY_SUPERSEDED, id);
      device.notifyPending = notify;
      device.notifyWindow = window;
      play = device.play;
    } else if (!fromGiven && device.atEnd) {
      // At the end already: done at once.
      if (notify) Notify(window, MCI_NOTIFY_SUCCESSFUL, id);
      return 0;
    } else {
      previous = EndPlayLocked(id, &device, MCI_NOTIFY_SUPERSEDED);
      play = g_nextPlay.fetch_add(1);
      device.play = play;
      device.atEnd = false;
      device.notifyPending = notify;
      device.notifyWindow = window;
      song = device.song;
    }
  }
  if (song != nullptr) {
    if (previous) plat_sound::Stop(previous);
    plat_sound::NameNowPlaying(title.c_str());
    int playback = plat_sound::Play(song, OnPlaybackEnd, (void*)(uintptr_t)play);
    std::lock_guard<std::mutex> lock(g_stateLock);
    // Commands are serialised, so the device is still open; its play number
    // has only moved on if a very short song already ran out.
    auto found = g_devices.find(id);
    if (found != g_devices.end() && found->second.play == play) {
      if (playback == 0) {
        EndPlayLocked(id, &found->second, MCI_NOTIFY_FAILURE);
        return MCIERR_HARDWARE;
      }
      found->second.playbackId = playback;
    }
  }
  if ((flags & MCI_WAIT) != 0) *waitFor = play;
  return 0;
}

void WaitForPlayEnd(MCIDEVICEID id, uint64_t play) {
  std::unique_lock<std::mutex> lock(g_stateLock);
  g_playEnded.wait(lock, [&] {
    auto found = g_devices.find(id);
    return found == g_devices.end() || found->second.play != play;
  });
}

MCIERROR StopOrClose(MCIDEVICEID id, UINT message, DWORD_PTR flags, GenericParms* parms) {
  bool notify = (flags & MCI_NOTIFY) != 0;
  if (notify && parms == nullptr) return MCIERR_NULL_PARAMETER_BLOCK;
  int playback = 0;
  plat_sound::Song* song = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_stateLock);
    auto found = g_devices.find(id);
    if (found == g_devices.end()) return MCIERR_INVALID_DEVICE_ID;
    playback = EndPlayLocked(id, &found->second, MCI_NOTIFY_ABORTED);
    found->second.atEnd = false;
    if (message == MCI_CLOSE) {
      song = found->second.song;
      g_devices.erase(found);
    }
  }
  // Silence first: the song must outlive its playback.
  if (playback) plat_sound::Stop(playback);
  if (song) plat_sound::FreeSong(song);
  if (notify) Notify((HWND)parms->dwCallback, MCI_NOTIFY_SUCCESSFUL, id);
  return 0;
}

}  // namespace

namespace plat_media {

std::vector<plat_records::MciCommand> MciCommandLog() {
  std::lock_guard<std::mutex> lock(g_stateLock);
  return g_log;
}

void ResetMci() {
  std::lock_guard<std::mutex> command(g_commandLock);
  std::vector<int> playbacks;
  std::vector<plat_sound::Song*> songs;
  {
    std::lock_guard<std::mutex> lock(g_stateLock);
    for (auto& entry : g_devices) {
      if (entry.second.play != 0 && entry.second.playbackId != 0)
        playbacks.push_back(entry.second.playbackId);
      songs.push_back(entry.second.song);
    }
    g_devices.clear();
    g_log.clear();
    g_playEnded.notify_all();
  }
  for (int playback : playbacks) plat_sound::Stop(playback);
  for (plat_sound::Song* song : songs) plat_sound::FreeSong(song);
}

}  // namespace plat_media

extern "C" MCIERROR WINAPI mciSendCommandA(MCIDEVICEID device, UINT message, DWORD_PTR flags,
                                           DWORD_PTR parameters) {
  std::unique_lock<std::mutex> commandLock(g_commandLock);
  plat_records::MciCommand record{};
  record.device = device;
  record.message = message;
  record.flags = flags;
  MCIERROR result;
  uint64_t waitFor = 0;
  switch (message) {
    case MCI_OPEN:
      result = Open(flags, (MCI_OPEN_PARMSA*)parameters, &record);
      break;
    case MCI_PLAY:
      result = Play(device, flags, (MCI_PLAY_PARMS*)parameters, &record, &waitFor);
      break;
    case MCI_STOP:
    case MCI_CLOSE:
      result = StopOrClose(device, message, flags, (GenericParms*)parameters);
      break;
    default:
      result = MCIERR_UNRECOGNIZED_COMMAND;
      break;
  }
  record.result = result;
  if (plat_faults::Recording()) {
    std::lock_guard<std::mutex> lock(g_stateLock);
    if (g_log.size() < kLogLimit) g_log.push_back(record);
  }
  if (waitFor != 0) {
    // Other threads may stop or close the device meanwhile.
    commandLock.unlock();
    WaitForPlayEnd(device, waitFor);
  }
  return result;
}
