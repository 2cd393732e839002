// load_image: a separate program, no shell, started at resume_thread, not
// waited for, reaped; a negative id for anything that cannot start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Kernel.h"

namespace {

// Writes its pid, arguments and one environment variable to the file named
// by its first argument, once the file "<out>.go" exists (or it gave up).
const char* kRecorder = R"(#!/bin/sh
out="$1"
shift
go=timeout
i=0
while [ $i -lt 200 ]; do
  if [ -e "$out.go" ]; then go=yes; break; fi
  sleep 0.05
  i=$((i + 1))
done
{
  echo "pid=$$"
  echo "go=$go"
  for a in "$@"; do echo "arg=[$a]"; done
  echo "env=[$ZENTAVO_PROBE]"
} > "$out.tmp"
mv "$out.tmp" "$out"
)";

// Gives each test a fresh temporary directory holding an executable copy of the recorder script,
// so an output file found there can only come from that test's own program.
class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zentavo-launch-XXXXXX";
    // mkdtemp overwrites the X's in place, so the pattern must be a writable array.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    script = dir + "/record.sh";
    Write(script, kRecorder, 0755);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  static void Write(const std::string& path, const std::string& text, mode_t mode) {
    // The temporary stream is closed at the end of this statement. The text is on file before the
    // chmod, and no descriptor is left open for writing, which would make Linux refuse to execute
    // the script.
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
  }
  static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Bounded wait for a file to appear.
  static bool Appears(const std::string& path) {
    // Up to 1000 naps of 10 ms, about 10 s. The recorder writes to a .tmp name and renames it, so
    // a file that appears is already complete.
    for (int i = 0; i < 1000 && !Exists(path); i++) snooze(10000);
    return Exists(path);
  }

  std::string dir, script;
};

TEST_F(Launch, RunsWithArgumentsAndEnvironmentFromResumeOnWithoutWaiting) {
  const std::string out = dir + "/out";
  // A shell would split, expand or drop the last four arguments, so finding them unchanged shows
  // that none came between. The count of 6 leaves out the closing null.
  const char* argv[] = {script.c_str(), out.c_str(), "two words", "$HOME", "*", "", nullptr};
  const char* envp[] = {"ZENTAVO_PROBE=hello world", "PATH=/usr/bin:/bin", nullptr};
  // With the go file already there, a program started too early would write its output during the
  // nap below. Without it the recorder would just sit in its loop and the check would prove
  // nothing.
  std::ofstream(out + ".go").close();

  thread_id id = load_image(6, argv, envp);
  ASSERT_GT(id, 0);
  snooze(200000);
  EXPECT_FALSE(Exists(out)) << "the program ran before resume_thread";

  // Taken away again so that the recorder has to wait, for at most 200 rounds of 0.05 s, about 10
  // s, before it records go=timeout.
  std::remove((out + ".go").c_str());
  ASSERT_EQ(resume_thread(id), B_OK);
  // The program waits for this file; had resume_thread waited for the
  // program, it would have given up by now.
  std::ofstream(out + ".go").close();
  ASSERT_TRUE(Appears(out));
  const std::string text = Read(out);
  EXPECT_NE(text.find("go=yes\n"), std::string::npos) << text;
  EXPECT_NE(text.find("arg=[two words]\narg=[$HOME]\narg=[*]\narg=[]\nenv=[hello world]\n"),
            std::string::npos)
      << text;
  // Resuming uses the id up for this call, even though the program was started successfully.
  EXPECT_EQ(resume_thread(id), B_BAD_THREAD_ID);

  // Reaped: no zombie stays behind.
  const std::string pid = text.substr(4, text.find('\n') - 4);
  const std::string proc = "/proc/" + pid;
  // A zombie keeps its /proc entry, so the entry goes away only once the child has been waited
  // for.
  for (int i = 0; i < 1000 && Exists(proc); i++) snooze(10000);
  EXPECT_FALSE(Exists(proc)) << "child " << pid << " was not reaped";
}

TEST_F(Launch, FindsAProgramByNameInPath) {
  const std::string out = dir + "/by-name";
  // Copied into a string because setenv may invalidate the pointer getenv returned.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The search has to use the caller's PATH, since the envp passed below contains none.
  setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
  const char* argv[] = {"record.sh", out.c_str(), "named", nullptr};
  const char* envp[] = {"ZENTAVO_PROBE=", nullptr};
  thread_id id = load_image(3, argv, envp);
  EXPECT_TRUE(can_load_image("record.sh"));
  // Restored ahead of the first ASSERT, so a failed load cannot leave the changed PATH to later
  // tests.
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_FALSE(can_load_image("record.sh")) << "found outside PATH";
  EXPECT_TRUE(can_load_image(script.c_str()));
  ASSERT_GT(id, 0);
  std::ofstream(out + ".go").close();
  ASSERT_EQ(resume_thread(id), B_OK);
  ASSERT_TRUE(Appears(out));
  EXPECT_NE(Read(out).find("arg=[named]\n"), std::string::npos);
}

TEST_F(Launch, KillBeforeResumeDiscardsTheProgram) {
  const std::string out = dir + "/never";
  // Lets a program that wrongly ran write its file at once, so that its absence after the nap
  // means something.
  std::ofstream(out + ".go").close();
  const char* argv[] = {script.c_str(), out.c_str(), nullptr};
  thread_id id = load_image(2, argv, nullptr);
  ASSERT_GT(id, 0);
  EXPECT_EQ(kill_thread(id), B_OK);
  EXPECT_EQ(resume_thread(id), B_BAD_THREAD_ID);
  snooze(200000);
  EXPECT_FALSE(Exists(out));
}

TEST_F(Launch, WaitForImageTellsHowTheProgramEndedOrThatItRunsOn) {
  struct Case {
    const char* script;
    status_t result;  // of a wait of half a second
    int32 status;
  };
  // A normal exit gives its own code and a signal gives 128 plus its number, so SIGTERM (15) gives
  // 143. The last row outlives the half-second wait, and its status field is not compared.
  const Case cases[] = {
      {"exit 0", B_OK, 0},
      {"exit 3", B_OK, 3},
      {"kill -TERM $$", B_OK, 128 + 15},
      {"sleep 3", B_TIMED_OUT, 0},
  };
  for (const Case& c : cases) {
    const std::string program = dir + "/case.sh";
    Write(program, std::string("#!/bin/sh\n") + c.script + "\n", 0755);
    const char* argv[] = {program.c_str(), nullptr};
    const thread_id id = load_image(1, argv, nullptr);
    ASSERT_GT(id, 0) << c.script;
    EXPECT_EQ(wait_for_image(id, 0, nullptr), B_BAD_THREAD_ID) << "not started yet: " << c.script;
    ASSERT_EQ(resume_thread(id), B_OK) << c.script;
    // Starts at a value no case expects, so a status that was never filled in cannot pass for exit
    // code 0.
    int32 status = -1;
    const bigtime_t start = system_time();
    EXPECT_EQ(wait_for_image(id, 500000, &status), c.result) << c.script;
    if (c.result == B_OK) {
      EXPECT_EQ(status, c.status) << c.script;
      // A wait that reports the end also retires the id.
      EXPECT_EQ(wait_for_image(id, 0, &status), B_BAD_THREAD_ID) << "reported once: " << c.script;
    } else {
      EXPECT_GE(system_time() - start, 500000) << c.script;
      EXPECT_EQ(wait_for_image(id, 10 * 1000000, &status), B_OK) << "then it ends: " << c.script;
      EXPECT_EQ(status, 0);
    }
  }
  EXPECT_EQ(wait_for_image(999999, 0, nullptr), B_BAD_THREAD_ID);
}

TEST_F(Launch, ProgramsThatCannotStartGiveANegativeId) {
  Write(dir + "/plain.txt", "just words\n", 0644);
  Write(dir + "/noshebang", "echo hi\n", 0755);
  Write(dir + "/notexec.sh", "#!/bin/sh\necho hi\n", 0644);
  const std::string missing = dir + "/missing";
  // In order: no such file, a directory, plain text without execute permission, an executable
  // without a #! line, a script lacking the execute bit, and a name to be searched for in PATH.
  // The fourth fails because no shell is tried as a fallback.
  const std::string cases[] = {missing, dir, dir + "/plain.txt", dir + "/noshebang",
                               dir + "/notexec.sh", "zentavo-no-such-program"};
  for (const std::string& program : cases) {
    const char* argv[] = {program.c_str(), nullptr};
    thread_id id = load_image(1, argv, nullptr);
    EXPECT_LT(id, 0) << program;
    EXPECT_EQ(resume_thread(id), B_BAD_THREAD_ID) << program;
    EXPECT_FALSE(can_load_image(program.c_str())) << program;
  }
  EXPECT_FALSE(can_load_image(""));
  // A list with no program name and a null list must both come back as an error id.
  const char* empty[] = {nullptr};
  EXPECT_LT(load_image(0, empty, nullptr), 0);
  EXPECT_LT(load_image(1, nullptr, nullptr), 0);
}

}  // namespace
