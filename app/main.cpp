// Entry point of zentavo and zentavo-pulse: banners, the refresh-time
// argument, the application (which does all start-up), its loop, shutdown.
#include <cstdio>

#include "CommandLine.h"
#include "Kernel.h"
#include "MyApplication.h"
#include "MyWindow.h"
#include "SignalWatcher.h"

int main(int argc, char** argv) {
  print_banners(stdout, argc > 0 ? argv[0] : nullptr);
  if (!check_arguments(argc, argv, stdout)) return -1;
  std::fflush(stdout);

  SignalWatcher signals;
  auto* app = new MyApplication();
  signals.SetTarget(app->Window());
  app->Run();
  // The window stops the worker threads before it closes; wait for that
  // before the records they read are freed.
  status_t ignored;
  wait_for_thread(app->WindowThread(), &ignored);
  signals.Stop();
  shutdown_ticker();
  delete app;
  return 0;
}
