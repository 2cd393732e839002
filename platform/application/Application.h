// BApplication: the process's application object and its message loop, plus
// the little of app info and paths needed to find the running executable.
#pragma once
#include <string>

#include "Looper.h"

struct entry_ref {
  std::string path;  // absolute
};

struct app_info {
  thread_id thread = -1;
  entry_ref ref;  // the running executable
  std::string signature;
};

class BPath {
 public:
  BPath() = default;
  explicit BPath(const char* path) { SetTo(path); }
  status_t SetTo(const char* path);
  // The directory holding this path, without a trailing separator.
  // Into *parent, which may be this object itself.
  status_t GetParent(BPath* parent) const;
  // Null while unset.
  const char* Path() const;
  status_t InitCheck() const;

 private:
  std::string fPath;
  bool fSet = false;
};

class BEntry {
 public:
  explicit BEntry(const entry_ref* ref, bool traverse = false);
  status_t GetPath(BPath* path) const;
  status_t InitCheck() const;

 private:
  std::string fPath;
  status_t fStatus = B_NO_INIT;
};

// How many copies of an application may run at once.
enum {
  B_MULTIPLE_LAUNCH = 0,   // any number
  B_EXCLUSIVE_LAUNCH = 1,  // one per display and user for its signature
};

class BApplication : public BLooper {
 public:
  // Registers the application and sets be_app. Opens the window system:
  // with no display it prints one line on stderr and exits with status 1.
  // With B_EXCLUSIVE_LAUNCH, a copy started while another of the same
  // signature runs on the same display for the same user says so on stderr
  // and exits with status 0, leaving the first alone; ZENTAVO_ALLOW_SEVERAL=1
  // lets it run all the same (tests that run several on one display).
  explicit BApplication(const char* signature, uint32 launch = B_MULTIPLE_LAUNCH);
  ~BApplication() override;

  // Runs the loop on the calling thread; returns after a posted
  // B_QUIT_REQUESTED has been handled (the default handling quits).
  thread_id Run() override;
  void Quit() override;

  status_t GetAppInfo(app_info* info) const;

 private:
  std::string fSignature;
};

extern BApplication* be_app;
