// BView: state (colours, font, pen) and drawing through the rasteriser into
// the window's back buffer or the bitmap it belongs to.
#include "View.h"

#include <cmath>
#include <cstring>

#include "BitmapPrivate.h"
#include "Text.h"
#include "ViewPrivate.h"
#include "WindowPrivate.h"

using platform::PixelRect;
using platform::Surface;
using platform::kit::Access;
using platform::kit::ViewState;

namespace {

int Round(float v) { return platform::RoundPixel(v); }

// Where a view's drawing goes: the pixels, its origin in them and its clip.
struct Target {
  Surface surface;
  int ox = 0, oy = 0;
  PixelRect clip;
  bool valid = false;
};

bool SolidPattern(const pattern& p, uint8 value) {
  for (uint8 b : p.data)
    if (b != value) return false;
  return true;
}

// overwrite: the drawing covers whatever the window's frame lacks where it
// goes (a bitmap copied in), so that the frame need not be brought up to
// date there first.
Target TargetOf(const ViewState& v, bool overwrite = false) {
  Target t;
  if (v.bitmap) {
    t.surface = Access::Of(v.bitmap).surface();
  } else if (v.window) {
    t.surface = overwrite ? platform::kit::BackBufferToOverwrite(v.window)
                          : platform::kit::BackBuffer(v.window);
  } else {
    return t;
  }
  t.ox = Round(v.frame.left);
  t.oy = Round(v.frame.top);
  t.clip = platform::ToPixels(v.frame).Intersect(platform::Whole(t.surface));
  t.valid = t.surface.pixels != nullptr && !t.clip.Empty();
  return t;
}

void Touched(const ViewState& v, const PixelRect& r) {
  if (r.Empty()) return;
  if (v.bitmap) Access::Of(v.bitmap).Wrote(r);
  else if (v.window) platform::kit::MarkDirty(v.window, r);
}

}  // namespace

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : fImpl(std::make_unique<Impl>()) {
  fImpl->frame = frame;
  fImpl->name = name ? name : "";
  fImpl->resizingMode = resizingMode;
  fImpl->flags = flags;
}

BView::~BView() {
  if (fImpl->bitmap) fImpl->bitmap->RemoveChild(this);
}

void BView::Draw(BRect) {}
void BView::Pulse() {}
void BView::MouseDown(BPoint) {}
void BView::MessageReceived(BMessage*) {}
void BView::FrameResized(float, float) {}

void BView::SetViewColor(rgb_color color) { fImpl->viewColor = color; }
rgb_color BView::ViewColor() const { return fImpl->viewColor; }
void BView::SetHighColor(rgb_color color) { fImpl->high = color; }
void BView::SetHighColor(uint8 r, uint8 g, uint8 b, uint8 a) { fImpl->high = {r, g, b, a}; }
rgb_color BView::HighColor() const { return fImpl->high; }
void BView::SetLowColor(rgb_color color) { fImpl->low = color; }
void BView::SetLowColor(uint8 r, uint8 g, uint8 b, uint8 a) { fImpl->low = {r, g, b, a}; }
rgb_color BView::LowColor() const { return fImpl->low; }

void BView::SetFont(const BFont* font, uint32 mask) {
  if (!font) return;
  BFont& mine = fImpl->font;
  if (mask & B_FONT_FAMILY_AND_STYLE) mine.SetFace(font->Face());
  if (mask & B_FONT_SIZE) mine.SetSize(font->Size());
  if (mask & B_FONT_SPACING) mine.SetSpacing(font->Spacing());
}

void BView::GetFont(BFont* font) const {
  if (font) *font = fImpl->font;
}

void BView::SetFontSize(float size) { fImpl->font.SetSize(size); }

void BView::FillRect(BRect rect, pattern p) {
  Target t = TargetOf(*fImpl);
  if (!t.valid) return;
  rect.OffsetTo(rect.left + t.ox, rect.top + t.oy);
  PixelRect r = platform::ToPixels(rect).Intersect(t.clip);
  if (r.Empty()) return;
  if (SolidPattern(p, 0xff) || SolidPattern(p, 0)) {
    rgb_color c = SolidPattern(p, 0xff) ? fImpl->high : fImpl->low;
    const uint32_t color = platform::PackColor(c);
    if (fImpl->bitmap && color == 0) {
      // Clearing a whole bitmap: only what was drawn since the last clear
      // is not 0 already.
      platform::kit::BitmapState& b = Access::Of(fImpl->bitmap);
      const PixelRect whole = platform::Whole(t.surface);
      if (r == whole) {
        if (b.clean)
          b.drawn.ForEachRect([&](const PixelRect& d) { platform::FillPixels(t.surface, d, whole, 0); });
        else
          platform::FillPixels(t.surface, whole, whole, 0);
        b.drawn.Clear();
        b.clean = true;
        return;
      }
    }
    platform::FillPixels(t.surface, r, t.clip, color);
  } else {
    const uint32_t hi = platform::PackColor(fImpl->high), lo = platform::PackColor(fImpl->low);
    for (int y = r.y0; y < r.y1; ++y) {
      uint32_t* row = t.surface.pixels + size_t(y) * t.surface.stride;
      const uint8 bits = p.data[(y - t.oy) & 7];
      for (int x = r.x0; x < r.x1; ++x) row[x] = (bits >> (7 - ((x - t.ox) & 7))) & 1 ? hi : lo;
    }
  }
  Touched(*fImpl, r);
}

void BView::StrokeRect(BRect rect, pattern p) {
  Target t = TargetOf(*fImpl);
  if (!t.valid) return;
  rect.OffsetTo(rect.left + t.ox, rect.top + t.oy);
  PixelRect r = platform::ToPixels(rect);
  const rgb_color c = SolidPattern(p, 0) ? fImpl->low : fImpl->high;
  platform::StrokePixels(t.surface, r, t.clip, platform::PackColor(c));
  Touched(*fImpl, r.Intersect(t.clip));
}

BRect BView::Bounds() const {
  return BRect(0, 0, fImpl->frame.Width(), fImpl->frame.Height());
}

BRect BView::Frame() const { return fImpl->frame; }

// Drawing is synchronous; a view in a window shows what it drew.
void BView::Sync() {
  if (!fImpl->bitmap && fImpl->window) platform::kit::Present(fImpl->window);
}

float BView::StringWidth(const char* string) const { return fImpl->font.StringWidth(string, -1); }

float BView::StringWidth(const char* string, int32 length) const {
  if (length <= 0) return 0.0f;
  return fImpl->font.StringWidth(string, length);
}

void BView::DrawString(const char* string, BPoint where) {
  MovePenTo(where);
  DrawString(string);
}

void BView::DrawString(const char* string) {
  if (!string || !*string) return;
  DrawString(string, static_cast<int32>(std::strlen(string)));
}

void BView::DrawString(const char* string, int32 length) {
  if (!string || length <= 0) return;
  Target t = TargetOf(*fImpl);
  BPoint& pen = fImpl->pen;
  if (!t.valid) {
    pen.x += fImpl->font.StringWidth(string, length);
    return;
  }
  const float start = pen.x;
  // Into a bitmap, each glyph counts as drawn where it lies.
  platform::DrawnArea* drawn = fImpl->bitmap ? &Access::Of(fImpl->bitmap).drawn : nullptr;
  const float end = platform::DrawText(t.surface, t.clip, fImpl->font, pen.x + t.ox, pen.y + t.oy,
                                       string, length, fImpl->high, drawn);
  pen.x = end - t.ox;
  if (!fImpl->bitmap && fImpl->window) {
    int ascent = 0, descent = 0;
    platform::TextMetrics(fImpl->font, &ascent, &descent);
    const int cell = ascent + descent;
    PixelRect r{Round(start + t.ox) - cell, Round(pen.y + t.oy) - ascent - 2,
                Round(end) + cell, Round(pen.y + t.oy) + descent + 2};
    Touched(*fImpl, r.Intersect(t.clip));
  }
}

void BView::MovePenTo(BPoint where) { fImpl->pen = where; }
BPoint BView::PenLocation() const { return fImpl->pen; }

void BView::DrawBitmap(const BBitmap* bitmap, BPoint where) {
  if (!bitmap) return;
  Target t = TargetOf(*fImpl, true);
  if (!t.valid) return;
  platform::kit::BitmapState& b = Access::Of(bitmap);
  Surface src = b.surface();
  const int x = Round(where.x) + t.ox, y = Round(where.y) + t.oy;
  const PixelRect full = PixelRect{x, y, x + src.width, y + src.height}.Intersect(t.clip);
  if (fImpl->bitmap || !fImpl->window) {
    platform::CopyPixels(t.surface, x, y, src, t.clip);
    Touched(*fImpl, full);
    return;
  }
  // Into a window: only what can have changed since the last copy.
  platform::kit::CopyBitmap(fImpl->window, b, x, y, full, t.surface);
}

void BView::Invalidate() { Invalidate(Bounds()); }

void BView::Invalidate(BRect) {
  if (!fImpl->bitmap && fImpl->window) platform::kit::Invalidate(fImpl->window, this);
}

void BView::SetDrawingStill(bool still) { fImpl->still.store(still); }

bool BView::DrawingStill() const { return fImpl->still.load(); }

void BView::GetMouse(BPoint* location, uint32* buttons, bool checkMessageQueue) {
  if (checkMessageQueue && fImpl->inMouseDown) {
    // A quick click is over before its MouseDown runs: report the press.
    if (location) *location = fImpl->pressWhere;
    if (buttons) *buttons = fImpl->pressButtons;
    return;
  }
  BPoint screen;
  uint32 held = 0;
  BWindow* window = fImpl->window;
  if (window && window->Native()) {
    window->Native()->QueryPointer(&screen, &held);
    BRect frame = window->Frame();
    screen.x -= frame.left + fImpl->frame.left;
    screen.y -= frame.top + fImpl->frame.top;
  }
  if (location) *location = screen;
  if (buttons) *buttons = held;
}

void BView::ConvertToScreen(BPoint* point) const {
  if (point) *point = ConvertToScreen(*point);
}

BPoint BView::ConvertToScreen(BPoint point) const {
  point.x += fImpl->frame.left;
  point.y += fImpl->frame.top;
  if (fImpl->window) {
    BRect frame = fImpl->window->Frame();
    point.x += frame.left;
    point.y += frame.top;
  }
  return point;
}

BWindow* BView::Window() const { return fImpl->window; }
const char* BView::Name() const { return fImpl->name.c_str(); }
uint32 BView::Flags() const { return fImpl->flags; }
