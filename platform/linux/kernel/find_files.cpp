// FindFirstFileA, FindNextFileA and FindClose: the names of one folder that
// match a pattern of '*' and '?' in its last part, as the programs see them
// (code page 932, or the alias of a name it cannot spell). The folder is read
// once, at FindFirstFileA, in one pass, and aliased once from that listing: a
// slow file system costs a few calls however many names it holds, and a
// folder of names code page 932 cannot spell costs one aliasing, not one a
// name.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/kernel/files_internal.h"
#include "platform/linux/kernel/kernel_objects.h"
#include "platform/linux/plat_text.h"

namespace plat_kernel {
namespace {

struct FindObject : KernelObject {
  FindObject() : KernelObject(ObjectKind::Find) {}
  std::vector<WIN32_FIND_DATAA> found;
  size_t next = 0;
};

// Bytes of the character at `text` (a double-byte character is two).
int CharacterBytes(const char* text) {
  return plat_text::IsCp932LeadByte((unsigned char)text[0]) && text[1] != 0 ? 2 : 1;
}

char Folded(char byte) { return byte >= 'a' && byte <= 'z' ? (char)(byte - 32) : byte; }

// Case-blind for ASCII, as the system's names are.
bool Matches(const char* pattern, const char* name) {
  if (*pattern == 0) return *name == 0;
  if (*pattern == '*') {
    for (const char* rest = name;; rest += CharacterBytes(rest)) {
      if (Matches(pattern + 1, rest)) return true;
      if (*rest == 0) return false;
    }
  }
  if (*name == 0) return false;
  int patternBytes = CharacterBytes(pattern);
  int nameBytes = CharacterBytes(name);
  if (*pattern == '?') return Matches(pattern + 1, name + nameBytes);
  if (patternBytes != nameBytes) return false;
  for (int i = 0; i < nameBytes; i++)
    if (Folded(pattern[i]) != Folded(name[i])) return false;
  return Matches(pattern + patternBytes, name + nameBytes);
}

bool FillFound(int folder, const char* hostName, const std::string& windowsName,
               WIN32_FIND_DATAA* data) {
  struct stat info;
  if (fstatat(folder, hostName, &info, 0) != 0 &&
      fstatat(folder, hostName, &info, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  if (windowsName.size() >= MAX_PATH) return false;
  memset(data, 0, sizeof *data);
  data->dwFileAttributes = AttributesOf(info);
  data->ftCreationTime = FileTimeOf(info.st_ctim);
  data->ftLastAccessTime = FileTimeOf(info.st_atim);
  data->ftLastWriteTime = FileTimeOf(info.st_mtim);
  unsigned long long size = S_ISREG(info.st_mode) ? (unsigned long long)info.st_size : 0;
  data->nFileSizeHigh = (DWORD)(size >> 32);
  data->nFileSizeLow = (DWORD)size;
  memcpy(data->cFileName, windowsName.c_str(), windowsName.size() + 1);
  return true;
}

// A name of the folder as the programs see it: its code page 932 form, else
// its alias. False for a name with neither, and for one holding a backslash,
// which would read back as a separator.
bool WindowsNameOf(const plat_text::FolderAliases& aliases, const std::string& hostName,
                   std::string* windowsName) {
  if (hostName.find('\\') != std::string::npos) return false;
  bool ascii = true;
  for (char c : hostName) ascii = ascii && (unsigned char)c < 0x80;
  if (ascii) {
    *windowsName = hostName;
    return true;
  }
  if (plat_text::Utf8ToCp932(hostName, windowsName)) return true;
  std::string alias;
  return aliases.AliasOf(hostName, &alias) && plat_text::Utf8ToCp932(alias, windowsName);
}

}  // namespace
}  // namespace plat_kernel

using namespace plat_kernel;

extern "C" {

HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA found) {
  if (pattern == NULL || found == NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  size_t separator = plat_text::Cp932LastSeparator(pattern);
  size_t partStart = separator == std::string::npos ? 0 : separator + 1;
  const char* namePattern = pattern + partStart;
  if (partStart == 0 || *namePattern == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string windowsFolder(pattern, partStart - 1);
  if (windowsFolder.size() == 2 && windowsFolder[1] == ':') windowsFolder += '\\';
  std::string hostFolder;
  if (!plat_text::WindowsPathToHost(windowsFolder.c_str(), &hostFolder)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  int folder = open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<plat_text::FolderName> names;
  if (folder < 0 || !plat_text::ListFolder(folder, &names)) {
    if (folder >= 0) close(folder);
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  plat_text::FolderAliases aliases(names);
  auto search = std::make_shared<FindObject>();
  for (const plat_text::FolderName& entry : names) {
    std::string windowsName;
    if (!WindowsNameOf(aliases, entry.name, &windowsName)) continue;
    if (!Matches(namePattern, windowsName.c_str())) continue;
    WIN32_FIND_DATAA data;
    if (FillFound(folder, entry.name.c_str(), windowsName, &data)) search->found.push_back(data);
  }
  close(folder);
  if (search->found.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *found = search->found[0];
  search->next = 1;
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(search);
}

BOOL WINAPI FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA found) {
  std::shared_ptr<KernelObject> object = LookupHandle(handle);
  if (!object || object->kind != ObjectKind::Find || found == NULL) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  FindObject* search = static_cast<FindObject*>(object.get());
  if (search->next >= search->found.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *found = search->found[search->next++];
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE handle) {
  std::shared_ptr<KernelObject> object = LookupHandle(handle);
  if (!object || object->kind != ObjectKind::Find) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(handle);
}

}  // extern "C"
