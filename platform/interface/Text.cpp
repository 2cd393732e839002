// String measuring and drawing (see Text.h).
#include "Text.h"

#include <cmath>
#include <cstring>

#include "FontCache.h"

namespace platform {

namespace {

constexpr uint32_t kInvalid = 0xFFFD;

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

size_t Length(const char* s, int32 len) {
  if (!s) return 0;
  if (len < 0) return std::strlen(s);
  // The first len bytes, as far as the string goes.
  const void* end = std::memchr(s, 0, size_t(len));
  return end ? size_t(static_cast<const char*>(end) - s) : size_t(len);
}

int Round(float v) { return RoundPixel(v); }

bool Fixed(const BFont& font) { return font.Spacing() == B_FIXED_SPACING; }

}  // namespace

size_t DecodeUtf8(const char* s, size_t len, uint32_t* codepoint) {
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  const unsigned char c = u[0];
  if (c < 0x80) {
    *codepoint = c;
    return 1;
  }
  size_t need = 0;
  uint32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    *codepoint = kInvalid;
    return 1;
  }
  if (len < need + 1 || u[1] < lo || u[1] > hi) {
    *codepoint = kInvalid;
    return 1;
  }
  for (size_t i = 1; i <= need; ++i) {
    if (!Continuation(u[i])) {
      *codepoint = kInvalid;
      return 1;
    }
    cp = (cp << 6) | (u[i] & 0x3F);
  }
  *codepoint = cp;
  return need + 1;
}

size_t CountCharacters(const char* s, size_t len) {
  size_t count = 0;
  uint32_t cp;
  for (size_t i = 0; i < len; ++count) {
    // ASCII runs are the common case and need no decoding.
    if (static_cast<unsigned char>(s[i]) < 0x80) ++i;
    else i += DecodeUtf8(s + i, len - i, &cp);
  }
  return count;
}

float TextWidth(const BFont& font, const char* s, int32 len) {
  const size_t n = Length(s, len);
  if (n == 0 || !font.Face()) return 0.0f;
  FontFace& face = *font.Face();
  std::lock_guard<std::mutex> hold(face.Lock());
  SizedFace* sized = face.AtSizeLocked(font.Size());
  if (Fixed(font)) return float(CountCharacters(s, n)) * float(sized->cell());
  const uint32_t replacement = face.ReplacementLocked();
  long width = 0;
  uint32_t cp;
  for (size_t i = 0; i < n;) {
    i += DecodeUtf8(s + i, n - i, &cp);
    width += sized->Get(cp == kInvalid ? replacement : cp)->advance;
  }
  return float(width);
}

void TextMetrics(const BFont& font, int* ascent, int* descent) {
  *ascent = *descent = 0;
  if (!font.Face()) return;
  FontFace& face = *font.Face();
  std::lock_guard<std::mutex> hold(face.Lock());
  SizedFace* sized = face.AtSizeLocked(font.Size());
  *ascent = sized->ascent();
  *descent = sized->descent();
}

float DrawText(const Surface& dst, const PixelRect& clip, const BFont& font, float x, float y,
               const char* s, int32 len, rgb_color color, DrawnArea* touched) {
  const size_t n = Length(s, len);
  if (n == 0 || !font.Face()) return x;
  FontFace& face = *font.Face();
  std::lock_guard<std::mutex> hold(face.Lock());
  SizedFace* sized = face.AtSizeLocked(font.Size());
  const uint32_t replacement = face.ReplacementLocked();
  const PixelRect target = clip.Intersect(Whole(dst));
  const int baseline = Round(y);
  const int cell = sized->cell();
  // Glyphs may reach a little beyond their cell; one cell either side is
  // plenty for a monospace face.
  const int margin = cell + 2;
  const bool rowVisible = !target.Empty() && baseline - sized->ascent() - margin < target.y1 &&
                          baseline + sized->descent() + margin > target.y0;
  uint32_t cp;

  if (Fixed(font)) {
    // Cells wholly outside: only the pen moves (count, never rasterise).
    const bool allRight = x - margin >= target.x1;
    const bool allLeft = x + float(n) * cell + margin <= target.x0;
    if (!rowVisible || allRight || allLeft) return x + float(CountCharacters(s, n)) * cell;
    size_t index = 0;
    for (size_t i = 0; i < n; ++index) {
      i += DecodeUtf8(s + i, n - i, &cp);
      const int cx = Round(x + float(index) * cell);
      if (cx + cell + margin <= target.x0 || cx - margin >= target.x1) continue;
      if (cp == ' ') continue;
      const Glyph* g = sized->Get(cp == kInvalid ? replacement : cp);
      if (g->coverage.empty()) continue;
      // Centred in its cell (a glyph of another width than '0' stays put).
      const int dx = (cell - g->advance) / 2;
      Mask mask{g->coverage.data(), g->width, g->height, g->width};
      const int gx = cx + dx + g->left, gy = baseline - g->top;
      BlendMask(dst, gx, gy, mask, target, color);
      if (touched) touched->Add(PixelRect{gx, gy, gx + g->width, gy + g->height}.Intersect(target));
    }
    return x + float(index) * cell;
  }

  float pen = x;
  for (size_t i = 0; i < n;) {
    i += DecodeUtf8(s + i, n - i, &cp);
    const Glyph* g = sized->Get(cp == kInvalid ? replacement : cp);
    if (rowVisible && !g->coverage.empty()) {
      Mask mask{g->coverage.data(), g->width, g->height, g->width};
      const int gx = Round(pen) + g->left, gy = baseline - g->top;
      BlendMask(dst, gx, gy, mask, target, color);
      if (touched) touched->Add(PixelRect{gx, gy, gx + g->width, gy + g->height}.Intersect(target));
    }
    pen += float(g->advance);
  }
  return pen;
}

}  // namespace platform
