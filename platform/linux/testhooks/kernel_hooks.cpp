// The kernel part's hooks: limits on files, the open interlude and the test
// clock, all kept by the kernel part itself (kernel_internal.h).
#include "platform/linux/kernel/kernel_internal.h"
#include "platform/linux/testhooks/hooks_internal.h"
#include "platform/testhooks.h"

namespace {

void ResetKernel() {
  plat_kernel::ResetFileLimits();
  // The tests' clock stops; the time it gained stays, so that the tick count
  // never runs backwards.
  plat_kernel::SetTestClock(nullptr, false);
}

}  // namespace

namespace testhooks_parts {

void RegisterKernel() { RegisterReset(ResetKernel); }

}  // namespace testhooks_parts

namespace testhooks {

void SetDiskSpace(long long bytes) { plat_kernel::SetDiskSpace(bytes); }

void SetWindowsPathLimit(bool on) { plat_kernel::SetWindowsPathLimit(on); }

void SetOpenInterlude(const std::function<void(const std::string& windowsPath)>& interlude) {
  plat_kernel::SetOpenInterlude(interlude);
}

void SetTestClock(const std::function<void(DWORD milliseconds)>& step, bool on) {
  plat_kernel::SetTestClock(step, on);
}

unsigned long long TestClockMilliseconds() { return plat_kernel::TestClockMilliseconds(); }

}  // namespace testhooks
