// Where every screen of the editor draws, in columns and rows of the 80 x 25 PC
// screen (1-based), and what colours a screen leaves in the cells that a window laid
// over it must give back: named once here for the screen and for the windows above it.
#pragma once

#include <cstdint>

#include "app/palette.h"

// --- the title screen and the status line -------------------------------------------

constexpr uint8_t kTitleRow = 1, kTitleColumn = 2;
constexpr uint8_t kDoubleRuleRow = 2, kSingleRuleRow = 24;
// The shade field between the rules, where the windows stand.
constexpr uint8_t kWorkTop = 3, kWorkBottom = 23;
// The hint, the buffer's name and nothing else.
constexpr uint8_t kStatusRow = 25, kStatusColumn = 1;

// --- the area list ------------------------------------------------------------------

// The list window; its shadow lies two columns to the right and one row below.
constexpr uint8_t kListLeft = 3, kListTop = 4, kListRight = 41, kListBottom = 22;
constexpr uint8_t kListTitleColumn = 28;  // on the top frame row
// "  v for more ", on the bottom frame row; its arrows follow the page.
constexpr uint8_t kMoreColumn = 27, kMoreArrowsColumn = 28;
// The page lines: line k of the page on row kFirstPageRow + k - 1.
constexpr uint8_t kPageColumn = 4, kFirstPageRow = 5;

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

// The shadow the form and the flags pop-up paint beside their window: two columns
// right of it, from the row below its top to the row below it, and that row from two
// columns right of its left edge. Each of its cells is given to paint(column, row).
template <typename Paint>
void ForEachShadowCell(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, Paint paint) {
  for (uint8_t row = top + 1; row <= bottom + 1; ++row) {
    paint(uint8_t(right + 1), row);
    paint(uint8_t(right + 2), row);
  }
  for (uint8_t column = left + 2; column <= right; ++column) paint(column, uint8_t(bottom + 1));
}

// --- the edit form ------------------------------------------------------------------

// The form window. It paints its own shadow: two columns right of it from the row
// below its top, and the row below it from two columns right of its left edge.
constexpr uint8_t kFormLeft = 10, kFormTop = 6, kFormRight = 74, kFormBottom = 21;
// " File area ", then the area's number over its trailing blanks, on the top frame row.
constexpr uint8_t kFormTitleColumn = 58, kFormNumberColumn = 69;
// Name, path and the three Yes/No attributes: labels in one column, values in another.
constexpr uint8_t kFormLabelColumn = 11, kFormValueColumn = 30;
constexpr uint8_t kNameRow = 8, kPathRow = 9, kFirstYesNoRow = 11;
// The grid of levels and flag sets: the level on one row, flag sets A to D below it.
constexpr uint8_t kLevelRow = 15, kFirstFlagSetRow = 16;

// One column of the grid, as shown: its labels, its level's value and its flag marks.
struct FormGridPlace {
  uint8_t labelColumn, levelColumn, flagColumn;
};
constexpr FormGridPlace kDownloadPlace{11, 25, 20};
constexpr FormGridPlace kListPlace{32, 48, 41};
constexpr FormGridPlace kUploadPlace{55, 69, 64};

// The colours the form screen gives the cells that the flags pop-up's shadow covers
// (columns 74 and 75 of rows 5 to 16, row 16 from column 65): its frame and its flag
// set rows inside the window (a flag set row counts in its marks' colour across the
// window, as it has always been repainted), its shadow, and the list screen around it.
constexpr ColourPair FormScreenColours(int column, int row) {
  const bool inWindow =
      column >= kFormLeft && column <= kFormRight && row >= kFormTop && row <= kFormBottom;
  const bool onFrame = column == kFormLeft || column == kFormRight || row == kFormTop ||
                       row == kFormBottom;
  const bool flagSetRow = row >= kFirstFlagSetRow && row < kFirstFlagSetRow + 4;
  const bool besideWindow = column >= kFormRight + 1 && column <= kFormRight + 2 &&
                            row >= kFormTop + 1 && row <= kFormBottom + 1;
  const bool belowWindow =
      row == kFormBottom + 1 && column >= kFormLeft + 2 && column <= kFormRight;
  if (inWindow) return onFrame || !flagSetRow ? kWindowFrame : kFormValue;
  if (besideWindow || belowWindow) return kShadow;
  return ListScreenColours(column, row);
}

// --- the flags pop-up, beside the form's upload column --------------------------------

constexpr uint8_t kFlagsLeft = 63, kFlagsTop = 4, kFlagsRight = 73, kFlagsBottom = 15;
constexpr uint8_t kFlagsTitleColumn = 65;
// Line k (1..8) of the pop-up on row kFirstFlagLineRow + k - 1: its label, then its mark.
constexpr uint8_t kFlagLabelColumn = 64, kFlagMarkColumn = 71, kFirstFlagLineRow = 6;

// --- boxes and questions, in the middle of the screen ---------------------------------

// Every box's top row, and the rows of its lines of text.
constexpr uint8_t kBoxTop = 10, kBoxFirstLineRow = 12;
// A question's box starts here; its lines two columns in.
constexpr uint8_t kQuestionLeft = 25, kQuestionTextColumn = kQuestionLeft + 2;

// --- the help page ------------------------------------------------------------------

constexpr uint8_t kHelpHeadingRow = 3, kHelpFooterRow = 23;
// Its lines, on rows kFirstHelpRow.. from kHelpColumn, the divider after kHelpLeftWidth.
constexpr uint8_t kHelpColumn = 2, kFirstHelpRow = 5, kHelpLeftWidth = 39;
