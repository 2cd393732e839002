// BApplication on the headless display: be_app, Run until a posted quit,
// app info naming this executable, and the exit when no display opens.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <string>

#include "Application.h"
#include "Backend.h"

namespace {

std::string real(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? buffer : path;
}

class TestApp : public BApplication {
 public:
  TestApp() : BApplication("application/x-vnd.Zentavo-test") {}
  void MessageReceived(BMessage* message) override {
    handled++;
    lastWhat = message->what;
  }
  bool QuitRequested() override { return ++quitAsks > refuseQuits; }
  int handled = 0;
  uint32 lastWhat = 0;
  int quitAsks = 0;
  int refuseQuits = 0;
};

class Application : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZENTAVO_BACKEND", "headless", 1);
    std::string why;
    // BApplication would exit the whole binary without a display.
    ASSERT_NE(platform::OpenDisplay(&why), nullptr) << "no headless display: " << why;
  }
};

TEST_F(Application, RunReturnsOncePostedQuitIsGranted) {
  {
    TestApp app;
    EXPECT_EQ(be_app, &app);
    app.refuseQuits = 1;
    // Posted from another thread while Run goes on; the first quit is refused.
    static std::atomic<int> failedPosts;
    failedPosts = -1;
    thread_id poster = spawn_thread(
        [](void*) -> int32 {
          snooze(20000);
          int failed = 0;
          for (uint32 what : {uint32(1), uint32(2), uint32(B_QUIT_REQUESTED), uint32(3),
                              uint32(B_QUIT_REQUESTED)})
            failed += be_app->PostMessage(what) != B_OK;
          failedPosts = failed;
          return 0;
        },
        "poster", B_NORMAL_PRIORITY, nullptr);
    ASSERT_EQ(resume_thread(poster), B_OK);
    EXPECT_EQ(app.Run(), find_thread(nullptr));
    ASSERT_EQ(wait_for_thread(poster, nullptr), B_OK);
    EXPECT_EQ(failedPosts.load(), 0);
    EXPECT_EQ(app.handled, 3);
    EXPECT_EQ(app.lastWhat, 3u);
    EXPECT_EQ(app.quitAsks, 2);
    // Still ours after Run: the application is never deleted by quitting.
    EXPECT_EQ(be_app, &app);
    EXPECT_EQ(app.PostMessage(4u), B_ERROR);
  }
  EXPECT_EQ(be_app, nullptr);
}

TEST_F(Application, AppInfoNamesThisExecutable) {
  TestApp app;
  app_info info;
  ASSERT_EQ(app.GetAppInfo(&info), B_OK);
  EXPECT_EQ(info.signature, "application/x-vnd.Zentavo-test");
  const std::string here = real(std::string(ZENTAVO_BINARY_DIR) + "/tests/platform/application");
  EXPECT_EQ(info.ref.path, here + "/application_object_test");

  // The executable's directory, the way the symbol file is found.
  BEntry entry(&info.ref, false);
  BPath path;
  ASSERT_EQ(entry.GetPath(&path), B_OK);
  ASSERT_EQ(path.GetParent(&path), B_OK);
  EXPECT_STREQ(path.Path(), here.c_str());
  EXPECT_EQ(app.GetAppInfo(nullptr), B_BAD_VALUE);
}

TEST(ApplicationWithoutDisplay, PrintsOneLineAndExitsWithOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no display opened yet
  EXPECT_EXIT(
      {
        setenv("ZENTAVO_BACKEND", "no-such-backend", 1);
        BApplication app("application/x-vnd.Zentavo-test");
      },
      ::testing::ExitedWithCode(1),
      "^application_object_test: cannot open display: [^\n]*no-such-backend[^\n]*\n$");
}

}  // namespace
