// Where the eight bitmap panels go on the full-desktop window, and how copies of
// a panel are repeated to fill a band. Pure arithmetic on the window size, shared
// by the setup and the uninstall shells.
#pragma once
#include <cstdint>

constexpr uint32_t kPanelCount = 8;

// How copies of one panel are laid out from its first position.
enum TileMode : int32_t {
  kTileSingle = 0,  // one copy
  kTileRow = 1,     // copies leftwards until one has been drawn at x <= 0
  kTileArea = 2,    // rows as kTileRow, each one panel height higher, the top row at y = 97
};

// Rows of an area tiling never start above this y: the blue band begins below the
// white top band.
constexpr int32_t kAreaTopY = 97;

// One row of the panel table. The archive entry of row i is kPanelEntryNames[i]. Its
// numbers are small (a panel's place and size in pixels): 16 bits hold them, and the
// table is a third of its size with 32.
struct PanelRow {
  bool x_from_right;   // x = W - x_offset instead of x = x_offset
  bool y_from_bottom;  // y = H - y_offset instead of y = y_offset
  int16_t x_offset;
  int16_t y_offset;
  int16_t nominal_width;   // only for the area invalidated after loading
  int16_t nominal_height;
  int16_t mode;            // a TileMode
  int16_t x_floor;         // when non-zero: an x below it becomes x_replacement
  int16_t x_replacement;
};

extern const PanelRow PanelTable[kPanelCount];

struct PanelPlacement {
  int32_t x, y;  // the first copy's top-left corner
  int32_t nominal_width, nominal_height;
  TileMode mode;
};

struct PanelRect {
  int32_t left, top, right, bottom;
};

// Row `index` of PanelTable placed on a client area of width W and height H,
// lower bound of x applied. index must be below kPanelCount.
PanelPlacement PlacePanelRow(uint32_t index, int32_t width, int32_t height);

// The rectangle to repaint once a panel has been loaded (or failed to load): its
// nominal area, stretched to the left edge for tiled panels and up to y = 96 for
// area tiling, so that every copy drawn later lies inside it.
PanelRect PanelInvalidRect(const PanelPlacement& placement);

// Walks the positions of the copies of one panel of the given size. Start it with
// StartTiles, then call NextTile until it returns false.
struct TileWalk {
  int32_t start_x, x, y, width, height;
  TileMode mode;
  bool started, done;
  int32_t copies;  // given so far
};

// The most copies one walk gives. Each is one call into the system per paint, and a
// panel of a few pixels (damaged, or made so) tiling a large screen would otherwise
// take millions of them; this many still cover a 3840 x 2160 screen with tiles of
// 512 pixels (the built-in ones need a few hundred).
constexpr int32_t kMostTiles = 16384;

TileWalk StartTiles(int32_t x, int32_t y, int32_t width, int32_t height, TileMode mode);

// Gives the next copy's top-left corner. A width (or, for area tiling, a height)
// that is not positive ends the walk after the first copy, and no walk gives more
// than kMostTiles copies, so a damaged size can never make a paint loop or crawl.
bool NextTile(TileWalk& walk, int32_t* x, int32_t* y);
