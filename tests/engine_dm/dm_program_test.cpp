// The built sonrel_dm program itself, run as a child process headless: with
// no sound output at all it shows the setup error once and exits 0.
#include <stdio.h>
#include <sys/wait.h>

#include <string>

#include "tests/engine_dm/dm_fixture.h"

namespace {

#ifdef SONREL_DM_PROGRAM
TEST(EngineDmProgram, WithoutSoundOutputShowsTheSetupErrorOnceAndExitsZero) {
  std::string dir = MakeScratchDir("engine-dm");
  // Headless, the layer answers the box itself and notes it on standard error.
  std::string command = "SONREL_HEADLESS=1 SONREL_SOUNDFONT='" + dir +
                        "/none.sf2' '" SONREL_DM_PROGRAM "' some-file.mid 2>&1";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string output;
  char buffer[512];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, child)) > 0) output.append(buffer, got);
  int status = pclose(child);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  size_t first = output.find("Direct Music setup error");
  ASSERT_NE(first, std::string::npos) << output;
  EXPECT_EQ(output.find("Direct Music setup error", first + 1), std::string::npos) << output;
}
#endif

}  // namespace
