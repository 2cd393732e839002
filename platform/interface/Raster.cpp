// Fills, glyph blending and copies on BGRA32 surfaces (see Raster.h).
#include "Raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

PixelRect PixelRect::Union(const PixelRect& o) const {
  if (Empty()) return o;
  if (o.Empty()) return *this;
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

BRect ToRect(const PixelRect& r) {
  return BRect(float(r.x0), float(r.y0), float(r.x1 - 1), float(r.y1 - 1));
}

void FillPixels(const Surface& dst, PixelRect r, const PixelRect& clip, uint32_t color) {
  r = r.Intersect(clip).Intersect(Whole(dst));
  if (r.Empty()) return;
  const int n = r.x1 - r.x0;
  uint32_t* row = dst.pixels + size_t(r.y0) * dst.stride + r.x0;
  if (color == 0) {
    for (int y = r.y0; y < r.y1; ++y, row += dst.stride) std::memset(row, 0, size_t(n) * 4);
    return;
  }
  for (int y = r.y0; y < r.y1; ++y, row += dst.stride) std::fill(row, row + n, color);
}

void StrokePixels(const Surface& dst, PixelRect r, const PixelRect& clip, uint32_t color) {
  if (r.Empty()) return;
  FillPixels(dst, {r.x0, r.y0, r.x1, r.y0 + 1}, clip, color);
  FillPixels(dst, {r.x0, r.y1 - 1, r.x1, r.y1}, clip, color);
  FillPixels(dst, {r.x0, r.y0, r.x0 + 1, r.y1}, clip, color);
  FillPixels(dst, {r.x1 - 1, r.y0, r.x1, r.y1}, clip, color);
}

namespace {

// src * a + dst * (255 - a), divided by 255 and rounded, on all four
// channels at once: two 16-bit lanes per word (blue and red, then green and
// alpha). The source alpha counts as 255, so the result's alpha is
// a + dst_alpha * (255 - a) / 255: coverage over what is there.
inline uint32_t Blend(uint32_t src, uint32_t dst, uint32_t a) {
  const uint32_t na = 255 - a;
  uint32_t rb = (src & 0x00ff00ffu) * a + (dst & 0x00ff00ffu) * na + 0x00800080u;
  uint32_t ga = ((src >> 8) & 0x00ff00ffu) * a + ((dst >> 8) & 0x00ff00ffu) * na + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
  ga = (ga + ((ga >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
  return rb | ga;
}

#if defined(__SSE2__)
// Blend above, four pixels at a time, for coverage used as it stands; the
// same arithmetic in 16-bit lanes, so the same results to the bit (none
// and full coverage come out as the old pixel and the source exactly).
// Returns how many pixels it did: all of the row's whole fours.
int BlendRowSse2(uint32_t* out, const uint8_t* cov, int n, uint32_t source) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(255);
  const __m128i half = _mm_set1_epi16(128);
  const __m128i src = _mm_unpacklo_epi8(_mm_set1_epi32(int(source)), zero);
  const __m128i solid4 = _mm_set1_epi32(int(source));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t four;
    std::memcpy(&four, cov + i, 4);
    if (four == 0) continue;
    __m128i* at = reinterpret_cast<__m128i*>(out + i);
    if (four == 0xffffffffu) {
      _mm_storeu_si128(at, solid4);
      continue;
    }
    __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(four)), zero);  // a0..a3 in 16 bits
    a = _mm_unpacklo_epi16(a, a);                                        // a0 a0 a1 a1 ...
    const __m128i a_lo = _mm_unpacklo_epi32(a, a), a_hi = _mm_unpackhi_epi32(a, a);
    const __m128i d = _mm_loadu_si128(at);
    auto mix = [&](__m128i dst, __m128i alpha) {
      __m128i t = _mm_add_epi16(_mm_mullo_epi16(src, alpha),
                                _mm_mullo_epi16(dst, _mm_sub_epi16(full, alpha)));
      t = _mm_add_epi16(t, half);
      return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    const __m128i lo = mix(_mm_unpacklo_epi8(d, zero), a_lo);
    const __m128i hi = mix(_mm_unpackhi_epi8(d, zero), a_hi);
    _mm_storeu_si128(at, _mm_packus_epi16(lo, hi));
  }
  return i;
}
#endif

}  // namespace

void BlendMask(const Surface& dst, int x, int y, const Mask& mask, const PixelRect& clip,
               rgb_color color) {
  PixelRect r = PixelRect{x, y, x + mask.width, y + mask.height}.Intersect(clip).Intersect(Whole(dst));
  if (r.Empty() || color.alpha == 0) return;
  const uint32_t solid = PackColor(color);
  const uint32_t source = solid | 0xff000000u;
  const uint32_t ca = color.alpha;
  const int n = r.x1 - r.x0;
  for (int py = r.y0; py < r.y1; ++py) {
    const uint8_t* cov = mask.coverage + size_t(py - y) * mask.pitch + (r.x0 - x);
    uint32_t* out = dst.pixels + size_t(py) * dst.stride + r.x0;
    if (ca == 255) {
      int i = 0;
#if defined(__SSE2__)
      i = BlendRowSse2(out, cov, n, source);
#endif
      // Glyph masks are mostly empty or full: take eight of those at once.
      for (; i + 8 <= n; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, cov + i, 8);
        if (eight == 0) continue;
        if (eight == ~uint64_t(0)) {
          std::fill(out + i, out + i + 8, solid);
          continue;
        }
        for (int k = i; k < i + 8; ++k) {
          const uint32_t c = cov[k];
          if (c != 0) out[k] = c == 255 ? solid : Blend(source, out[k], c);
        }
      }
      for (; i < n; ++i) {
        const uint32_t c = cov[i];
        if (c != 0) out[i] = c == 255 ? solid : Blend(source, out[i], c);
      }
      continue;
    }
    for (int i = 0; i < n; ++i) {
      const uint32_t c = cov[i];
      if (c == 0) continue;
      const uint32_t a = (c * ca + 127) / 255;
      out[i] = a == 255 ? solid : Blend(source, out[i], a);
    }
  }
}

void CopyPixels(const Surface& dst, int x, int y, const Surface& src, const PixelRect& clip) {
  PixelRect r = PixelRect{x, y, x + src.width, y + src.height}.Intersect(clip).Intersect(Whole(dst));
  if (r.Empty()) return;
  const size_t bytes = size_t(r.x1 - r.x0) * 4;
  // Whole rows of surfaces of one width: a single block.
  if (r.x0 == 0 && x == 0 && r.x1 == dst.width && dst.stride == dst.width &&
      src.stride == dst.width) {
    std::memcpy(dst.pixels + size_t(r.y0) * dst.stride, src.pixels + size_t(r.y0 - y) * src.stride,
                bytes * size_t(r.y1 - r.y0));
    return;
  }
  for (int py = r.y0; py < r.y1; ++py) {
    std::memcpy(dst.pixels + size_t(py) * dst.stride + r.x0,
                src.pixels + size_t(py - y) * src.stride + (r.x0 - x), bytes);
  }
}

namespace {

// Compared a block at a time, which memcmp does many bytes at once; the
// pixel itself is found within the block.
constexpr int kCompareBlock = 16;

// The first pixel of the n from a and b that differs, or n.
int FirstDifference(const uint32_t* a, const uint32_t* b, int n) {
  int i = 0;
  while (i + kCompareBlock <= n && std::memcmp(a + i, b + i, kCompareBlock * 4) == 0) i += kCompareBlock;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// One past the last pixel of the n that differs, or 0.
int EndOfDifference(const uint32_t* a, const uint32_t* b, int n) {
  int i = n;
  while (i >= kCompareBlock && std::memcmp(a + i - kCompareBlock, b + i - kCompareBlock, kCompareBlock * 4) == 0)
    i -= kCompareBlock;
  while (i > 0 && a[i - 1] == b[i - 1]) --i;
  return i;
}

// Calls f(row of a, row of src, y, first, end) for each row of the clipped
// rectangle that differs, with its differing span; returns their bounds.
template <class F>
PixelRect ForEachDifference(const Surface& a, int x, int y, const Surface& src, const PixelRect& clip,
                            F&& f) {
  const PixelRect r = PixelRect{x, y, x + src.width, y + src.height}.Intersect(clip).Intersect(Whole(a));
  PixelRect changed;
  if (r.Empty()) return changed;
  const int n = r.x1 - r.x0;
  for (int py = r.y0; py < r.y1; ++py) {
    uint32_t* to = a.pixels + size_t(py) * a.stride + r.x0;
    const uint32_t* from = src.pixels + size_t(py - y) * src.stride + (r.x0 - x);
    if (std::memcmp(to, from, size_t(n) * 4) == 0) continue;
    const int first = FirstDifference(to, from, n), end = EndOfDifference(to, from, n);
    f(to, from, first, end);
    changed = changed.Union({r.x0 + first, py, r.x0 + end, py + 1});
  }
  return changed;
}

}  // namespace

PixelRect CopyChangedPixels(const Surface& dst, int x, int y, const Surface& src,
                            const PixelRect& clip) {
  return ForEachDifference(dst, x, y, src, clip, [](uint32_t* to, const uint32_t* from, int first, int end) {
    std::memcpy(to + first, from + first, size_t(end - first) * 4);
  });
}

PixelRect DifferingPixels(const Surface& a, int x, int y, const Surface& src, const PixelRect& clip) {
  return ForEachDifference(a, x, y, src, clip, [](uint32_t*, const uint32_t*, int, int) {});
}

}  // namespace platform
