#include "MenuCommands.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Alert.h"
#include "Kernel.h"
#include "Settings.h"
#include "State.h"

const char kConfigNotice[] =
    "Note: you must restart the application after making changes for them to take effect\n";
const char kAboutText[] = "Zentavo 0.002 by Orlimund\nSay hi to Orlimund on IRC: #zentavo on irc.libera.chat";

namespace {
constexpr size_t kArgBufferSize = 1024;

std::string editor_program() {
  std::string editor = editor_setting();
  return editor.empty() ? "xdg-open" : editor;
}
}  // namespace

void run_config_command() {
  auto program = std::make_unique<char[]>(kArgBufferSize);
  auto file = std::make_unique<char[]>(kArgBufferSize);
  // A notice closed by a quit rather than by "Roger!" starts no editor.
  if ((new BAlert("HI", kConfigNotice, "Roger!", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT))->Go() < 0)
    return;
  std::snprintf(program.get(), kArgBufferSize, "%s", editor_program().c_str());
  std::snprintf(file.get(), kArgBufferSize, "%s", exepath);
  const char* argv[3] = {program.get(), file.get(), nullptr};
  // Not waited for; when the editor cannot start, nothing is reported.
  thread_id editor = load_image(2, argv, const_cast<const char**>(environ));
  resume_thread(editor);
}

void run_about_command() {
  (new BAlert("HI", kAboutText, "Werd, IRC!", nullptr, nullptr, B_WIDTH_AS_USUAL, B_IDEA_ALERT))->Go();
}
