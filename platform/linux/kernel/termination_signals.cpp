// SIGTERM and SIGHUP (a logout, a closed terminal) while the program has a
// file open for writing wait until the last such file is closed: a save under
// way finishes, or puts the old bytes back, and is never cut between its
// write and its cut. The process then ends by that signal, with the status
// it would have had at once. With no such file open the signal acts at once.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <mutex>

#include "platform/linux/kernel/files_internal.h"

namespace plat_kernel {
namespace {

std::atomic<int> g_writersOpen{0};
std::atomic<int> g_pendingSignal{0};
std::once_flag g_installed;

// The signal's own action again, then the signal: the usual end and status.
void EndBy(int signalNumber) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signalNumber);
}

void OnTermination(int signalNumber) {
  if (g_writersOpen.load() > 0) {
    g_pendingSignal.store(signalNumber);
    // The last file may have closed meanwhile, before it looked.
    if (g_writersOpen.load() > 0) return;
  }
  EndBy(signalNumber);
}

void Install() {
  for (int signalNumber : {SIGTERM, SIGHUP}) {
    struct sigaction current = {};
    // A signal the program was started ignoring (nohup) stays ignored.
    if (sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = OnTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
  }
}

}  // namespace

void NoteWriterOpened() {
  std::call_once(g_installed, Install);
  g_writersOpen.fetch_add(1);
}

void NoteWriterClosed() {
  if (g_writersOpen.fetch_sub(1) != 1) return;
  int pending = g_pendingSignal.exchange(0);
  if (pending != 0) EndBy(pending);
}

}  // namespace plat_kernel
