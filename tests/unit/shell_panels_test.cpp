// Panel placement, tiling, the checks of panel bitmaps, and the palette mode.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "bitmap_test_support.h"
#include "platform/byte_order.h"
#include "shell/panel_dib.h"
#include "shell/panel_layout.h"
#include "shell/palette_mode.h"

namespace {

// --- palette mode --------------------------------------------------------------

TEST(PaletteMode, FromDisplayDepth) {
  struct Case { int32_t planes, bits, mode; } cases[] = {
      {1, 8, 100}, {1, 4, 100}, {4, 1, 100}, {1, 1, 100}, {1, 15, 0}, {1, 16, 0}, {1, 24, 0}, {1, 32, 0}, {3, 8, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PaletteModeFor(c.planes, c.bits), c.mode) << c.planes << "x" << c.bits;
}

// --- placement ------------------------------------------------------------------

TEST(PanelPlacement, FullTableOn1024x768) {
  const int32_t expected[kPanelCount][3] = {
      {768, 579, kTileArea}, {10, 12, kTileSingle},  {849, 615, kTileSingle}, {10, 723, kTileSingle},
      {960, 0, kTileRow},    {804, 0, kTileSingle},  {785, 697, kTileRow},    {960, 96, kTileRow},
  };
  for (uint32_t i = 0; i < kPanelCount; ++i) {
    PanelPlacement p = PlacePanelRow(i, 1024, 768);
    EXPECT_EQ(p.x, expected[i][0]) << i;
    EXPECT_EQ(p.y, expected[i][1]) << i;
    EXPECT_EQ(p.mode, expected[i][2]) << i;
  }
}

TEST(PanelPlacement, LowerBoundsOfXOnNarrowScreens) {
  // TOPSHADOW (4) falls back to 414, ORANGE (5) to 478, each below 478.
  struct Case { int32_t width, topShadow, orange; } cases[] = {
      {1024, 960, 804},  // neither bound applies
      {698, 634, 478},   // ORANGE at 478 exactly stays; 698 - 220 = 478
      {697, 633, 478},   // 477 -> 478
      {640, 576, 478},
      {542, 478, 478},   // TOPSHADOW at 478 stays
      {541, 414, 478},   // 477 -> 414
      {500, 414, 478},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlacePanelRow(4, c.width, 480).x, c.topShadow) << c.width;
    EXPECT_EQ(PlacePanelRow(5, c.width, 480).x, c.orange) << c.width;
  }
}

TEST(PanelPlacement, InvalidatedRectangles) {
  struct Case { uint32_t index; PanelRect rect; } cases[] = {
      {0, {0, 96, 1024, 707}},     // area: from the left edge, from y 96
      {2, {849, 615, 1075, 768}},  // single: the nominal rectangle
      {4, {0, 0, 1024, 11}},       // row: from the left edge
      {7, {0, 96, 1024, 106}},
  };
  for (const Case& c : cases) {
    PanelRect r = PanelInvalidRect(PlacePanelRow(c.index, 1024, 768));
    EXPECT_EQ(r.left, c.rect.left) << c.index;
    EXPECT_EQ(r.top, c.rect.top) << c.index;
    EXPECT_EQ(r.right, c.rect.right) << c.index;
    EXPECT_EQ(r.bottom, c.rect.bottom) << c.index;
  }
}

// --- tiling ---------------------------------------------------------------------

std::vector<std::pair<int32_t, int32_t>> Tiles(int32_t x, int32_t y, int32_t w, int32_t h, TileMode mode) {
  std::vector<std::pair<int32_t, int32_t>> tiles;
  TileWalk walk = StartTiles(x, y, w, h, mode);
  int32_t tx, ty;
  while (NextTile(walk, &tx, &ty) && tiles.size() < 100000) tiles.emplace_back(tx, ty);
  return tiles;
}

using TileList = std::vector<std::pair<int32_t, int32_t>>;

TEST(PanelTiling, Rows) {
  EXPECT_EQ(Tiles(5, 7, 64, 11, kTileSingle), (TileList{{5, 7}}));
  // Leftwards until a copy lies at x <= 0: exactly at 0 ...
  EXPECT_EQ(Tiles(192, 0, 64, 11, kTileRow), (TileList{{192, 0}, {128, 0}, {64, 0}, {0, 0}}));
  // ... or past it.
  EXPECT_EQ(Tiles(100, 0, 64, 11, kTileRow), (TileList{{100, 0}, {36, 0}, {-28, 0}}));
  // A first x already at or left of the edge gives one copy.
  EXPECT_EQ(Tiles(0, 5, 64, 11, kTileRow), (TileList{{0, 5}}));
  EXPECT_EQ(Tiles(-40, 5, 64, 11, kTileRow), (TileList{{-40, 5}}));
}

TEST(PanelTiling, AreaRowsClimbToY97) {
  // "BLUE" on 1024 x 768: rows at 579, 451, 323, 195 and, clamped, 97.
  TileList tiles = Tiles(768, 579, 256, 128, kTileArea);
  TileList expected;
  for (int32_t y : {579, 451, 323, 195, 97}) {
    for (int32_t x : {768, 512, 256, 0}) expected.emplace_back(x, y);
  }
  EXPECT_EQ(tiles, expected);
  // A first y at or above 97 draws one row.
  EXPECT_EQ(Tiles(300, 97, 256, 128, kTileArea), (TileList{{300, 97}, {44, 97}, {-212, 97}}));
  EXPECT_EQ(Tiles(300, 40, 256, 128, kTileArea), (TileList{{300, 40}, {44, 40}, {-212, 40}}));
}

TEST(PanelTiling, DamagedSizesCannotLoop) {
  EXPECT_EQ(Tiles(500, 500, 0, 10, kTileRow), (TileList{{500, 500}}));
  EXPECT_EQ(Tiles(500, 500, -3, 10, kTileArea), (TileList{{500, 500}}));
  EXPECT_EQ(Tiles(500, 500, 10, 0, kTileArea), (TileList{{500, 500}}));
}

// --- bitmap checks --------------------------------------------------------------

using bitmap_test::BitmapShape;
using bitmap_test::MakeBitmap;

TEST(PanelDibCheck, NormalisesColourCountAndImageSize) {
  struct Case {
    const char* label;
    BitmapShape shape;
    uint32_t colours, bits_offset, image_size_field;
  } cases[] = {
      // 129 x 8 bits: rows of 132 bytes; an image size of 0 is filled in.
      {"8 bits, colour count 0", {}, 256, 40 + 1024, 132 * 2},
      {"8 bits, 64 colours", {.clr_used = 64}, 64, 40 + 256, 132 * 2},
      {"4 bits", {.bit_count = 4}, 16, 40 + 64, 68 * 2},
      {"1 bit", {.bit_count = 1}, 2, 40 + 8, 20 * 2},
      // 24 bits: no colour table, whatever the colour-used field says.
      {"24 bits", {.bit_count = 24, .clr_used = 5, .table_entries = 0}, 0, 40, 388 * 2},
      {"image size kept when set", {.size_image = 200, .extra = 0}, 256, 40 + 1024, 200},
      // Drawing passes the field on to the system: it never claims more than the rows.
      {"image size past the rows", {.size_image = 999, .extra = 0}, 256, 40 + 1024, 132 * 2},
      {"larger header", {.header_size = 124}, 256, 124 + 1024, 132 * 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = MakeBitmap(c.shape);
    PanelDib dib{};
    ASSERT_TRUE(ValidatePanelDib(b.data(), static_cast<uint32_t>(b.size()), &dib)) << c.label;
    EXPECT_EQ(dib.colours, c.colours) << c.label;
    EXPECT_EQ(dib.bits_offset, c.bits_offset) << c.label;
    const uint8_t* info = &b[bitmap_test::kFileHeaderSize];
    EXPECT_EQ(GetU32(info + info_header::kClrUsed), c.colours) << c.label;
    EXPECT_EQ(GetU32(info + info_header::kSizeImage), c.image_size_field) << c.label;
  }
}

TEST(PanelDibCheck, RefusesWhatCannotBeDrawnSafely) {
  struct Case { const char* label; BitmapShape shape; } cases[] = {
      {"core header", {.header_size = 12}},
      {"header shorter than 40", {.header_size = 36}},
      {"unknown header size", {.header_size = 200}},
      {"16 bits", {.bit_count = 16, .table_entries = 0}},
      {"32 bits", {.bit_count = 32, .table_entries = 0}},
      {"run-length compressed", {.compression = 1}},
      {"bit fields", {.bit_count = 24, .compression = 3}},
      {"width 0", {.width = 0}},
      {"top-down", {.height = -2}},
      {"too wide", {.width = 40000, .height = 1}},
      {"more colours than 8 bits index", {.clr_used = 257}},
      {"colour-used with high bits", {.clr_used = 0x10040, .table_entries = 64}},
      {"pixel rows one byte short", {.extra = -1}},
      {"24-bit rows short", {.bit_count = 24, .table_entries = 0, .extra = -4}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = MakeBitmap(c.shape);
    PanelDib dib{};
    EXPECT_FALSE(ValidatePanelDib(b.data(), static_cast<uint32_t>(b.size()), &dib)) << c.label;
  }
  // Not a bitmap at all, and blocks too short for the headers.
  std::vector<uint8_t> b = MakeBitmap({});
  b[0] = 'M';
  PanelDib dib{};
  EXPECT_FALSE(ValidatePanelDib(b.data(), static_cast<uint32_t>(b.size()), &dib));
  b = MakeBitmap({});
  EXPECT_FALSE(ValidatePanelDib(b.data(), 53, &dib));
  EXPECT_FALSE(ValidatePanelDib(b.data(), 14 + 40 + 1023, &dib));  // inside the colour table
}

TEST(PanelDibCheck, ExactlyEnoughBytesIsEnough) {
  std::vector<uint8_t> b = MakeBitmap({.width = 3, .height = 3, .bit_count = 24});
  PanelDib dib{};
  EXPECT_TRUE(ValidatePanelDib(b.data(), static_cast<uint32_t>(b.size()), &dib));
  EXPECT_EQ(b.size(), bitmap_test::kFileHeaderSize + 40u + 12u * 3u);
  EXPECT_FALSE(ValidatePanelDib(b.data(), static_cast<uint32_t>(b.size() - 1), &dib));
}

}  // namespace
