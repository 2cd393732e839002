// FontFace: one font file opened with FreeType, found through fontconfig
// (or named by ZENTAVO_FONT_FILE), and its glyph cache: anti-aliased
// coverage masks rasterised once per (pixel size, code point). Start with
// Text.h, which measures and draws strings with it.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

struct Glyph {
  int width = 0, height = 0;  // of the coverage mask
  int left = 0, top = 0;      // mask offset from the pen (top: up from the baseline)
  int advance = 0;            // in whole pixels
  std::vector<uint8_t> coverage;
};

class FontFace;

// The glyphs and metrics of one pixel size. Used with the face's lock held.
class SizedFace {
 public:
  int pixels() const { return fPixels; }
  int ascent() const { return fAscent; }
  int descent() const { return fDescent; }
  // One character cell for fixed spacing: the advance of '0'.
  int cell() const { return fCell; }
  // Rasterises on first use; never null (a missing face gives empty glyphs).
  const Glyph* Get(uint32_t codepoint);

 private:
  friend class FontFace;
  FontFace* fFace = nullptr;
  int fPixels = 0, fAscent = 0, fDescent = 0, fCell = 0;
  const Glyph* fAscii[128] = {};
  std::unordered_map<uint32_t, const Glyph*> fOthers;
  std::vector<std::unique_ptr<Glyph>> fOwned;
};

class FontFace {
 public:
  // The shared face for a fontconfig pattern ("monospace:bold"). The file
  // is opened at first use, so the environment may be set up until then.
  static std::shared_ptr<FontFace> ForPattern(const std::string& pattern);
  ~FontFace();

  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  std::mutex& Lock() { return fLock; }
  // With Lock() held. Sizes below 1 pixel are taken as 1.
  SizedFace* AtSizeLocked(float size) {
    // Most calls ask for the size asked last.
    if (fLastSized && fLastSize == size) return fLastSized;
    return FindSizeLocked(size);
  }
  // The file in use ("" when none could be opened).
  std::string File();
  // U+FFFD where the face has it, else '?'.
  uint32_t ReplacementLocked();
  // How many glyphs have been rasterised so far, all sizes together.
  uint64_t RasterisedLocked() const { return fRasterised; }

 private:
  explicit FontFace(std::string pattern);
  SizedFace* FindSizeLocked(float size);
  void OpenLocked();
  void RasteriseLocked(SizedFace* sized, uint32_t codepoint, Glyph* glyph);
  friend class SizedFace;

  struct FreeTypeState;
  std::mutex fLock;
  std::string fPattern;
  bool fOpened = false;
  std::string fFile;
  std::unique_ptr<FreeTypeState> fFt;
  int fCurrentPixels = 0;
  uint32_t fReplacement = '?';
  uint64_t fRasterised = 0;
  std::unordered_map<int, std::unique_ptr<SizedFace>> fSizes;
  SizedFace* fLastSized = nullptr;
  float fLastSize = 0;
};

}  // namespace platform
