// Menus and items, and BPopUpMenu::Go: a pop-up window at a screen point,
// drawn with the kit's rasteriser, tracked on the calling thread until an
// item is chosen or the menu is dismissed.
//
// The release of the click that opened the menu chooses nothing: a release
// chooses only after the pointer has moved away from where the menu opened
// (press, drag, release) or after a press inside the menu (click, click).
#include "PopUpMenu.h"

#include <algorithm>
#include <cmath>

#include "Backend.h"
#include "Kernel.h"
#include "KitRegistry.h"
#include "ModalWatch.h"
#include "Screen.h"
#include "Text.h"
#include "WindowPrivate.h"

BMenuItem::BMenuItem(const char* label, BMessage* message, char, uint32)
    : fLabel(label ? label : ""), fMessage(message) {}
BMenuItem::~BMenuItem() = default;

BSeparatorItem::BSeparatorItem() : BMenuItem("", nullptr) {}

BMenu::BMenu(const char* name, menu_layout) : fName(name ? name : "") {}
BMenu::~BMenu() = default;

bool BMenu::AddItem(BMenuItem* item) {
  if (!item) return false;
  fItems.emplace_back(item);
  return true;
}

int32 BMenu::CountItems() const { return int32(fItems.size()); }

BMenuItem* BMenu::ItemAt(int32 index) const {
  return index >= 0 && index < CountItems() ? fItems[size_t(index)].get() : nullptr;
}

BPopUpMenu::BPopUpMenu(const char* name, bool, bool, menu_layout layout) : BMenu(name, layout) {}

namespace {

using platform::PixelRect;

constexpr float kDragThreshold = 3;
constexpr rgb_color kBackground = {219, 219, 219, 255};
constexpr rgb_color kHighlight = {152, 152, 152, 255};
constexpr rgb_color kEdge = {96, 96, 96, 255};
constexpr rgb_color kRule = {150, 150, 150, 255};
constexpr rgb_color kInk = {0, 0, 0, 255};

// The menu's lengths at the display's scale (those of a 96-dpi screen
// times the scale, each rounded to the nearest pixel).
struct MenuSizes {
  int border, inset, labelPad, separatorHeight, minWidth, itemExtra, ruleInset, rule;
  float fontSize;
};

MenuSizes MenuSizesNow() {
  auto px = [](float length) { return int(ScaledLength(length)); };
  return {std::max(1, px(1)), px(3), px(14), px(9), px(120), px(8), px(4), std::max(1, px(1)),
          ScaledLength(12)};
}

struct MenuLayout {
  MenuSizes z;
  BFont font;
  int ascent = 0, descent = 0;
  std::vector<PixelRect> items;
  int width = 0, height = 0;
};

MenuLayout LayOut(const BMenu& menu) {
  MenuLayout l;
  const MenuSizes& z = l.z = MenuSizesNow();
  l.font = *be_bold_font;
  l.font.SetSize(z.fontSize);
  l.font.SetSpacing(B_FIXED_SPACING);
  platform::TextMetrics(l.font, &l.ascent, &l.descent);
  const int itemHeight = l.ascent + l.descent + z.itemExtra;
  int labelWidth = 0;
  for (int32 i = 0; i < menu.CountItems(); ++i)
    labelWidth = std::max(labelWidth, int(std::ceil(l.font.StringWidth(menu.ItemAt(i)->Label()))));
  l.width = std::max(z.minWidth, labelWidth + 2 * z.labelPad + 2 * z.border);
  int y = z.border + z.inset;
  for (int32 i = 0; i < menu.CountItems(); ++i) {
    const int h = menu.ItemAt(i)->IsSeparator() ? z.separatorHeight : itemHeight;
    l.items.push_back({z.border, y, l.width - z.border, y + h});
    y += h;
  }
  l.height = y + z.inset + z.border;
  return l;
}

void Render(const platform::Surface& s, const MenuLayout& l, const BMenu& menu, int highlight) {
  const MenuSizes& z = l.z;
  const PixelRect all = platform::Whole(s);
  platform::FillPixels(s, all, all, platform::PackColor(kBackground));
  for (int e = 0; e < z.border; ++e)
    platform::StrokePixels(s, {all.x0 + e, all.y0 + e, all.x1 - e, all.y1 - e}, all,
                           platform::PackColor(kEdge));
  for (size_t i = 0; i < l.items.size(); ++i) {
    const PixelRect& r = l.items[i];
    const BMenuItem* item = menu.ItemAt(int32(i));
    if (item->IsSeparator()) {
      const int y = (r.y0 + r.y1) / 2;
      platform::FillPixels(s, {r.x0 + z.ruleInset, y, r.x1 - z.ruleInset, y + z.rule}, all,
                           platform::PackColor(kRule));
      continue;
    }
    if (int(i) == highlight) platform::FillPixels(s, r, all, platform::PackColor(kHighlight));
    const int baseline = r.y0 + (r.y1 - r.y0 + l.ascent - l.descent) / 2;
    platform::DrawText(s, r, l.font, float(r.x0 + z.labelPad), float(baseline), item->Label(), -1, kInk);
  }
}

// The selectable item at a point of the menu window, or -1.
int ItemUnder(const MenuLayout& l, const BMenu& menu, BPoint p) {
  for (size_t i = 0; i < l.items.size(); ++i) {
    const PixelRect& r = l.items[i];
    if (p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1)
      return menu.ItemAt(int32(i))->IsSeparator() ? -1 : int(i);
  }
  return -1;
}

bool Inside(const MenuLayout& l, BPoint p) {
  return p.x >= 0 && p.y >= 0 && p.x < l.width && p.y < l.height;
}

// The next selectable item from `from` in direction step (wrapping), or -1.
int Step(const BMenu& menu, int from, int step) {
  const int n = int(menu.CountItems());
  if (n == 0) return -1;
  int i = from < 0 ? (step > 0 ? -1 : n) : from;
  for (int tries = 0; tries < n; ++tries) {
    i = ((i + step) % n + n) % n;
    if (!menu.ItemAt(i)->IsSeparator()) return i;
  }
  return -1;
}

struct Listed {
  platform::NativeWindow* window;
  ~Listed() { platform::kit::UnregisterMenu(window); }
};

}  // namespace

BMenuItem* BPopUpMenu::Go(BPoint where, bool deliversMessage, bool, bool) {
  platform::Display* display = platform::OpenDisplay(nullptr);
  if (!display || fItems.empty()) return nullptr;
  BWindow* owner = platform::kit::CurrentThreadWindow();
  const MenuLayout layout = LayOut(*this);

  // Opens at the point, kept on screen: upwards from a point too low.
  const BRect screen = display->ScreenFrame();
  float left = std::floor(where.x), top = std::floor(where.y);
  if (left + float(layout.width) - 1 > screen.right) left = screen.right - float(layout.width) + 1;
  if (top + float(layout.height) - 1 > screen.bottom) top = std::floor(where.y) - float(layout.height) + 1;
  left = std::max(left, screen.left);
  top = std::max(top, screen.top);

  platform::WindowSpec params;
  params.frame = BRect(left, top, left + float(layout.width - 1), top + float(layout.height - 1));
  params.title = fName;
  params.look = B_NO_BORDER_WINDOW_LOOK;
  params.role = platform::WindowRole::PopupMenu;
  std::unique_ptr<platform::NativeWindow> window =
      owner && owner->Native() ? owner->Native()->CreatePopup(params) : display->CreateWindow(params);
  if (!window) return nullptr;

  std::vector<uint32_t> pixels(size_t(layout.width) * layout.height);
  const platform::Surface surface{pixels.data(), layout.width, layout.height, layout.width};
  int highlight = ItemUnder(layout, *this, BPoint(where.x - left, where.y - top));
  auto show = [&] {
    Render(surface, layout, *this, highlight);
    window->Present(surface, BRect(0, 0, float(layout.width - 1), float(layout.height - 1)));
  };
  window->Show();
  show();

  platform::kit::OpenMenu listed{window.get(), {}, {}};
  for (size_t i = 0; i < fItems.size(); ++i) {
    listed.labels.push_back(fItems[i]->IsSeparator() ? "" : fItems[i]->Label());
    listed.itemFrames.push_back(platform::ToRect(layout.items[i]));
  }
  platform::kit::RegisterMenu(listed);
  Listed unlist{window.get()};

  bool moved = false, pressedInside = false;
  int chosen = -1;
  bool done = false;
  platform::kit::ModalWatch watch;
  while (!done) {
    pollfd fds[1 + platform::kit::ModalWatch::kFds] = {{window->EventFd(), POLLIN, 0}};
    watch.PollFds(fds + 1);
    if (interruptible_poll(fds, std::size(fds), -1) < 0 && thread_stop_requested()) break;
    if (watch.QuitAsked()) break;  // closes as Escape does
    platform::Event e;
    while (!done && window->NextEvent(&e)) {
      const int at = ItemUnder(layout, *this, e.where);
      const bool inside = Inside(layout, e.where);
      switch (e.type) {
        case platform::EventType::MouseMoved:
          if (std::hypot(e.screen_where.x - where.x, e.screen_where.y - where.y) > kDragThreshold)
            moved = true;
          if (at != highlight) {
            highlight = at;
            show();
          }
          break;
        case platform::EventType::MouseDown:
          if (!inside) {
            done = true;
            break;
          }
          pressedInside = true;
          if (at != highlight) {
            highlight = at;
            show();
          }
          break;
        case platform::EventType::MouseUp:
          if (!moved && !pressedInside) break;  // the release of the opening click
          if (at >= 0) {
            chosen = at;
            done = true;
          } else if (!inside) {
            done = true;
          }
          break;
        case platform::EventType::KeyDown:
          if (e.raw_char == 30 || e.raw_char == 31) {
            highlight = Step(*this, highlight, e.raw_char == 31 ? 1 : -1);
            show();
          } else if (e.raw_char == 10 && highlight >= 0) {
            chosen = highlight;
            done = true;
          } else if (e.raw_char == 27) {
            done = true;
          }
          break;
        case platform::EventType::CloseRequest:
          done = true;
          break;
        case platform::EventType::Expose:
          show();
          break;
        default:
          break;
      }
    }
  }
  window->Hide();
  BMenuItem* item = chosen >= 0 ? fItems[size_t(chosen)].get() : nullptr;
  if (item && deliversMessage && owner && item->Message()) owner->PostMessage(item->Message());
  return item;
}
