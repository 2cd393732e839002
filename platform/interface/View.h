// BView: a rectangle that draws into its window's back buffer or, when it is
// the child of a BBitmap, into the bitmap's pixels.
//
// DrawString places text with its baseline at the pen's y and leaves the pen
// after what it drew. Drawing calls are made by the thread that holds the
// window (or bitmap) lock. A view in a window presents at Sync() and after
// Draw returns.
#pragma once
#include <memory>

#include "Font.h"
#include "Geometry.h"
#include "Message.h"

namespace platform::kit { struct Access; }

class BWindow;
class BBitmap;

enum : uint32 {
  B_FOLLOW_NONE = 0,
  B_FOLLOW_LEFT_TOP = 0x1,
  B_FOLLOW_ALL_SIDES = 0x1234,
};

enum : uint32 {
  B_WILL_DRAW = 0x20000000,
  B_PULSE_NEEDED = 0x04000000,
};

enum : uint32 {
  B_PRIMARY_MOUSE_BUTTON = 1,
  B_SECONDARY_MOUSE_BUTTON = 2,
  B_TERTIARY_MOUSE_BUTTON = 4,
};

class BView {
 public:
  BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
  virtual ~BView();

  BView(const BView&) = delete;
  BView& operator=(const BView&) = delete;

  // Hooks, called on the window's thread with the window locked.
  virtual void Draw(BRect updateRect);
  virtual void Pulse();
  virtual void MouseDown(BPoint where);
  virtual void MessageReceived(BMessage* message);
  virtual void FrameResized(float width, float height);

  void SetViewColor(rgb_color color);
  rgb_color ViewColor() const;
  void SetHighColor(rgb_color color);
  void SetHighColor(uint8 r, uint8 g, uint8 b, uint8 a = 255);
  rgb_color HighColor() const;
  void SetLowColor(rgb_color color);
  void SetLowColor(uint8 r, uint8 g, uint8 b, uint8 a = 255);
  rgb_color LowColor() const;

  void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
  void GetFont(BFont* font) const;
  void SetFontSize(float size);

  void FillRect(BRect rect, pattern p = B_SOLID_HIGH);
  void StrokeRect(BRect rect, pattern p = B_SOLID_HIGH);
  BRect Bounds() const;
  BRect Frame() const;
  void Sync();

  float StringWidth(const char* string) const;
  float StringWidth(const char* string, int32 length) const;
  void DrawString(const char* string, BPoint where);
  void DrawString(const char* string);
  // The first length bytes; 0 or less draws nothing.
  void DrawString(const char* string, int32 length);
  void MovePenTo(BPoint where);
  BPoint PenLocation() const;

  void DrawBitmap(const BBitmap* bitmap, BPoint where);
  void Invalidate();
  void Invalidate(BRect rect);
  // Kit extension: while set, the view says that its Draw changes nothing
  // on the screen (it draws nothing, or what it drew last). An invalidation
  // then only marks it, waking nobody: the window's thread draws it at its
  // next turn, which something else wakes (a pulse, input, a move).
  void SetDrawingStill(bool still);
  bool DrawingStill() const;

  // Pointer position in view coordinates and the buttons held.
  void GetMouse(BPoint* location, uint32* buttons, bool checkMessageQueue = true);
  void ConvertToScreen(BPoint* point) const;
  BPoint ConvertToScreen(BPoint point) const;

  BWindow* Window() const;
  const char* Name() const;
  uint32 Flags() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> fImpl;
  friend struct platform::kit::Access;
  friend class BWindow;
  friend class BBitmap;
};
