#include "ViewFixture.h"

#include <cstdlib>
#include <cstring>

#include "Updater.h"

void ViewFixture::SetUpTestSuite() {
  setenv("ZENTAVO_BACKEND", "headless", 1);
  setenv("ZENTAVO_HEADLESS_SCREEN", "1024x768", 1);
  setenv("ZENTAVO_FONT_FILE", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf", 1);
}

void ViewFixture::SetUp() {
  xpos.store(0);
  speed.store(3);
  font_size.store(24);
  old_font_size = 24;
  hidden.store(false);
  isSleeping.store(0);
  numquotes = 0;
  list.clear();
  list2.clear();
  ticker_line.clear();
  ticker_line2.clear();
  if (!screen) screen = new BScreen();
  BRect frame = screen->Frame();
  swi = frame.right - frame.left;
  BRect strip(0, 0, swi, font_size.load() + 26);
  window_ = new BWindow(strip, "Zentavo", B_BORDERED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
                        B_NOT_ZOOMABLE | B_NOT_RESIZABLE, B_ALL_WORKSPACES);
  viewA = new MyView(strip, "A view");
  window_->AddChild(viewA);
  window_->MoveTo(0, frame.bottom - (font_size.load() + 26));
}

void ViewFixture::TearDown() {
  if (window_ && window_->Lock()) window_->Quit();
  window_ = nullptr;
  viewA = nullptr;
  list.clear();
  list2.clear();
  for (char* s : symbols_) delete[] s;
  symbols_.clear();
  numquotes = 0;
}

void ViewFixture::DrawOnce() {
  ASSERT_TRUE(window_->Lock());
  viewA->Draw(viewA->Bounds());
  window_->Unlock();
}

uint32_t ViewFixture::Pixel(int x, int y) const {
  const uint8_t* p = static_cast<const uint8_t*>(bitmapA->Bits()) + y * bitmapA->BytesPerRow() + x * 4;
  return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

uint8_t ViewFixture::Alpha(int x, int y) const {
  return static_cast<const uint8_t*>(bitmapA->Bits())[y * bitmapA->BytesPerRow() + x * 4 + 3];
}

static bool near(uint32_t p, uint32_t rgb) {
  auto ch = [](uint32_t v, int s) { return int((v >> s) & 0xff); };
  // Anti-aliased edges blend towards black: look for the full colour only.
  return std::abs(ch(p, 16) - ch(rgb, 16)) < 8 && std::abs(ch(p, 8) - ch(rgb, 8)) < 8 &&
         std::abs(ch(p, 0) - ch(rgb, 0)) < 8;
}

int ViewFixture::Count(int x0, int x1, uint32_t rgb) const {
  int n = 0;
  int height = static_cast<int>(bitmapA->Bounds().Height()) + 1;
  int width = static_cast<int>(bitmapA->Bounds().Width()) + 1;
  for (int y = 0; y < height; ++y)
    for (int x = std::max(0, x0); x < std::min(width, x1); ++x) n += near(Pixel(x, y), rgb);
  return n;
}

int ViewFixture::Lit(int x0, int x1) const {
  int n = 0;
  int height = static_cast<int>(bitmapA->Bounds().Height()) + 1;
  int width = static_cast<int>(bitmapA->Bounds().Width()) + 1;
  for (int y = 0; y < height; ++y)
    for (int x = std::max(0, x0); x < std::min(width, x1); ++x) n += Pixel(x, y) != 0;
  return n;
}

float ViewFixture::Advance() const {
  BFont font(da_font);
  font.SetSize(font_size.load());
  return font.StringWidth("0");
}

void ViewFixture::Publish(const std::vector<std::vector<std::string>>& quotes) {
  list.clear();
  ticker_line.clear();
  for (const auto& q : quotes) {
    char* symbol = new char[kSymbolBufferSize];
    std::strncpy(symbol, q[0].c_str(), kSymbolBufferSize - 1);
    symbol[kSymbolBufferSize - 1] = '\0';
    symbols_.push_back(symbol);
    QUOTE record;
    record.quote = symbol;
    record.val = q[1];
    record.chg = q[2];
    record.volume = q[3];
    list.push_back(record);
    append_segment(ticker_line, record);
  }
  numquotes = static_cast<int32>(list.size());
  set_sleeping(1);
}
