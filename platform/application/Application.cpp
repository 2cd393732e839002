// BApplication: be_app, the loop on the calling thread, and app info.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Application.h"
#include "Backend.h"
#include "LooperPrivate.h"

BApplication* be_app = nullptr;

BApplication::BApplication(const char* signature, uint32 launch)
    : BLooper("application"), fSignature(signature ? signature : "") {
  std::string why;
  platform::Display* display = platform::OpenDisplay(&why);
  if (!display) {
    std::fprintf(stderr, "%s: cannot open display: %s\n", program_invocation_short_name,
                 why.empty() ? "unknown reason" : why.c_str());
    std::exit(1);
  }
  const char* several = std::getenv("ZENTAVO_ALLOW_SEVERAL");
  const bool allowed = several && std::strcmp(several, "1") == 0;
  if (launch == B_EXCLUSIVE_LAUNCH && !allowed && !display->ClaimExclusive(fSignature)) {
    std::fprintf(stderr, "%s: already running on this display; not starting another\n",
                 program_invocation_short_name);
    std::exit(0);
  }
  be_app = this;
}

BApplication::~BApplication() {
  if (be_app == this) be_app = nullptr;
}

thread_id BApplication::Run() {
  const thread_id self = find_thread(nullptr);
  fImpl->thread = self;
  Loop();
  return self;
}

// Ends the loop, from any thread; the application object belongs to whoever
// made it, so it is never deleted here.
void BApplication::Quit() { SetQuitPending(); }

status_t BApplication::GetAppInfo(app_info* info) const {
  if (!info) return B_BAD_VALUE;
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return B_ERROR;
  path[n] = '\0';
  info->thread = Thread();
  info->ref.path = path;
  info->signature = fSignature;
  return B_OK;
}
