#include "shell/panel_layout.h"

// Left-anchored rows use x_from_right = false; "TOPSHADOW" and "ORANGE" would run
// into "DEZOVUVUR" (10..476) on narrow screens, hence their lower bounds of x.
const PanelRow PanelTable[kPanelCount] = {
    {true, true, 256, 189, 256, 128, kTileArea, 0, 0},      // BLUE
    {false, false, 10, 12, 466, 80, kTileSingle, 0, 0},     // DEZOVUVUR
    {true, true, 175, 153, 226, 153, kTileSingle, 0, 0},    // LOGO
    {false, true, 10, 45, 205, 32, kTileSingle, 0, 0},      // QUELLMARK
    {true, false, 64, 0, 64, 11, kTileRow, 478, 414},       // TOPSHADOW
    {true, false, 220, 0, 220, 96, kTileSingle, 478, 478},  // ORANGE
    {true, true, 239, 71, 64, 10, kTileRow, 0, 0},          // BLUEWHITE
    {true, false, 64, 96, 64, 10, kTileRow, 0, 0},          // WHITEBLUE
};

PanelPlacement PlacePanelRow(uint32_t index, int32_t width, int32_t height) {
  const PanelRow& row = PanelTable[index];
  PanelPlacement p;
  p.x = row.x_from_right ? width - row.x_offset : row.x_offset;
  p.y = row.y_from_bottom ? height - row.y_offset : row.y_offset;
  if (row.x_floor != 0 && p.x < row.x_floor) p.x = row.x_replacement;
  p.nominal_width = row.nominal_width;
  p.nominal_height = row.nominal_height;
  p.mode = static_cast<TileMode>(row.mode);
  return p;
}

PanelRect PanelInvalidRect(const PanelPlacement& p) {
  PanelRect r{p.x, p.y, p.x + p.nominal_width, p.y + p.nominal_height};
  if (p.mode != kTileSingle) r.left = 0;
  if (p.mode == kTileArea) r.top = 96;
  return r;
}

TileWalk StartTiles(int32_t x, int32_t y, int32_t width, int32_t height, TileMode mode) {
  TileWalk walk{x, x, y, width, height, mode, false, false, 0};
  if (width <= 0 || (mode == kTileArea && height <= 0)) walk.mode = kTileSingle;
  return walk;
}

bool NextTile(TileWalk& walk, int32_t* x, int32_t* y) {
  if (walk.done || walk.copies >= kMostTiles) return false;
  if (walk.started) {
    // Step from the copy drawn last to the next one, or finish.
    switch (walk.mode) {
      case kTileRow:
        if (walk.x <= 0) walk.done = true;
        break;
      case kTileArea:
        if (walk.x <= 0) {
          if (walk.y <= kAreaTopY) {
            walk.done = true;
            break;
          }
          walk.x = walk.start_x + walk.width;
          walk.y -= walk.height;
          if (walk.y < kAreaTopY) walk.y = kAreaTopY;
        }
        break;
      default:
        walk.done = true;
        break;
    }
    if (walk.done) return false;
    walk.x -= walk.width;
  }
  walk.started = true;
  ++walk.copies;
  *x = walk.x;
  *y = walk.y;
  return true;
}
