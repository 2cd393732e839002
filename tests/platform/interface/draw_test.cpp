// Drawing into bitmaps: fills, text (colour, position, the pen, widths,
// invalid UTF-8, the glyph cache) and bitmap copies. Needs no display, so it
// runs the same on every backend.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Bitmap.h"
#include "Font.h"
#include "FontCache.h"
#include "View.h"
#include "kit_support.h"

namespace {

using kit_test::Argb;
using kit_test::CountOther;
using kit_test::PixelAt;

constexpr rgb_color kAmber = {255, 200, 0, 255};
constexpr rgb_color kBlack = {0, 0, 0, 255};
constexpr rgb_color kClear = {0, 0, 0, 0};
constexpr rgb_color kBlue = {0, 0, 255, 255};

// A bitmap with a view drawing into it, cleared to a background colour.
struct Canvas {
  std::unique_ptr<BBitmap> bitmap;
  BView* view;

  // BRect includes its right and bottom edges, so a width of 100 needs a right edge of 99.
  Canvas(int width, int height, rgb_color background = kBlack, float size = 24) {
    BRect frame(0, 0, width - 1, height - 1);
    // The two flags ask for a bitmap that accepts child views and keeps its rows contiguous;
    // SamePixels and the tests that index Bits() directly rely on the latter.
    bitmap = std::make_unique<BBitmap>(frame, B_RGBA32, true, true);
    view = new BView(frame, "canvas", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    // The lock is held from here until the destructor, so tests draw and read pixels without
    // locking. The view is attached before its font and colours are set and the background is
    // filled.
    bitmap->Lock();
    bitmap->AddChild(view);
    BFont font(be_bold_font);
    font.SetSpacing(B_FIXED_SPACING);
    view->SetFont(&font, B_FONT_ALL);
    view->SetFontSize(size);
    view->SetHighColor(background);
    view->FillRect(view->Bounds());
    // Tests draw in amber unless they choose another colour, which sets their pixels apart from
    // the default black background.
    view->SetHighColor(kAmber);
  }
  // The destructor body runs before the members are destroyed, so the bitmap is unlocked while it
  // still exists.
  ~Canvas() { bitmap->Unlock(); }

  // With fixed spacing the width of "0" is the width of every character cell, so tests can compute
  // pen positions as multiples of it.
  float Advance() const { return view->StringWidth("0"); }
  // Lengths are compared first, so memcmp cannot read past the end of the smaller bitmap.
  bool SamePixels(const Canvas& other) const {
    return bitmap->BitsLength() == other.bitmap->BitsLength() &&
           std::memcmp(bitmap->Bits(), other.bitmap->Bits(), size_t(bitmap->BitsLength())) == 0;
  }
};

TEST(KitBitmap, ContiguousBgraRows) {
  // Edges 0 to 9 and 0 to 4 make 10 by 5 pixels; at four bytes each that is 40 bytes a row and 200
  // in all.
  BBitmap bitmap(BRect(0, 0, 9, 4), B_RGBA32, true, true);
  EXPECT_EQ(bitmap.Bounds(), BRect(0, 0, 9, 4));
  EXPECT_EQ(bitmap.BytesPerRow(), 40);
  EXPECT_EQ(bitmap.BitsLength(), 200);
  BView* view = new BView(bitmap.Bounds(), "v", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  bitmap.AddChild(view);
  view->SetHighColor(10, 20, 30, 40);
  view->FillRect(BRect(3, 2, 3, 2));
  // Row 2, column 3 starts at byte 2 * 40 + 3 * 4 = 92.
  const uint8_t* bytes = static_cast<const uint8_t*>(bitmap.Bits()) + 2 * 40 + 3 * 4;
  EXPECT_EQ(bytes[0], 30);  // blue
  EXPECT_EQ(bytes[1], 20);  // green
  EXPECT_EQ(bytes[2], 10);  // red
  EXPECT_EQ(bytes[3], 40);  // alpha
}

TEST(KitFill, CoversInclusiveRectangleClippedToTarget) {
  struct Case {
    BRect rect;
    int pixels;
    BRect box;
  };
  // Counts follow from inclusive edges after clipping: (-5, -5, 2, 3) keeps columns 0 to 2 and
  // rows 0 to 3, so 3 * 4 = 12 pixels, and (95, 45, 200, 200) keeps 5 * 5 = 25.
  const Case cases[] = {
      {BRect(10, 10, 19, 14), 50, BRect(10, 10, 19, 14)},  // right and bottom included
      {BRect(0, 0, 0, 0), 1, BRect(0, 0, 0, 0)},
      {BRect(-5, -5, 2, 3), 12, BRect(0, 0, 2, 3)},
      {BRect(95, 45, 200, 200), 25, BRect(95, 45, 99, 49)},
      {BRect(10, 10, 9, 9), 0, BRect()},  // not a rectangle
      {BRect(150, 10, 160, 20), 0, BRect()},
  };
  for (const Case& c : cases) {
    Canvas canvas(100, 50);
    canvas.view->FillRect(c.rect);
    BRect box;
    EXPECT_EQ(CountOther(*canvas.bitmap, Argb(kBlack), &box), c.pixels) << c.rect.left;
    // With nothing drawn there is no valid box and no corner pixel to look at.
    if (c.pixels == 0) continue;
    EXPECT_EQ(box, c.box) << c.rect.left;
    EXPECT_EQ(PixelAt(*canvas.bitmap, int(c.box.left), int(c.box.top)), Argb(kAmber));
  }
}

TEST(KitFill, CopiesTheColourAlphaIncluded) {
  Canvas canvas(20, 10, kAmber);
  // A fill that blended would leave the amber untouched at alpha 0. The pixels must become 0
  // instead, which shows that the colour is stored as it is.
  canvas.view->SetHighColor(kClear);
  canvas.view->FillRect(BRect(2, 2, 5, 5), B_SOLID_HIGH);
  EXPECT_EQ(PixelAt(*canvas.bitmap, 2, 2), 0u);
  EXPECT_EQ(PixelAt(*canvas.bitmap, 5, 5), 0u);
  EXPECT_EQ(PixelAt(*canvas.bitmap, 6, 5), Argb(kAmber));
  // Edges 2 to 5 on both axes cover 4 * 4 = 16 pixels.
  EXPECT_EQ(CountOther(*canvas.bitmap, Argb(kAmber)), 16);

  // The low pattern takes the low colour.
  canvas.view->SetLowColor(kBlue);
  canvas.view->FillRect(BRect(10, 0, 10, 9), B_SOLID_LOW);
  EXPECT_EQ(PixelAt(*canvas.bitmap, 10, 4), Argb(kBlue));
}

TEST(KitText, SitsOnTheBaselineInItsCellInTheHighColour) {
  struct Case {
    const char* text;
    float size;
    bool descends;
  };
  for (const Case& c : {Case{"W", 24, false}, Case{"H", 12, false}, Case{"g", 24, true},
                        Case{"i", 24, false}}) {
    Canvas canvas(80, 60, kBlack, c.size);
    const float x = 20, baseline = 40;
    const float advance = canvas.Advance();
    canvas.view->DrawString(c.text, BPoint(x, baseline));
    BRect box;
    ASSERT_GT(CountOther(*canvas.bitmap, Argb(kBlack), &box), 0) << c.text;
    // Inside its cell (a pixel of slack for anti-aliased edges).
    EXPECT_GE(box.left, x - 1) << c.text;
    EXPECT_LE(box.right, x + advance) << c.text;
    EXPECT_GE(box.top, baseline - c.size) << c.text;
    // The baseline is at y 40, and a letter that rests on it has its lowest ink in row 39. Only a
    // descender such as that of "g" reaches below row 40.
    if (c.descends) EXPECT_GT(box.bottom, baseline) << c.text;
    else EXPECT_EQ(box.bottom, baseline - 1) << c.text;
    // Centred in the cell: the gaps on either side differ by a pixel or two.
    const float leftGap = box.left - x, rightGap = x + advance - 1 - box.right;
    // Both gaps count empty columns: the cell runs from x to x + advance - 1, so a glyph filling
    // it completely would have 0 on either side.
    EXPECT_LE(std::abs(leftGap - rightGap), 2.0f) << c.text;

    // Fully covered pixels are the high colour; edges blend towards the
    // background and never exceed the colour.
    bool solid = false;
    for (int py = int(box.top); py <= int(box.bottom); ++py) {
      for (int px = int(box.left); px <= int(box.right); ++px) {
        const uint32_t p = PixelAt(*canvas.bitmap, px, py);
        solid |= p == Argb(kAmber);
        EXPECT_LE((p >> 16) & 0xff, 255u);
        EXPECT_LE((p >> 8) & 0xff, 200u) << c.text << " " << px << "," << py;
        // Neither black nor amber has any blue, so a blend of the two cannot have any either.
        EXPECT_EQ(p & 0xff, 0u);
      }
    }
    EXPECT_TRUE(solid) << c.text;
  }
}

TEST(KitText, MovesWithItsPosition) {
  Canvas a(80, 60), b(80, 60);
  a.view->DrawString("Kg", BPoint(10, 30));
  b.view->DrawString("Kg", BPoint(15, 33));
  BRect boxA, boxB;
  ASSERT_GT(CountOther(*a.bitmap, Argb(kBlack), &boxA), 0);
  // Equal counts are needed besides the loop below, which compares only the pixels inside box A
  // and would miss extra ink elsewhere in b.
  ASSERT_EQ(CountOther(*b.bitmap, Argb(kBlack), &boxB), CountOther(*a.bitmap, Argb(kBlack)));
  EXPECT_EQ(boxB.left - boxA.left, 5);
  EXPECT_EQ(boxB.top - boxA.top, 3);
  for (int y = int(boxA.top); y <= int(boxA.bottom); ++y)
    for (int x = int(boxA.left); x <= int(boxA.right); ++x)
      ASSERT_EQ(PixelAt(*a.bitmap, x, y), PixelAt(*b.bitmap, x + 5, y + 3)) << x << "," << y;
}

TEST(KitText, BlendsByCoverageOverWhatIsThere) {
  struct Case {
    rgb_color background, text;
  };
  // Over blue, red rises as blue falls; over the clear background, alpha has to rise from 0 as
  // well. Text with alpha 0 must leave the canvas as it was, even where glyphs cover it fully.
  for (const Case& c : {Case{kBlue, kAmber}, Case{kClear, kAmber}, Case{kBlack, {255, 200, 0, 0}}}) {
    Canvas canvas(60, 40, c.background);
    canvas.view->SetHighColor(c.text);
    canvas.view->DrawString("O", BPoint(10, 30));
    if (c.text.alpha == 0) {
      EXPECT_EQ(CountOther(*canvas.bitmap, Argb(c.background)), 0);  // nothing to blend in
      continue;
    }
    int partial = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 60; ++x) {
        const uint32_t p = PixelAt(*canvas.bitmap, x, y);
        // Bare background and fully covered pixels are skipped, which leaves the partly covered
        // edges for the checks below.
        if (p == Argb(c.background) || p == Argb(c.text)) continue;
        ++partial;
        // Between the background and the text colour, channel by channel.
        const int red = (p >> 16) & 0xff, blue = p & 0xff, alpha = p >> 24;
        EXPECT_GT(red, c.background.red);
        EXPECT_LT(red, c.text.red);
        EXPECT_LE(blue, std::max(c.background.blue, c.text.blue));
        EXPECT_GE(alpha, c.background.alpha);
      }
    }
    EXPECT_GT(partial, 0);
  }
}

TEST(KitText, EachFormLeavesThePenAfterWhatItDrew) {
  Canvas pieces(300, 40), whole(300, 40);
  const float a = pieces.Advance();
  ASSERT_GT(a, 0);
  BView* v = pieces.view;
  v->DrawString("AB", BPoint(5, 30));
  EXPECT_EQ(v->PenLocation(), BPoint(5 + 2 * a, 30));
  v->DrawString("CD");
  EXPECT_EQ(v->PenLocation(), BPoint(5 + 4 * a, 30));
  // The length limits drawing to the first two bytes, so only "EF" appears and the pen moves from
  // 5 + 4a to 5 + 6a.
  v->DrawString("EFGH", 2);
  EXPECT_EQ(v->PenLocation(), BPoint(5 + 6 * a, 30));
  // Nothing drawn, the pen stays.
  v->DrawString("XY", 0);
  v->DrawString("XY", -4);
  v->DrawString("");
  EXPECT_EQ(v->PenLocation(), BPoint(5 + 6 * a, 30));
  // An empty string at a point only places the pen.
  v->DrawString("", BPoint(5 + 6 * a, 30));
  // The pen was last placed at 5 + 6a, so these two letters end at 5 + 8a, where the single
  // eight-character string also ends. Equal pixels then show that splitting a string shifts no
  // glyph.
  v->DrawString("IJ");

  whole.view->DrawString("ABCDEFIJ", BPoint(5, 30));
  EXPECT_EQ(whole.view->PenLocation(), BPoint(5 + 8 * a, 30));
  EXPECT_TRUE(pieces.SamePixels(whole));
}

TEST(KitText, StringWidthIsCharactersTimesTheAdvance) {
  struct Case {
    const char* text;
    int32 length;  // -1: all
    int characters;
  };
  // Each byte that is not part of a valid sequence counts as one character. In "AB" plus the euro
  // sign cut at four bytes, A and B count one each and the two leftover bytes one each, giving 4;
  // the three bytes of an encoded surrogate give 3.
  const Case cases[] = {
      {"", -1, 0},
      {"0", -1, 1},
      {"MMMM", -1, 4},
      {"iiii", -1, 4},
      {"a b  c", -1, 6},
      {"\xc3\xa9\xe2\x82\xac", -1, 2},     // é €
      {"\xf0\x9f\x93\x88x", -1, 2},        // a four-byte character and x
      {"\xff\xfe", -1, 2},                 // not UTF-8: one per byte
      {"\xe2\x82", -1, 2},                 // cut short
      {"\xc0\xaf", -1, 2},                 // overlong
      {"\xed\xa0\x80", -1, 3},             // a surrogate
      {"ABCDEF", 3, 3},                    // the first n bytes
      {"AB\xe2\x82\xac", 4, 4},            // cut inside the euro sign
      {"AB", 10, 2},                       // stops at the end of the string
  };
  for (float size : {12.0f, 24.0f}) {
    Canvas canvas(10, 10, kBlack, size);
    const float advance = canvas.Advance();
    ASSERT_GT(advance, 0);
    BFont font;
    canvas.view->GetFont(&font);
    for (const Case& c : cases) {
      const float expected = float(c.characters) * advance;
      if (c.length < 0) EXPECT_EQ(canvas.view->StringWidth(c.text), expected) << c.text;
      else EXPECT_EQ(canvas.view->StringWidth(c.text, c.length), expected) << c.text;
      // The font takes -1 directly as "the whole string", and must agree with the view for each
      // row.
      EXPECT_EQ(font.StringWidth(c.text, c.length), expected) << c.text;
    }
  }
  Canvas small(10, 10, kBlack, 12), large(10, 10, kBlack, 24);
  EXPECT_GT(large.Advance(), small.Advance());
}

TEST(KitText, InvalidBytesDrawOneReplacementGlyphEach) {
  struct Case {
    const char* text;
    const char* same_as;
  };
  // The bytes ef bf bd encode U+FFFD, the replacement character. In "a\xe2\x82z" the cut-off
  // sequence gives two of them, and the z after it must still be decoded as itself.
  const Case cases[] = {
      {"\xff", "\xef\xbf\xbd"},
      {"a\xe2\x82z", "a\xef\xbf\xbd\xef\xbf\xbdz"},
      {"\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    Canvas bad(200, 40), good(200, 40);
    bad.view->DrawString(c.text, BPoint(4, 30));
    good.view->DrawString(c.same_as, BPoint(4, 30));
    EXPECT_GT(CountOther(*bad.bitmap, Argb(kBlack)), 0) << c.text;
    EXPECT_TRUE(bad.SamePixels(good)) << c.text;
    EXPECT_EQ(bad.view->PenLocation(), good.view->PenLocation()) << c.text;
  }
}

// The counter may be read only with the face's lock held, which the guard keeps until the value
// has been returned.
uint64_t Rasterised(const BFont& font) {
  std::lock_guard<std::mutex> hold(font.Face()->Lock());
  return font.Face()->RasterisedLocked();
}

TEST(KitText, GlyphsAreRasterisedOnceAndOnlyWhereTheyShow) {
  // Sizes no other test uses, so that the counts are this test's own.
  Canvas canvas(100, 40, kBlack, 17);
  BFont font;
  canvas.view->GetFont(&font);
  const uint64_t start = Rasterised(font);
  canvas.view->DrawString("Hello", BPoint(2, 30));
  const uint64_t once = Rasterised(font);
  // "Hello" has five letters but four distinct glyphs, so the second l must come from the cache.
  EXPECT_GE(once - start, 4u);  // H, e, l, o
  EXPECT_LE(once - start, 5u);
  canvas.view->DrawString("Hello", BPoint(2, 30));
  canvas.view->DrawString("olleH", BPoint(2, 10));
  // Drawing the same letters again, in another order and at another height, must add nothing: a
  // cached glyph serves any of these positions.
  EXPECT_EQ(Rasterised(font), once);

  // A line of 5000 characters cycling through 128 distinct letters, drawn
  // so that only a few cells fall inside the 100-pixel canvas.
  Canvas wide(100, 40, kBlack, 19);
  const float advance = wide.Advance();
  const uint64_t before = Rasterised(font);
  std::string line;
  for (int i = 0; i < 5000; ++i) {
    // The code points run from 0x100 to 0x17F. The first becomes c4 80 and the last c5 bf, so two
    // bytes are enough for each.
    const uint32_t cp = 0x100 + uint32_t(i % 128);  // Latin Extended-A, two bytes each
    line += char(0xC0 | (cp >> 6));
    line += char(0x80 | (cp & 0x3F));
  }
  // Starting 2000 cells to the left puts character 2000 at the canvas's left edge. The pen must
  // still move over all 5000 characters, although cells outside the canvas should cost no
  // rasterising.
  const float x = -2000 * advance;
  wide.view->DrawString(line.c_str(), BPoint(x, 30));
  EXPECT_EQ(wide.view->PenLocation().x, x + 5000 * advance);
  EXPECT_GT(CountOther(*wide.bitmap, Argb(kBlack)), 0);
  const uint64_t visibleCells = uint64_t(100 / advance) + 1;
  EXPECT_LE(Rasterised(font) - before, visibleCells + 6);  // and '0' for the size
}

TEST(KitBitmap, DrawBitmapCopiesPixelsAlphaIncluded) {
  BBitmap source(BRect(0, 0, 9, 5), B_RGBA32, true, true);
  auto* bits = static_cast<uint32_t*>(source.Bits());
  // The 60 values fill the 10 by 6 source. Each step adds one to every channel, and the largest
  // reaches 0x30 + 59 = 107, so nothing carries over and each pixel is unique; a copy that is off
  // by one cannot match.
  for (int i = 0; i < 60; ++i) bits[i] = 0x00102030u + uint32_t(i) * 0x01010101u;  // alpha from 0
  struct Case {
    BPoint where;
    BRect copied;  // target pixels that come from the source
  };
  const Case cases[] = {
      {BPoint(5, 3), BRect(5, 3, 14, 8)},
      {BPoint(35, 17), BRect(35, 17, 39, 19)},  // clipped right and bottom
      {BPoint(-4, -2), BRect(0, 0, 5, 3)},      // clipped left and top
  };
  const rgb_color grey = {90, 90, 90, 255};
  for (const Case& c : cases) {
    Canvas canvas(40, 20, grey);
    canvas.view->DrawBitmap(&source, c.where);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 40; ++x) {
        const bool inside = c.copied.Contains(BPoint(x, y));
        // Subtracting the position maps a target pixel back to its source. With the bitmap at (-4,
        // -2), target (0, 0) comes from row 2, column 4, which is bits[24].
        const uint32_t expected =
            inside ? bits[(y - int(c.where.y)) * 10 + (x - int(c.where.x))] : Argb(grey);
        ASSERT_EQ(PixelAt(*canvas.bitmap, x, y), expected) << x << "," << y;
      }
    }
  }
}

TEST(KitFont, SetFontTakesOnlyTheMaskedAttributes) {
  Canvas canvas(10, 10, kBlack, 24);
  BFont other(be_bold_font);
  other.SetSize(12);
  other.SetSpacing(B_CHAR_SPACING);
  // The other font differs in both size and spacing, but the mask names only the size, so the
  // fixed spacing set by Canvas has to survive until B_FONT_ALL.
  canvas.view->SetFont(&other, B_FONT_SIZE);
  BFont now;
  canvas.view->GetFont(&now);
  EXPECT_EQ(now.Size(), 12);
  EXPECT_EQ(now.Spacing(), B_FIXED_SPACING);
  canvas.view->SetFont(&other, B_FONT_ALL);
  canvas.view->GetFont(&now);
  EXPECT_EQ(now.Spacing(), B_CHAR_SPACING);
}

}  // namespace
