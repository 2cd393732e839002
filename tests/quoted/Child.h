// The built program as a child process, its standard output and error on
// pipes; and a shell command's output.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace quoted_test {

class Child {
 public:
  // handed: a descriptor the child gets as its descriptor 3, or -1.
  // own_group: the child leads a process group of its own, which the
  // destructor kills whole (a script's children too, however it ended).
  explicit Child(const std::vector<std::string>& argv, int handed = -1, bool own_group = false);
  ~Child();  // kills and reaps a child still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of standard output, without its newline.
  std::optional<std::string> ReadLine(int timeout_ms);
  void Signal(int signal);
  // What standard error has, read until it stays empty for quiet_ms.
  std::string ReadStderr(int quiet_ms);
  // The exit status (128 + n after signal n), once it has ended.
  std::optional<int> Wait(int timeout_ms);
  // All of standard output and error after the end (call after Wait).
  std::string RestOfStdout();
  std::string Stderr();

 private:
  static std::string drain(int& fd);
  int fPid = -1;
  int fOut = -1, fErr = -1;
  std::string fPending;  // read from stdout past the last line handed out
  std::optional<int> fStatus;
  bool fOwnGroup = false;
};

// The path of a program built into the top of the build tree.
std::string built_program(const std::string& name);

// What a shell command writes on standard output, and its exit status
// (-1 when it did not exit).
std::string shell_output(const std::string& command, int* status = nullptr);

}  // namespace quoted_test
