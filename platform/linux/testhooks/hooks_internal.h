// platform/linux/testhooks: the hooks of platform/testhooks.h, for tests and benchmarks only.
// May include: platform/testhooks.h, platform/linux/plat_*.h, platform/linux/*/*.h, the C and C++ libraries.
//
// How the parts' hooks join the library: each part's file registers the
// resets of its part, and ResetAll runs what was registered, in the order of
// the parts (kernel, user, comdlg, sound, media).
#pragma once

namespace testhooks_parts {

// Adds a reset that ResetAll runs after those registered before it.
void RegisterReset(void (*reset)());

// Each part's file of this library. ResetAll calls them once, by name, so
// that every part's hooks are linked whatever a test calls (a registration
// by a static object could be dropped from the static library).
void RegisterKernel();
void RegisterUser();
void RegisterComdlg();
void RegisterSound();
void RegisterMedia();

}  // namespace testhooks_parts
