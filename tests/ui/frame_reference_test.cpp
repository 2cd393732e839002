// Frames shown by the ticker, pixel for pixel: a run of draws at chosen
// scroll positions, font sizes and line lengths, each presented frame
// hashed and compared with hashes recorded from a known-good build
// (tests/fixtures/ticker_frames.txt). Any change to what reaches the screen,
// however small, shows here; a deliberate one is recorded again with
// ZENTAVO_RECORD_FRAMES=1, which rewrites the file instead of comparing.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "headless/HeadlessControl.h"
#include "Updater.h"

#include "ViewFixture.h"

namespace {

namespace hl = platform::headless;

constexpr char kReferenceFile[] = ZENTAVO_TEST_FIXTURES "/ticker_frames.txt";

// FNV-1a over the size and every pixel word, alpha included.
uint64_t Hash(const hl::Pixels& p) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      h ^= (v >> (8 * i)) & 0xff;
      h *= 1099511628211ull;
    }
  };
  mix(uint32_t(p.width));
  mix(uint32_t(p.height));
  for (uint32_t v : p.data) mix(v);
  return h;
}

int StripWindow() {
  int id = 0;
  for (const hl::WindowInfo& w : hl::Windows())
    if (w.title == "Zentavo" && w.id > id) id = w.id;
  return id;
}

using Quotes = std::vector<std::vector<std::string>>;

Quotes ManyQuotes(int n) {
  Quotes q;
  for (int i = 0; i < n; ++i) {
    const std::string sym = "S" + std::to_string(i);
    const bool up = i % 3 != 0;
    q.push_back({sym, std::to_string(10 + i) + "." + std::to_string(i % 100),
                 (up ? "+" : "-") + std::to_string(i % 7) + ".25", std::to_string(1000 * (i + 1))});
  }
  return q;
}

struct Step {
  const char* name;
  float font;
  float x;            // xpos before the draw,
  float widths = 0;   // plus this many widths of the line at this size
};

class FrameReferenceTest : public ViewFixture {
 protected:
  // Draws each step and hashes the frame the strip presented.
  void Run(const std::string& line, const std::vector<Step>& steps) {
    const int id = StripWindow();
    ASSERT_NE(id, 0);
    for (const Step& s : steps) {
      font_size.store(s.font);
      float width = 0;
      if (s.widths != 0) {
        BFont font(da_font);
        font.SetSize(s.font);
        width = font.StringWidth(ticker_line.c_str());
      }
      xpos.store(s.x + s.widths * width);
      DrawOnce();
      hl::Pixels p = hl::WindowPixels(id);
      ASSERT_GT(p.width, 0) << s.name;
      got_[line + "/" + s.name] = Hash(p);
    }
  }

  static std::map<std::string, uint64_t> Load() {
    std::map<std::string, uint64_t> m;
    std::ifstream in(kReferenceFile);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string key, hex;
      if (fields >> key >> hex) m[key] = std::strtoull(hex.c_str(), nullptr, 16);
    }
    return m;
  }

  void Check() {
    const char* record = std::getenv("ZENTAVO_RECORD_FRAMES");
    if (record && *record && std::string(record) != "0") {
      std::ofstream out(kReferenceFile);
      out << "# Hashes of the frames tests/ui/frame_reference_test.cpp presents.\n";
      for (const auto& [key, hash] : got_) {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
        out << key << " " << hex << "\n";
      }
      GTEST_SKIP() << "recorded " << got_.size() << " frames in " << kReferenceFile;
    }
    const auto want = Load();
    ASSERT_FALSE(want.empty()) << "no reference frames in " << kReferenceFile;
    for (const auto& [key, hash] : got_) {
      auto it = want.find(key);
      ASSERT_NE(it, want.end()) << key << " has no reference frame";
      EXPECT_EQ(it->second, hash) << key << " differs from the reference frame";
    }
  }

  std::map<std::string, uint64_t> got_;
};

TEST_F(FrameReferenceTest, FramesMatchTheRecordedOnes) {
  // The loading text, before any quotes.
  Run("loading", {{"24", 24, 0}, {"24-neg", 24, -9}});

  // One short quote: the line repeats many times across the strip.
  Publish({{"IBM", "41 1/4", "+5/8", "1,234,500"}});
  Run("one", {{"x0", 24, 0},
              {"x-1", 24, -1},
              {"x-2.5", 24, -2.5f},
              {"x-37", 24, -37},
              {"x-width", 24, 0, -1},
              {"x-wrap", 24, -3, -1},
              {"f12", 12, -5},
              {"f12-far", 12, -200},
              {"f17", 17, -11.5f},
              {"f26", 26, -3},
              {"f24-again", 24, -6}});

  // Two quotes, a falling one and an over-long price.
  Publish({{"IBM", "41 1/4", "+5/8", "1,234,500"},
           {"LONGSYMB", "123456789012", "-0.50", "900"},
           {"Z", "", "", ""}});
  Run("three", {{"x0", 24, 0}, {"x-100", 24, -100}, {"f13", 13, -333}, {"f24", 24, -1500}});

  // A line far wider than the strip: only the visible quotes are drawn.
  Publish(ManyQuotes(60));
  Run("sixty", {{"x0", 24, 0},
                {"x-3", 24, -3},
                {"x-4000", 24, -4000},
                {"x-end", 24, 500, -1},
                {"f20", 20, -777},
                {"f24", 24, -10}});

  // A wider screen than the frame bitmap: the strip beyond it is not
  // painted by the draw.
  hl::SetScreenSize(1600, 768);
  Run("wide", {{"x0", 24, 0}, {"x-50", 24, -50}});
  hl::SetScreenSize(kScreenWidth, kScreenHeight);
  Run("narrow-again", {{"x-60", 24, -60}});

  Check();
}

}  // namespace
