// The strip's quit, as the program goes through it: the window's
// QuitRequested, the application's loop ending, the wait for the window's
// thread, then the records freed (shutdown_ticker). The updater is held in
// a fetch and the scroll thread is stepping when the quit comes; neither
// may go on once the records and the view are gone. Under ASan a thread
// left running reads freed memory; in any build it asks the server again
// or moves the line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Application.h"
#include "Kernel.h"
#include "MyApplication.h"
#include "MyWindow.h"
#include "Net.h"
#include "Screen.h"
#include "ScriptedServer.h"
#include "Settings.h"
#include "State.h"
#include "StripMetrics.h"

namespace {

bool no_name_resolves(const char*, in_addr*) { return false; }

// The records as load_symbol_file makes them: a buffer of its own per symbol.
void make_records(const std::vector<std::string>& symbols) {
  list.clear();
  for (const std::string& s : symbols) {
    QUOTE q;
    q.quote = new char[kSymbolBufferSize];
    std::strcpy(q.quote, s.c_str());
    list.push_back(q);
  }
  numquotes = static_cast<int32>(list.size());
}

TEST(StripQuit, StopsTheUpdaterAndTheScrollThreadBeforeTheRecordsGo) {
  setenv("ZENTAVO_BACKEND", "headless", 1);
  setenv("ZENTAVO_HEADLESS_SCREEN", "1024x768", 1);
  setenv("ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf", 1);
  set_resolver(&no_name_resolves);
  // Each request is held until released: the quit finds the updater in its
  // first fetch.
  ScriptedServer server({Step::hold(), Step::send("HTTP/1.0 200 OK\r\n\r\n"), Step::close()});
  set_quote_host(server.address());

  auto* app = new BApplication("application/x-vnd.zentavo-quit-test");
  screen = new BScreen();
  swi = strip_width(screen->Frame());
  make_records({"IBM", "AAPL", "MSFT"});
  speed.store(3);
  auto* window = new MyWindow(strip_frame(swi));
  window->Show();
  const thread_id window_thread = window->Thread();
  ASSERT_TRUE(server.wait_for_connections(1, 10000)) << "the updater's first fetch";
  ASSERT_GT(scrollTID, 0) << "the scroll thread runs";

  // Quit from the strip's menu: the window asks the application to quit.
  window->PostMessage(B_QUIT_REQUESTED);
  app->Run();
  status_t ignored;
  wait_for_thread(window_thread, &ignored);
  shutdown_ticker();

  // A thread still running would now read what is gone: the updater, the
  // next symbol's record once its fetch ends; the scroll thread, the view.
  const float at_quit = xpos.load();
  server.release();
  snooze(500000);
  EXPECT_EQ(server.connections(), 1) << "no fetch after the quit";
  EXPECT_EQ(xpos.load(), at_quit) << "no scroll step after the quit";
  delete app;
}

}  // namespace
