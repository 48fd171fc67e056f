// The built sonrel_dm as a child process, headless, with no usable
// soundfont: a clear message on standard error, its own setup error box,
// and a run that ends by itself with exit code 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/system/faults/fault_support.h"

namespace {

struct ProgramRun {
  bool ended = false;
  int exitCode = -1;
  std::string stderrText;
};

// Runs `program` with exactly `environment`; kills it after `seconds`.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& environment,
               const std::string& scratch, int seconds) {
  ProgramRun run;
  std::string errPath = scratch + "/stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<char*> envp;
  for (const std::string& setting : environment) envp.push_back((char*)setting.c_str());
  envp.push_back(nullptr);
  char* argv[] = {(char*)program.c_str(), nullptr};
  pid_t pid;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  for (int waited = 0; waited < seconds * 50; waited++) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.ended = true;
      break;
    }
    usleep(20000);
  }
  if (!run.ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  } else if (WIFEXITED(status)) {
    run.exitCode = WEXITSTATUS(status);
  }
  ReadHostFile(errPath, &run.stderrText);
  return run;
}

// The soundfont setting that leaves the synthesizer without instruments.
struct SoundfontCase {
  const char* name;
  const char* file;       // under the scratch directory
  const char* contents;   // nullptr: nothing is made there
  const char* mentioned;  // what the message must say
};
const SoundfontCase kSoundfontCases[] = {
    {"Missing", "none.sf2", nullptr, "no soundfont"},
    {"NotASoundfont", "junk.sf2", "RIFF\x04\0\0\0junk", "cannot load the soundfont"},
    {"Folder", "folder.sf2", "", "soundfont"},
};

class NoSoundfontTest : public ::testing::TestWithParam<SoundfontCase> {};

TEST_P(NoSoundfontTest, SonrelDmSaysWhyShowsItsSetupErrorAndExitsWithZero) {
  std::string scratch = MakeScratchDir("program-faults");
  std::string soundfont = scratch + "/" + GetParam().file;
  if (GetParam().contents != nullptr) {
    if (std::string(GetParam().name) == "Folder")
      ASSERT_EQ(mkdir(soundfont.c_str(), 0755), 0);
    else
      WriteHostFile(soundfont, std::string(GetParam().contents, 12));
  }
  std::vector<std::string> environment = {
      "SONREL_HEADLESS=1", "SONREL_AUDIO=none", "SONREL_SOUNDFONT=" + soundfont,
      "HOME=" + scratch, "PATH=/usr/bin:/bin"};
  // A sanitizer build passes its settings on to the program.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* value = getenv(name)) environment.push_back(std::string(name) + "=" + value);
  ProgramRun run = RunProgram(SONREL_DM_PROGRAM, environment, scratch, 60);
  ASSERT_TRUE(run.ended) << "sonrel_dm did not close; stderr:\n" << run.stderrText;
  EXPECT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_NE(run.stderrText.find(GetParam().mentioned), std::string::npos) << run.stderrText;
  EXPECT_NE(run.stderrText.find(soundfont), std::string::npos) << run.stderrText;
  // The headless layer reports every message box it answers.
  EXPECT_NE(run.stderrText.find("\"setup error\": Direct Music setup error"), std::string::npos)
      << run.stderrText;
}

INSTANTIATE_TEST_SUITE_P(Faults, NoSoundfontTest, ::testing::ValuesIn(kSoundfontCases),
                         [](const ::testing::TestParamInfo<SoundfontCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
