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

class BApplication : public BLooper {
 public:
  // Registers the application and sets be_app. Opens the window system:
  // with no display it prints one line on stderr and exits with status 1.
  explicit BApplication(const char* signature);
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
