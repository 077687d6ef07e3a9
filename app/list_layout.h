// Where the list screen's window lies and what colours it leaves around the page
// lines: named once here for the list and for the windows that must repaint it.
#pragma once

#include <cstdint>

#include "app/palette.h"

// The list window; its shadow lies two columns to the right and one row below.
constexpr uint8_t kListLeft = 3, kListTop = 4, kListRight = 41, kListBottom = 22;

// The colours the list screen gives a cell of rows 3 to 23 that no page line covers:
// the list window's frame, its shadow's or the backdrop's.
constexpr ColourPair ListScreenColours(int column, int row) {
  const bool inWindow =
      column >= kListLeft && column <= kListRight && row >= kListTop && row <= kListBottom;
  const bool besideWindow = column >= kListRight + 1 && column <= kListRight + 2 &&
                            row >= kListTop + 1 && row <= kListBottom;
  const bool belowWindow =
      row == kListBottom + 1 && column >= kListLeft + 2 && column <= kListRight + 2;
  if (inWindow) return kWindowFrame;
  return besideWindow || belowWindow ? kShadow : kBackdrop;
}
