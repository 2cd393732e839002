// The strip's pop-up menu and the click that opens it.
#include "MyView.h"
#include "Window.h"

BPopUpMenu* build_ticker_menu() {
  auto* menu = new BPopUpMenu("fPopUp", true, true, B_ITEMS_IN_COLUMN);
  menu->AddItem(new BMenuItem("Config", new BMessage(MSG_CONFIG)));
  menu->AddItem(new BMenuItem("About", new BMessage(MSG_ABOUT)));
  menu->AddItem(new BSeparatorItem());
  menu->AddItem(new BMenuItem("Quit", new BMessage(B_QUIT_REQUESTED)));
  return menu;
}

void MyView::MouseDown(BPoint where) {
  uint32 buttons = 0;
  GetMouse(&where, &buttons, true);
  ConvertToScreen(&where);
  // Only the primary or the secondary button alone opens the menu.
  if (buttons != B_PRIMARY_MOUSE_BUTTON && buttons != B_SECONDARY_MOUSE_BUTTON) return;
  BMenuItem* item = fPopUp->Go(where, false, false, false);
  if (item && item->Message()) Window()->PostMessage(item->Message());
}
