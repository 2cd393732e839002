// BFont: a face, a size in points (rendered at that many pixels) and a
// spacing mode. be_bold_font is a bold monospace face found through
// fontconfig ("monospace:bold"); the environment variable ZENTAVO_FONT_FILE
// names a font file to use instead (tests use it for stable pixels).
#pragma once
#include <memory>

#include "SupportDefs.h"

enum { B_CHAR_SPACING = 0, B_STRING_SPACING = 1, B_BITMAP_SPACING = 2, B_FIXED_SPACING = 3 };

enum : uint32 {
  B_FONT_FAMILY_AND_STYLE = 0x1,
  B_FONT_SIZE = 0x2,
  B_FONT_SPACING = 0x8,
  B_FONT_ALL = 0x1ff,
};

namespace platform { class FontFace; }

class BFont {
 public:
  BFont();
  BFont(const BFont& other);
  explicit BFont(const BFont* other);
  BFont& operator=(const BFont& other);
  ~BFont();

  void SetSize(float size);
  float Size() const;
  void SetSpacing(uint8 spacing);
  uint8 Spacing() const;

  // Width of the first length bytes (all when negative) at this size.
  float StringWidth(const char* string, int32 length = -1) const;

  // For the kit's renderer.
  const std::shared_ptr<platform::FontFace>& Face() const { return fFace; }
  void SetFace(std::shared_ptr<platform::FontFace> face);

 private:
  std::shared_ptr<platform::FontFace> fFace;
  float fSize = 12.0f;
  uint8 fSpacing = B_CHAR_SPACING;
};

extern const BFont* be_bold_font;
extern const BFont* be_plain_font;
