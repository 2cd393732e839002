// Entry point of zentavo and zentavo-pulse: settings, banners, the
// refresh-time argument, the application (which does the rest of start-up),
// its loop, shutdown.
#include <cstdio>

#include "CommandLine.h"
#include "Kernel.h"
#include "Locations.h"
#include "MyApplication.h"
#include "MyWindow.h"
#include "ServerStart.h"
#include "Settings.h"
#include "SignalWatcher.h"

int main(int argc, char** argv) {
  // First, so that the banner names the quote host the settings files give.
  load_settings(settings_files(executable_dir()), stderr);
  set_installation_server(installation_server(executable_dir()));
  retire_old_default_address(stderr);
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
