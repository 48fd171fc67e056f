// The layer's font aliases: a fontconfig file of our own that maps the faces
// the programs ask for (the Japanese ones among them) to installed fonts,
// loaded into a configuration of its own before pango or GTK build font maps.
// The file is built into the program and parsed from memory: no path to find
// in a build tree or an installed prefix, and none that fontconfig may have
// scanned already and would skip when asked to load it again.
#include <fontconfig/fontconfig.h>
#include <stdio.h>

#include <mutex>

#include "platform/linux/user/font_aliases_conf.h"
#include "platform/linux/user/user_internal.h"

namespace plat_user {

void LoadFontAliases() {
  static std::once_flag once;
  std::call_once(once, []() {
    FcInit();
    // A fresh configuration with our aliases added last, made current before
    // pango or GTK build their font maps.
    FcConfig* config = FcInitLoadConfig();
    if (!config) return;
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFontAliasesConf), FcTrue) ||
        !FcConfigBuildFonts(config)) {
      fprintf(stderr, "sonrel: cannot load the built-in font aliases; Japanese faces fall back to fontconfig's defaults\n");
      FcConfigDestroy(config);
      return;
    }
    FcConfigSetCurrent(config);
    FcConfigDestroy(config);  // the current configuration keeps its own reference
  });
}

}  // namespace plat_user
