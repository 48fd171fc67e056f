// The layer's font aliases: a fontconfig file of our own that maps the faces
// the programs ask for (the Japanese ones among them) to installed fonts,
// loaded into a configuration of its own before pango or GTK build font maps.
// The file is built into the program and parsed from memory: no path to find
// in a build tree or an installed prefix, and none that fontconfig may have
// scanned already and would skip when asked to load it again.
#include <fontconfig/fontconfig.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "platform/linux/user/font_aliases_conf.h"
#include "platform/linux/user/user_internal.h"

namespace plat_user {
namespace {

// SONREL_FONT_REPORT=1: the font each face the programs ask for comes out
// as, on stderr, so that a user (or the package's check) can see whether
// the aliases took.
void ReportFaces() {
  const char* report = getenv("SONREL_FONT_REPORT");
  if (!report || strcmp(report, "1") != 0) return;
  const char* faces[] = {"Sonrel UI", "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF"};
  for (const char* face : faces) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    // The family's English name, whatever the locale (IPAGothic, not its
    // Japanese name under ja_JP); the first one when it has none.
    FcChar8* family = nullptr;
    if (match) {
      FcChar8* lang = nullptr;
      for (int i = 0; FcPatternGetString(match, FC_FAMILYLANG, i, &lang) == FcResultMatch; i++) {
        if (strcmp(reinterpret_cast<const char*>(lang), "en") == 0) {
          FcPatternGetString(match, FC_FAMILY, i, &family);
          break;
        }
      }
      if (!family) FcPatternGetString(match, FC_FAMILY, 0, &family);
    }
    fprintf(stderr, "sonrel: font \"%s\" is %s\n", face, family ? reinterpret_cast<const char*>(family) : "(none)");
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
  }
}

}  // namespace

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
    ReportFaces();
  });
}

}  // namespace plat_user
