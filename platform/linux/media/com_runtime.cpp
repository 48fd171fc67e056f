// COM start-up per thread and the two classes the layer can create.
#include <map>
#include <string>
#include <mutex>
#include <thread>

#include "platform/linux/media/dm_objects.h"
#include "platform/linux/media/media_ids.h"
#include "platform/linux/media/media_internal.h"
#include "platform/linux/plat_faults.h"

namespace {

// Kept in one table rather than thread-local storage so that a test reset
// can forget the start-ups of threads that are gone.
std::mutex g_comLock;
std::map<std::thread::id, int> g_startCounts;

}  // namespace

namespace plat_media {

bool ComStartedOnThisThread() {
  std::lock_guard<std::mutex> lock(g_comLock);
  auto found = g_startCounts.find(std::this_thread::get_id());
  return found != g_startCounts.end() && found->second > 0;
}

void ResetCom() {
  std::lock_guard<std::mutex> lock(g_comLock);
  g_startCounts.clear();
}

}  // namespace plat_media

extern "C" HRESULT WINAPI CoInitialize(LPVOID reserved) {
  if (plat_faults::ShouldFail(plat_faults::Fault::CoInitialize)) return E_OUTOFMEMORY;
  if (reserved != nullptr) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(g_comLock);
  int& count = g_startCounts[std::this_thread::get_id()];
  count++;
  return count == 1 ? S_OK : S_FALSE;
}

extern "C" void WINAPI CoUninitialize(void) {
  plat_faults::Count(plat_faults::Fault::CoUninitialize);
  std::lock_guard<std::mutex> lock(g_comLock);
  auto found = g_startCounts.find(std::this_thread::get_id());
  if (found == g_startCounts.end()) return;
  if (--found->second <= 0) g_startCounts.erase(found);
}

extern "C" HRESULT WINAPI CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context,
                                           REFIID iid, LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!plat_media::ComStartedOnThisThread()) return plat_media::kCoNotInitialized;
  bool performance = classId == plat_media::kClsidPerformance;
  bool loader = classId == plat_media::kClsidLoader;
  plat_faults::Note(performance ? "CoCreateInstance:Performance"
                    : loader    ? "CoCreateInstance:Loader"
                                : "CoCreateInstance:Other",
                    std::to_string(context).c_str());
  // Both classes live in process; a caller that allows only out-of-process
  // servers finds no class.
  if ((!performance && !loader) || (context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0)
    return REGDB_E_CLASSNOTREG;
  if (plat_faults::ShouldFail(performance ? plat_faults::Fault::CoCreatePerformance
                                          : plat_faults::Fault::CoCreateLoader))
    return E_OUTOFMEMORY;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return performance ? plat_media::CreatePerformance(iid, object)
                     : plat_media::CreateLoader(iid, object);
}
