// Measuring and drawing strings with a BFont: UTF-8 decoding (a byte that
// does not start a valid sequence counts as one character and draws the
// replacement glyph), fixed-spacing cells, and skipping characters whose
// cells lie outside the clip without rasterising them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Font.h"
#include "DrawnArea.h"
#include "Raster.h"

namespace platform {

// Decodes the character at s (len > 0 bytes available). Returns the bytes
// it takes; *codepoint is 0xFFFD for a byte that is not valid UTF-8.
size_t DecodeUtf8(const char* s, size_t len, uint32_t* codepoint);

// The number of characters in the first len bytes.
size_t CountCharacters(const char* s, size_t len);

// Width of the first len bytes (all when len < 0).
float TextWidth(const BFont& font, const char* s, int32 len);

// Ascent and descent in pixels at the font's size.
void TextMetrics(const BFont& font, int* ascent, int* descent);

// Draws the first len bytes (all when len < 0) with the baseline at y and
// the first cell at x, blending the colour by coverage; returns the x after
// the text. When touched is given, the pixels written are added to it.
float DrawText(const Surface& dst, const PixelRect& clip, const BFont& font, float x, float y,
               const char* s, int32 len, rgb_color color, DrawnArea* touched = nullptr);

}  // namespace platform
