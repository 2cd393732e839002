// Pop-up menus: items carrying messages, separators, and a synchronous Go
// that tracks the pointer and returns the chosen item (or null).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Geometry.h"
#include "Message.h"

class BMenuItem {
 public:
  BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
  virtual ~BMenuItem();
  const char* Label() const { return fLabel.c_str(); }
  BMessage* Message() const { return fMessage.get(); }
  virtual bool IsSeparator() const { return false; }

 private:
  std::string fLabel;
  std::unique_ptr<BMessage> fMessage;
};

class BSeparatorItem : public BMenuItem {
 public:
  BSeparatorItem();
  bool IsSeparator() const override { return true; }
};

enum menu_layout { B_ITEMS_IN_ROW = 0, B_ITEMS_IN_COLUMN = 1, B_ITEMS_IN_MATRIX = 2 };

class BMenu {
 public:
  explicit BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
  virtual ~BMenu();
  bool AddItem(BMenuItem* item);  // takes ownership
  int32 CountItems() const;
  BMenuItem* ItemAt(int32 index) const;

 protected:
  std::string fName;
  std::vector<std::unique_ptr<BMenuItem>> fItems;
};

class BPopUpMenu : public BMenu {
 public:
  BPopUpMenu(const char* name, bool radioMode = true, bool autoRename = true,
             menu_layout layout = B_ITEMS_IN_COLUMN);
  // Opens at a screen point on the calling (window) thread; returns when
  // the menu closes: the chosen item, or null for a click outside or Escape.
  BMenuItem* Go(BPoint screenWhere, bool deliversMessage = false, bool openAnyway = false,
                bool async = false);
};
