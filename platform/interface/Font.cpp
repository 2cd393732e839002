// BFont and the system fonts: a shared face plus size and spacing.
#include "Font.h"

#include "FontCache.h"
#include "Text.h"

namespace {
const std::shared_ptr<platform::FontFace>& BoldFace() {
  static const auto face = platform::FontFace::ForPattern("monospace:bold");
  return face;
}
const std::shared_ptr<platform::FontFace>& PlainFace() {
  static const auto face = platform::FontFace::ForPattern("monospace");
  return face;
}

BFont MakeFont(const std::shared_ptr<platform::FontFace>& face) {
  BFont font;
  font.SetFace(face);
  return font;
}

const BFont gBoldFont = MakeFont(BoldFace());
const BFont gPlainFont = MakeFont(PlainFace());
}  // namespace

const BFont* be_bold_font = &gBoldFont;
const BFont* be_plain_font = &gPlainFont;

BFont::BFont() : fFace(BoldFace()) {}
BFont::BFont(const BFont& other) = default;
BFont::BFont(const BFont* other) : BFont(other ? *other : BFont()) {}
BFont& BFont::operator=(const BFont& other) = default;
BFont::~BFont() = default;

void BFont::SetSize(float size) { fSize = size; }
float BFont::Size() const { return fSize; }
void BFont::SetSpacing(uint8 spacing) { fSpacing = spacing; }
uint8 BFont::Spacing() const { return fSpacing; }

float BFont::StringWidth(const char* string, int32 length) const {
  return platform::TextWidth(*this, string, length);
}

void BFont::SetFace(std::shared_ptr<platform::FontFace> face) { fFace = std::move(face); }
