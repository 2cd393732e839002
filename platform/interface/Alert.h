// BAlert: a modal dialog with a text and up to three buttons. Go shows it,
// blocks only the calling thread until a button is pressed (Enter presses
// the last one, and so does the window manager's close), returns that
// button's index and deletes the alert. A thread killed while waiting in Go
// closes the alert and leaves by thread_stopped.
#pragma once
#include <string>
#include <vector>

#include "SupportDefs.h"

enum button_width { B_WIDTH_AS_USUAL = 0, B_WIDTH_FROM_WIDEST = 1, B_WIDTH_FROM_LABEL = 2 };
enum alert_type {
  B_EMPTY_ALERT = 0,
  B_INFO_ALERT = 1,
  B_IDEA_ALERT = 2,
  B_WARNING_ALERT = 3,
  B_STOP_ALERT = 4,
};

class BAlert {
 public:
  BAlert(const char* title, const char* text, const char* button0, const char* button1 = nullptr,
         const char* button2 = nullptr, button_width width = B_WIDTH_AS_USUAL,
         alert_type type = B_INFO_ALERT);
  ~BAlert();
  // Shows the alert and waits for a button; its index, or -1 when none was
  // pressed (no display, or a quit asked of the window whose thread waits).
  // The alert deletes itself.
  int32 Go();

  const std::string& Title() const { return fTitle; }
  const std::string& Text() const { return fText; }

 private:
  std::string fTitle, fText;
  std::vector<std::string> fButtons;
  button_width fWidth;
  alert_type fType;
};
