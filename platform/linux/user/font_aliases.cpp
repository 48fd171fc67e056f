// The layer's font aliases: a fontconfig file of our own that maps the faces
// the programs ask for (the Japanese ones among them) to installed fonts,
// loaded into a configuration of its own before pango or GTK build font maps.
#include <fontconfig/fontconfig.h>
#include <stdio.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/linux/user/user_internal.h"

namespace plat_user {
namespace {

std::string FontConfigFile() {
  const char* name = "60-sonrel-fonts.conf";
  char exe[4096];
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length > 0) {
    exe[length] = 0;
    std::string dir(exe);
    size_t slash = dir.rfind('/');
    if (slash != std::string::npos) {
      dir.resize(slash);
      size_t parent = dir.rfind('/');
      std::string prefix = parent == std::string::npos ? dir : dir.substr(0, parent);
      // Installed, the file sits where packages offer fontconfig files
      // (enabled for us alone, not for the whole system).
      std::string installed = prefix + "/share/fontconfig/conf.avail/" + name;
      if (access(installed.c_str(), R_OK) == 0) return installed;
    }
  }
#ifdef SONREL_FONTCONFIG_SOURCE_DIR
  // A build tree's programs and tests read it from the sources.
  std::string source = std::string(SONREL_FONTCONFIG_SOURCE_DIR) + "/" + name;
  if (access(source.c_str(), R_OK) == 0) return source;
#endif
  return std::string();
}

}  // namespace

void LoadFontAliases() {
  static std::once_flag once;
  std::call_once(once, []() {
    std::string file = FontConfigFile();
    if (file.empty()) {
      fprintf(stderr, "sonrel: font aliases not found; Japanese faces fall back to fontconfig's defaults\n");
      return;
    }
    FcInit();
    // A fresh configuration with our aliases added last, made current before
    // pango or GTK build their font maps.
    FcConfig* config = FcInitLoadConfig();
    if (!config) return;
    if (!FcConfigParseAndLoad(config, (const FcChar8*)file.c_str(), FcTrue) || !FcConfigBuildFonts(config)) {
      fprintf(stderr, "sonrel: cannot load font aliases from %s\n", file.c_str());
      FcConfigDestroy(config);
      return;
    }
    FcConfigSetCurrent(config);
    FcConfigDestroy(config);  // the current configuration keeps its own reference
  });
}

}  // namespace plat_user
