// Global memory. A moveable block never moves here: its lock returns the
// same address for the block's whole life, which is what callers that keep
// a locked pointer rely on. A fixed block's handle is its address.
#include <stdint.h>
#include <stdlib.h>

#include <mutex>
#include <unordered_map>

#include "platform/linux/plat_faults.h"
#include "platform/linux/win32/kernel.h"


namespace {

struct Block {
  void* data;
  bool moveable;
  unsigned lockCount;
};

// Never destroyed, so that a thread still running at exit can free.
struct BlockTable {
  std::mutex mutex;
  std::unordered_map<uintptr_t, Block> blocks;
  // Moveable handles are tokens, not addresses, so that a moveable handle
  // used as a pointer is caught as an invalid handle by the calls below.
  // They are 4 modulo 8, which no allocation's address is.
  uintptr_t nextToken = 0x10000004;
};

BlockTable& Blocks() {
  static BlockTable* table = new BlockTable;
  return *table;
}

}  // namespace

extern "C" {

HGLOBAL WINAPI GlobalAlloc(UINT flags, size_t bytes) {
  if (plat_faults::ShouldFail(plat_faults::Fault::GlobalAlloc)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return NULL;
  }
  // Zero bytes still gets its own block, so the handle is unique.
  size_t size = bytes == 0 ? 1 : bytes;
  void* data = (flags & GMEM_ZEROINIT) ? calloc(1, size) : malloc(size);
  if (data == NULL) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return NULL;
  }
  Block block;
  block.data = data;
  block.moveable = (flags & GMEM_MOVEABLE) != 0;
  block.lockCount = 0;
  BlockTable& table = Blocks();
  std::lock_guard<std::mutex> hold(table.mutex);
  uintptr_t handle;
  if (block.moveable) {
    handle = table.nextToken;
    table.nextToken += 8;
  } else {
    handle = (uintptr_t)data;
  }
  table.blocks[handle] = block;
  return (HGLOBAL)handle;
}

LPVOID WINAPI GlobalLock(HGLOBAL memory) {
  BlockTable& table = Blocks();
  std::lock_guard<std::mutex> hold(table.mutex);
  auto found = table.blocks.find((uintptr_t)memory);
  if (found == table.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return NULL;
  }
  if (found->second.moveable) found->second.lockCount++;
  return found->second.data;
}

BOOL WINAPI GlobalUnlock(HGLOBAL memory) {
  BlockTable& table = Blocks();
  std::lock_guard<std::mutex> hold(table.mutex);
  auto found = table.blocks.find((uintptr_t)memory);
  if (found == table.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Block& block = found->second;
  // A fixed block has no lock count and is always usable.
  if (!block.moveable) return TRUE;
  if (block.lockCount == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  block.lockCount--;
  if (block.lockCount == 0) {
    SetLastError(ERROR_SUCCESS);
    return FALSE;
  }
  return TRUE;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
  void* data = NULL;
  {
    BlockTable& table = Blocks();
    std::lock_guard<std::mutex> hold(table.mutex);
    auto found = table.blocks.find((uintptr_t)memory);
    if (found == table.blocks.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return memory;
    }
    data = found->second.data;
    table.blocks.erase(found);
  }
  plat_faults::Note("GlobalFree", "block");
  free(data);
  return NULL;
}

}  // extern "C"
