// Font lookup (fontconfig or ZENTAVO_FONT_FILE), FreeType rasterising and
// the per-size glyph cache (see FontCache.h).
#include "FontCache.h"

#include "Raster.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define ZENTAVO_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZENTAVO_LSAN 1
#endif
#endif
#ifdef ZENTAVO_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {

struct FontFace::FreeTypeState {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~FreeTypeState() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

namespace {

// The first FcInit loads fontconfig's configuration, which it keeps for the
// life of the process. The patterns in it (Debian's 70-no-bitmaps.conf
// rejects bitmap fonts with one) reach their elements through offsets
// instead of pointers, which LeakSanitizer cannot follow, so at exit it
// reports those elements as lost (288 bytes) and the process fails. Only
// that one load is hidden from it; every later fontconfig call, ours
// included, is checked as usual.
bool LoadFontConfig() {
  static bool loaded = false;
  if (loaded) return true;
  {
#ifdef ZENTAVO_LSAN
    __lsan::ScopedDisabler hide;
#endif
    loaded = FcInit();
  }
  return loaded;
}

// fontconfig's best match for a pattern: its file and face index.
bool MatchPattern(const std::string& pattern, std::string* file, int* index) {
  static std::mutex fcLock;
  std::lock_guard<std::mutex> hold(fcLock);
  if (!LoadFontConfig()) return false;
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
  if (!pat) return false;
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  FcPatternDestroy(pat);
  if (!match) return false;
  FcChar8* name = nullptr;
  bool found = FcPatternGetString(match, FC_FILE, 0, &name) == FcResultMatch && name;
  if (found) {
    *file = reinterpret_cast<const char*>(name);
    if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
  }
  FcPatternDestroy(match);
  return found;
}

bool OpenFace(FT_Library library, const std::string& file, int index, FT_Face* face) {
  return FT_New_Face(library, file.c_str(), index, face) == 0;
}

int Ceil26(long v) { return static_cast<int>((v + 63) >> 6); }

}  // namespace

std::shared_ptr<FontFace> FontFace::ForPattern(const std::string& pattern) {
  static std::mutex registryLock;
  static std::unordered_map<std::string, std::shared_ptr<FontFace>> registry;
  std::lock_guard<std::mutex> hold(registryLock);
  auto& slot = registry[pattern];
  if (!slot) slot.reset(new FontFace(pattern));
  return slot;
}

FontFace::FontFace(std::string pattern) : fPattern(std::move(pattern)) {}

FontFace::~FontFace() = default;

void FontFace::OpenLocked() {
  if (fOpened) return;
  fOpened = true;
  auto ft = std::make_unique<FreeTypeState>();
  if (FT_Init_FreeType(&ft->library) != 0) {
    std::fprintf(stderr, "zentavo: FreeType cannot start\n");
    return;
  }
  const char* forced = std::getenv("ZENTAVO_FONT_FILE");
  if (forced && *forced) {
    if (OpenFace(ft->library, forced, 0, &ft->face)) {
      fFile = forced;
    } else {
      std::fprintf(stderr, "zentavo: cannot open the font file %s named by ZENTAVO_FONT_FILE\n",
                   forced);
    }
  }
  if (!ft->face) {
    std::string file;
    int index = 0;
    if (MatchPattern(fPattern, &file, &index) && OpenFace(ft->library, file, index, &ft->face)) {
      fFile = file;
    } else {
      std::fprintf(stderr, "zentavo: no font found for \"%s\"\n", fPattern.c_str());
      return;
    }
  }
  if (FT_Get_Char_Index(ft->face, 0xFFFD) != 0) fReplacement = 0xFFFD;
  fFt = std::move(ft);
}

std::string FontFace::File() {
  std::lock_guard<std::mutex> hold(fLock);
  OpenLocked();
  return fFile;
}

uint32_t FontFace::ReplacementLocked() {
  OpenLocked();
  return fReplacement;
}

SizedFace* FontFace::FindSizeLocked(float size) {
  const int pixels = std::max(1, RoundPixel(size));
  OpenLocked();
  fLastSize = size;
  auto& slot = fSizes[pixels];
  if (slot) fLastSized = slot.get();
  if (slot) return slot.get();
  slot = std::make_unique<SizedFace>();
  SizedFace* sized = slot.get();
  sized->fFace = this;
  sized->fPixels = pixels;
  if (fFt && FT_Set_Pixel_Sizes(fFt->face, 0, pixels) == 0) {
    fCurrentPixels = pixels;
    const FT_Size_Metrics& m = fFt->face->size->metrics;
    sized->fAscent = Ceil26(m.ascender);
    sized->fDescent = Ceil26(-m.descender);
    sized->fCell = sized->Get('0')->advance;
  } else {
    // No face: text measures as a plausible monospace and draws nothing.
    sized->fAscent = pixels * 4 / 5;
    sized->fDescent = pixels - sized->fAscent;
  }
  if (sized->fCell <= 0) sized->fCell = std::max(1, (pixels * 3 + 4) / 5);
  fLastSized = sized;
  return sized;
}

void FontFace::RasteriseLocked(SizedFace* sized, uint32_t codepoint, Glyph* glyph) {
  ++fRasterised;
  if (!fFt) {
    glyph->advance = sized->fCell;
    return;
  }
  FT_Face face = fFt->face;
  if (fCurrentPixels != sized->fPixels) {
    if (FT_Set_Pixel_Sizes(face, 0, sized->fPixels) != 0) return;
    fCurrentPixels = sized->fPixels;
  }
  if (FT_Load_Char(face, codepoint, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return;
  FT_GlyphSlot slot = face->glyph;
  glyph->advance = static_cast<int>((slot->advance.x + 32) >> 6);
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return;
  glyph->width = static_cast<int>(bm.width);
  glyph->height = static_cast<int>(bm.rows);
  glyph->left = slot->bitmap_left;
  glyph->top = slot->bitmap_top;
  glyph->coverage.resize(size_t(glyph->width) * glyph->height);
  const int pitch = bm.pitch;
  for (int y = 0; y < glyph->height; ++y) {
    const unsigned char* src = pitch >= 0 ? bm.buffer + size_t(y) * pitch
                                          : bm.buffer + size_t(glyph->height - 1 - y) * -pitch;
    std::memcpy(glyph->coverage.data() + size_t(y) * glyph->width, src, size_t(glyph->width));
  }
  // Gray levels other than 256 (rare) are rescaled to 0..255.
  if (bm.num_grays != 256 && bm.num_grays > 1) {
    for (uint8_t& c : glyph->coverage) c = static_cast<uint8_t>(c * 255 / (bm.num_grays - 1));
  }
}

const Glyph* SizedFace::Get(uint32_t codepoint) {
  if (codepoint < 128 && fAscii[codepoint]) return fAscii[codepoint];
  if (codepoint >= 128) {
    auto it = fOthers.find(codepoint);
    if (it != fOthers.end()) return it->second;
  }
  auto glyph = std::make_unique<Glyph>();
  fFace->RasteriseLocked(this, codepoint, glyph.get());
  const Glyph* result = glyph.get();
  fOwned.push_back(std::move(glyph));
  if (codepoint < 128) fAscii[codepoint] = result;
  else fOthers.emplace(codepoint, result);
  return result;
}

}  // namespace platform
