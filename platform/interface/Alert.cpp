// BAlert: lays out the text and buttons, opens a dialog window, draws it
// with the kit's rasteriser and waits on the calling thread for a button.
// The wait also watches the thread's stop: a kill closes the window (all
// of it is owned by Go's scope) and leaves by thread_stopped.
#include "Alert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "Backend.h"
#include "Kernel.h"
#include "KitRegistry.h"
#include "ModalWatch.h"
#include "Raster.h"
#include "Screen.h"
#include "Text.h"
#include "TextLayout.h"
#include "View.h"
#include "Window.h"

namespace {

using platform::PixelRect;

// The alert's lengths at the display's scale (those of a 96-dpi screen
// times the scale, each rounded to the nearest pixel).
struct Sizes {
  int pad, textWidth, icon, buttonGap, usualButtonWidth, minWidth;
  int lineGap, buttonExtra, labelExtra, markBaseline, edge;
  float fontSize, markSize;
};

Sizes SizesNow() {
  auto px = [](float length) { return int(ScaledLength(length)); };
  return {px(12), px(420), px(32), px(8), px(75), px(260), px(3), px(10), px(20), px(25),
          std::max(1, px(1)), ScaledLength(12), ScaledLength(24)};
}

constexpr rgb_color kBackground = {216, 216, 216, 255};
constexpr rgb_color kInk = {0, 0, 0, 255};
constexpr rgb_color kFace = {240, 240, 240, 255};
constexpr rgb_color kPressedFace = {168, 168, 168, 255};
constexpr rgb_color kEdge = {80, 80, 80, 255};

rgb_color IconColor(alert_type type) {
  switch (type) {
    case B_INFO_ALERT: return {40, 90, 200, 255};
    case B_IDEA_ALERT: return {230, 180, 0, 255};
    case B_WARNING_ALERT: return {240, 130, 0, 255};
    case B_STOP_ALERT: return {200, 30, 30, 255};
    default: return kBackground;
  }
}

const char* IconMark(alert_type type) {
  switch (type) {
    case B_INFO_ALERT: return "i";
    case B_IDEA_ALERT: return "*";
    case B_WARNING_ALERT: return "!";
    case B_STOP_ALERT: return "X";
    default: return "";
  }
}

struct Layout {
  Sizes z;
  BFont font;
  int ascent = 0, descent = 0, lineHeight = 0;
  std::vector<std::string> lines;
  int textX = 0;
  std::vector<PixelRect> buttons;
  int width = 0, height = 0;
};

Layout LayOut(const std::string& text, const std::vector<std::string>& labels, button_width mode,
              alert_type type) {
  Layout l;
  const Sizes& z = l.z = SizesNow();
  l.textX = z.pad;
  l.font = *be_bold_font;
  l.font.SetSize(z.fontSize);
  l.font.SetSpacing(B_FIXED_SPACING);
  platform::TextMetrics(l.font, &l.ascent, &l.descent);
  l.lineHeight = l.ascent + l.descent + z.lineGap;
  l.lines = platform::WrapText(text, l.font, float(z.textWidth));
  if (type != B_EMPTY_ALERT) l.textX = z.pad + z.icon + z.pad;

  int textWidth = 0;
  for (const auto& line : l.lines)
    textWidth = std::max(textWidth, int(std::ceil(l.font.StringWidth(line.c_str()))));
  const int textHeight = std::max(int(l.lines.size()) * l.lineHeight, type != B_EMPTY_ALERT ? z.icon : 0);

  std::vector<int> widths;
  int widest = 0;
  for (const auto& label : labels) {
    const int w = int(std::ceil(l.font.StringWidth(label.c_str()))) + z.labelExtra;
    widths.push_back(w);
    widest = std::max(widest, w);
  }
  for (int& w : widths) {
    if (mode == B_WIDTH_FROM_WIDEST) w = std::max(widest, z.usualButtonWidth);
    else if (mode == B_WIDTH_AS_USUAL) w = std::max(w, z.usualButtonWidth);
  }
  int row = 0;
  for (int w : widths) row += w;
  row += z.buttonGap * int(widths.empty() ? 0 : widths.size() - 1);
  const int buttonHeight = l.lineHeight + z.buttonExtra;

  l.width = std::max({z.minWidth, l.textX + textWidth + z.pad, row + 2 * z.pad});
  l.height = z.pad + textHeight + z.pad + buttonHeight + z.pad;
  int x = l.width - z.pad - row;
  const int y = l.height - z.pad - buttonHeight;
  for (int w : widths) {
    l.buttons.push_back({x, y, x + w, y + buttonHeight});
    x += w + z.buttonGap;
  }
  return l;
}

void Render(const platform::Surface& s, const Layout& l, const std::vector<std::string>& labels,
            alert_type type, int pressed) {
  const Sizes& z = l.z;
  const PixelRect all = platform::Whole(s);
  platform::FillPixels(s, all, all, platform::PackColor(kBackground));
  if (type != B_EMPTY_ALERT) {
    const PixelRect icon{z.pad, z.pad, z.pad + z.icon, z.pad + z.icon};
    platform::FillPixels(s, icon, all, platform::PackColor(IconColor(type)));
    BFont mark = l.font;
    mark.SetSize(z.markSize);
    const float markWidth = mark.StringWidth(IconMark(type));
    platform::DrawText(s, icon, mark, float(z.pad) + (float(z.icon) - markWidth) / 2,
                       float(z.pad + z.markBaseline), IconMark(type), -1, {255, 255, 255, 255});
  }
  int baseline = z.pad + l.ascent;
  for (const auto& line : l.lines) {
    platform::DrawText(s, all, l.font, float(l.textX), float(baseline), line.c_str(), -1, kInk);
    baseline += l.lineHeight;
  }
  for (size_t i = 0; i < l.buttons.size(); ++i) {
    const PixelRect& b = l.buttons[i];
    platform::FillPixels(s, b, all, platform::PackColor(int(i) == pressed ? kPressedFace : kFace));
    // The default button (the last, which Enter presses) has a double edge.
    const int edges = i + 1 == l.buttons.size() ? 2 * z.edge : z.edge;
    for (int e = 0; e < edges; ++e)
      platform::StrokePixels(s, {b.x0 + e, b.y0 + e, b.x1 - e, b.y1 - e}, all, platform::PackColor(kEdge));
    const float w = l.font.StringWidth(labels[i].c_str());
    const float x = float(b.x0) + (float(b.x1 - b.x0) - w) / 2;
    const int y = b.y0 + (b.y1 - b.y0 + l.ascent - l.descent) / 2;
    platform::DrawText(s, b, l.font, x, float(y), labels[i].c_str(), -1, kInk);
  }
}

int ButtonAt(const Layout& l, BPoint p) {
  for (size_t i = 0; i < l.buttons.size(); ++i) {
    const PixelRect& b = l.buttons[i];
    if (p.x >= b.x0 && p.x < b.x1 && p.y >= b.y0 && p.y < b.y1) return int(i);
  }
  return -1;
}

// Keeps the alert listed for as long as its window is up.
struct Listed {
  platform::NativeWindow* window;
  ~Listed() { platform::kit::UnregisterAlert(window); }
};

}  // namespace

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
               const char* button2, button_width width, alert_type type)
    : fTitle(title ? title : ""), fText(text ? text : ""), fWidth(width), fType(type) {
  for (const char* b : {button0, button1, button2})
    if (b) fButtons.emplace_back(b);
  if (fButtons.empty()) fButtons.emplace_back("OK");
}

BAlert::~BAlert() = default;

int32 BAlert::Go() {
  std::unique_ptr<BAlert> self(this);  // the alert goes when Go ends, however it ends
  std::string why;
  platform::Display* display = platform::OpenDisplay(&why);
  if (!display) {
    std::fprintf(stderr, "%s: %s (no display to show it: %s)\n", fTitle.c_str(), fText.c_str(),
                 why.c_str());
    return -1;
  }
  const Layout layout = LayOut(fText, fButtons, fWidth, fType);
  const BRect screen = display->ScreenFrame();
  const float left = std::floor(screen.left + (screen.Width() + 1 - float(layout.width)) / 2);
  const float top = std::floor(screen.top + (screen.Height() + 1 - float(layout.height)) / 3);

  platform::WindowSpec params;
  params.frame = BRect(left, top, left + float(layout.width - 1), top + float(layout.height - 1));
  params.title = fTitle;
  params.look = B_MODAL_WINDOW_LOOK;
  params.feel = B_MODAL_APP_WINDOW_FEEL;
  params.flags = B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE;
  params.role = platform::WindowRole::Dialog;
  std::unique_ptr<platform::NativeWindow> window = display->CreateWindow(params);
  if (!window) return -1;

  std::vector<uint32_t> pixels(size_t(layout.width) * layout.height);
  const platform::Surface surface{pixels.data(), layout.width, layout.height, layout.width};
  int pressed = -1;
  auto show = [&] {
    Render(surface, layout, fButtons, fType, pressed);
    window->Present(surface, BRect(0, 0, float(layout.width - 1), float(layout.height - 1)));
  };
  window->Show();
  show();

  platform::kit::OpenAlert listed{window.get(), fTitle, fText, fButtons, {}};
  for (const PixelRect& b : layout.buttons) listed.buttonFrames.push_back(platform::ToRect(b));
  platform::kit::RegisterAlert(listed);
  Listed unlist{window.get()};

  const int32 last = int32(fButtons.size() - 1);
  platform::kit::ModalWatch watch;
  for (;;) {
    pollfd fds[1 + platform::kit::ModalWatch::kFds] = {{window->EventFd(), POLLIN, 0}};
    watch.PollFds(fds + 1);
    // A killed thread leaves here by thread_stopped; scope exit closes the
    // window. One already unwinding gets a failed poll instead.
    if (interruptible_poll(fds, std::size(fds), -1) < 0 && thread_stop_requested()) return -1;
    // A quit asked of the window this alert waits on: no button was pressed.
    if (watch.QuitAsked()) return -1;
    platform::Event e;
    while (window->NextEvent(&e)) {
      switch (e.type) {
        case platform::EventType::MouseDown:
          if (e.buttons & B_PRIMARY_MOUSE_BUTTON) {
            pressed = ButtonAt(layout, e.where);
            show();
          }
          break;
        case platform::EventType::MouseUp: {
          const int at = ButtonAt(layout, e.where);
          if (pressed >= 0 && at == pressed) return pressed;
          if (pressed >= 0) {
            pressed = -1;
            show();
          }
          break;
        }
        case platform::EventType::KeyDown:
          if (e.raw_char == 10) return last;
          break;
        case platform::EventType::CloseRequest:
          return last;
        case platform::EventType::Expose:
          show();
          break;
        default:
          break;
      }
    }
  }
}
