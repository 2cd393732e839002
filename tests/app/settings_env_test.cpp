// The settings as the environment gives them. Each case runs in a forked
// child in which nothing has read the settings yet (this binary's parent
// process never reads them).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Settings.h"

namespace {

struct Case {
  const char* host_env;  // null: unset
  const char* down_env;
  const char* editor_env;
  std::string host;
  std::string down;
  std::string editor;
};

void check_in_child(const Case& c) {
  if (c.host_env) setenv("ZENTAVO_QUOTE_HOST", c.host_env, 1); else unsetenv("ZENTAVO_QUOTE_HOST");
  if (c.down_env) setenv("ZENTAVO_DOWN_IMAGE_URL", c.down_env, 1);
  else unsetenv("ZENTAVO_DOWN_IMAGE_URL");
  if (c.editor_env) setenv("ZENTAVO_EDITOR", c.editor_env, 1); else unsetenv("ZENTAVO_EDITOR");
  const bool ok = quote_host() == c.host && down_image_url() == c.down && editor_setting() == c.editor;
  std::fprintf(stderr, "host=[%s] down=[%s] editor=[%s]\n", quote_host().c_str(),
               down_image_url().c_str(), editor_setting().c_str());
  std::exit(ok ? 0 : 1);
}

TEST(SettingsEnvironment, ValuesAndDefaults) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "localhost", "/images/nc_down.gif", ""},
      {"", nullptr, "", "localhost", "/images/nc_down.gif", ""},
      {"127.0.0.1:47380", "", "gedit --new-window", "127.0.0.1:47380", "/images/nc_down.gif",
       "gedit --new-window"},
      {"quotes.example.com", "http://img.example.com/images/nc_down.gif", nullptr,
       "quotes.example.com", "http://img.example.com/images/nc_down.gif", ""},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(check_in_child(c), ::testing::ExitedWithCode(0), "") << c.host;
}

}  // namespace
