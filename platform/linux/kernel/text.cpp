// Code page 932 <-> UTF-8 and the Z: path form.
// iconv's "CP932" keeps 0x5C a backslash and 0x7E a tilde; its "SHIFT_JIS"
// would turn them into the yen sign and the overline.
#include <errno.h>
#include <iconv.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/linux/kernel/text_internal.h"
#include "platform/linux/plat_text.h"

namespace {

// One converter per thread and direction: an iconv descriptor keeps state
// and must not be shared between threads.
struct Converter {
  Converter(const char* to, const char* from) : descriptor(iconv_open(to, from)) {}
  ~Converter() {
    if (descriptor != (iconv_t)-1) iconv_close(descriptor);
  }
  iconv_t descriptor;
};

iconv_t FromCp932() {
  thread_local Converter converter("UTF-8", "CP932");
  return converter.descriptor;
}

iconv_t ToCp932() {
  thread_local Converter converter("CP932", "UTF-8");
  return converter.descriptor;
}

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Converts `length` bytes; with `lenient`, each byte that does not start a
// valid sequence becomes U+FFFD and conversion goes on after it. Without it,
// such a byte makes the whole conversion fail.
bool Convert(iconv_t descriptor, const char* bytes, size_t length, bool lenient, std::string* out) {
  out->clear();
  if (descriptor == (iconv_t)-1) return false;
  iconv(descriptor, NULL, NULL, NULL, NULL);
  char* in = const_cast<char*>(bytes);
  size_t inLeft = length;
  char chunk[1024];
  while (inLeft > 0) {
    char* outPtr = chunk;
    size_t outLeft = sizeof chunk;
    size_t result = iconv(descriptor, &in, &inLeft, &outPtr, &outLeft);
    out->append(chunk, sizeof chunk - outLeft);
    if (result != (size_t)-1) continue;
    if (errno == E2BIG) continue;
    // EILSEQ, or EINVAL for a sequence cut off at the end.
    if (!lenient) return false;
    out->append(kReplacement);
    in++;
    inLeft--;
    iconv(descriptor, NULL, NULL, NULL, NULL);
  }
  char* outPtr = chunk;
  size_t outLeft = sizeof chunk;
  iconv(descriptor, NULL, NULL, &outPtr, &outLeft);
  out->append(chunk, sizeof chunk - outLeft);
  return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool CurrentDirectory(std::string* directory) {
  std::vector<char> buffer(4096);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != NULL) {
      *directory = buffer.data();
      return true;
    }
    if (errno != ERANGE) return false;
    buffer.resize(buffer.size() * 2);
  }
}

// Each component that is no name in its folder but the alias of one there
// becomes that name. Paths without a tilde are left as they are, unread.
std::string ResolveShortNames(const std::string& host) {
  if (host.find('~') == std::string::npos) return host;
  std::string resolved;
  size_t position = 0;
  for (;;) {
    size_t end = host.find('/', position);
    std::string component = host.substr(position, end == std::string::npos ? std::string::npos : end - position);
    // `resolved` ends in its separator, but for the start of a relative path.
    std::string folder = resolved.empty()      ? std::string(".")
                         : resolved.size() == 1 ? resolved
                                                : resolved.substr(0, resolved.size() - 1);
    struct stat info;
    std::string name;
    if (component.find('~') != std::string::npos && lstat((resolved + component).c_str(), &info) != 0 &&
        errno == ENOENT && plat_text::LongNameInFolder(folder, component, &name))
      resolved += name;
    else
      resolved += component;
    if (end == std::string::npos) break;
    resolved += '/';
    position = end + 1;
  }
  return resolved;
}

}  // namespace

namespace plat_kernel {

bool Cp932ToUtf8Strict(const char* bytes, size_t length, std::string* utf8) {
  return Convert(FromCp932(), bytes, length, false, utf8);
}

bool Utf8ToCp932OneWay(const std::string& utf8, std::string* cp932) {
  return Convert(ToCp932(), utf8.data(), utf8.size(), false, cp932);
}

}  // namespace plat_kernel

namespace plat_text {

std::string Cp932ToUtf8(const char* bytes, size_t length) {
  std::string utf8;
  if (bytes == NULL) return utf8;
  if (!Convert(FromCp932(), bytes, length, true, &utf8)) {
    // No converter at all: keep ASCII, mark the rest, drop nothing.
    utf8.clear();
    for (size_t i = 0; i < length; i++) {
      unsigned char c = (unsigned char)bytes[i];
      if (c < 0x80)
        utf8.push_back((char)c);
      else
        utf8.append(kReplacement);
    }
  }
  return utf8;
}

std::string Cp932ToUtf8(const char* nulTerminated) {
  if (nulTerminated == NULL) return std::string();
  return Cp932ToUtf8(nulTerminated, strlen(nulTerminated));
}

bool Utf8ToCp932(const std::string& utf8, std::string* out) {
  std::string cp932;
  if (!Convert(ToCp932(), utf8.data(), utf8.size(), false, &cp932)) return false;
  // Some characters map into CP932 one way only (U+00A5 becomes 0x5C, U+301C
  // becomes 81 60). Their bytes read back as another character, so they
  // count as having no CP932 form.
  std::string back;
  if (!Convert(FromCp932(), cp932.data(), cp932.size(), false, &back) || back != utf8) return false;
  *out = cp932;
  return true;
}

bool WindowsPathToHost(const char* windowsPath, std::string* hostPath) {
  if (windowsPath == NULL) return false;
  std::string path;
  // Decode before looking for separators: a trail byte may be 0x5C.
  if (!plat_kernel::Cp932ToUtf8Strict(windowsPath, strlen(windowsPath), &path)) return false;
  return WindowsTextPathToHost(path, hostPath);
}

bool WindowsTextPathToHost(const std::string& path, std::string* hostPath) {
  if (path.empty()) return false;

  size_t start = 0;
  bool absolute = false;
  if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':') {
    if (path[0] != 'Z' && path[0] != 'z') return false;
    start = 2;
    if (start == path.size()) {
      *hostPath = "/";
      return true;
    }
    // "Z:name" is relative to the current directory, which is on Z: too.
    absolute = IsSeparator(path[start]);
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // Network shares and device paths name nothing on this file system.
    return false;
  } else {
    absolute = IsSeparator(path[0]);
  }

  std::string host;
  host.reserve(path.size());
  for (size_t i = start; i < path.size(); i++) host.push_back(IsSeparator(path[i]) ? '/' : path[i]);
  if (absolute && host.empty()) host = "/";
  *hostPath = ResolveShortNames(host);
  return true;
}

bool HostNameToWindows(const std::string& hostFolder, const std::string& hostName, std::string* cp932) {
  if (Utf8ToCp932(hostName, cp932)) return true;
  std::string alias;
  return ShortNameInFolder(hostFolder, hostName, &alias) && Utf8ToCp932(alias, cp932);
}

bool HostPathToWindows(const std::string& hostPath, std::string* windowsPath) {
  if (hostPath.empty()) return false;
  // A backslash inside a host name would read back as a separator.
  if (hostPath.find('\\') != std::string::npos) return false;
  if (hostPath.find('\0') != std::string::npos) return false;

  std::string absolute = hostPath;
  if (absolute[0] != '/') {
    std::string directory;
    if (!CurrentDirectory(&directory)) return false;
    absolute = directory + "/" + hostPath;
  }
  bool trailingSeparator = absolute.size() > 1 && absolute.back() == '/';

  // Empty and "." components name nothing; ".." is kept as it stands, since
  // resolving it without the file system could name another file.
  std::string windows = "Z:";
  std::string folder = "/";
  size_t position = 0;
  bool any = false;
  while (position < absolute.size()) {
    size_t end = absolute.find('/', position);
    if (end == std::string::npos) end = absolute.size();
    std::string component = absolute.substr(position, end - position);
    position = end + 1;
    if (component.empty() || component == ".") continue;
    std::string cp932;
    if (!HostNameToWindows(folder, component, &cp932)) return false;
    windows += "\\";
    windows += cp932;
    folder += (folder == "/" ? "" : "/") + component;
    any = true;
  }
  if (!any || trailingSeparator) windows += "\\";
  *windowsPath = windows;
  return true;
}

size_t Cp932FitLength(const char* text, size_t capacity) {
  if (text == NULL || capacity == 0) return 0;
  size_t limit = capacity - 1;
  size_t i = 0;
  while (text[i] != '\0') {
    size_t width = 1;
    if (IsCp932LeadByte((unsigned char)text[i])) {
      // A lead byte with no trail byte is no whole character.
      if (text[i + 1] == '\0') break;
      width = 2;
    }
    if (i + width > limit) break;
    i += width;
  }
  return i;
}

size_t Cp932LastSeparator(const std::string& path) {
  size_t last = std::string::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    if (IsCp932LeadByte((unsigned char)path[i]) && i + 1 < path.size()) {
      ++i;  // its trail byte may be 0x5C and is no separator
      continue;
    }
    if (path[i] == '\\' || path[i] == '/') last = i;
  }
  return last;
}

}  // namespace plat_text
