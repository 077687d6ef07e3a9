// Screen writing: adapter detection and direct writing of cells into the current
// ScreenTarget (the visible screen or a saved screen's buffer).
//
// Positions are 1-based, column then row; colours foreground then background.
// A run that would pass the last cell of the target is cut off there: nothing is
// ever written or read outside a cell array.
#pragma once

#include <cstdint>

#include "platform/console_backend.h"
#include "screen/short_string.h"

using Attribute = uint8_t;

// The sixteen colours of the PC text modes, by their number in an attribute's
// nibble. A class of its own so that a bare number cannot stand for a colour.
enum class PcColour : uint8_t {
  Black, Blue, Green, Cyan, Red, Magenta, Brown, LightGrey,
  DarkGrey, LightBlue, LightGreen, LightCyan, LightRed, LightMagenta, Yellow, White,
};

// What a drawing operation paints with: foreground, then background.
struct ColourPair {
  PcColour fore;
  PcColour back;
};

struct ScreenCell {
  uint8_t character;
  Attribute attribute;
};

// A row of a cell array: 80 cells of a character and its attribute, as in the PC's
// video memory.
constexpr int kRowBytes = kScreenColumns * 2;

// A cell array: rows of kRowBytes, one after the other.
struct ScreenTarget {
  uint8_t* cells = nullptr;
  int rows = 0;
};

using FrameStyle = int16_t;

extern uint16_t VideoSegment;  // B000h monochrome, B800h colour
extern uint8_t RetraceWait;    // 1: every cell access waits for a retrace

// Detects the adapter, sets VideoSegment and RetraceWait, selects the visible screen.
void InitVideo();
// Asks the BIOS the three EGA/VGA questions.
bool IsEgaOrBetter();

ScreenTarget CurrentTarget();
// Used by the saved screens to redirect writing; the visible screen is
// {VideoMemory(VideoSegment), 25}.
void SetTarget(ScreenTarget target);
ScreenTarget VisibleScreenTarget();

// Byte offset of (column, row) in a cell array.
inline int CellOffset(int column, int row) { return (row - 1) * kRowBytes + (column - 1) * 2; }

// Background in the high nibble (8..15 there set the blink bit), foreground low.
constexpr Attribute MakeAttribute(PcColour fore, PcColour back) {
  return Attribute((uint8_t(back) << 4) | uint8_t(fore));
}
constexpr Attribute MakeAttribute(ColourPair colours) {
  return MakeAttribute(colours.fore, colours.back);
}
// count copies (0: empty; 81 or more: a single character).
ShortString RepeatChar(int count, uint8_t character);

// Runs of text from (column, row) on, running on into the next row: characters and
// attribute, characters only (the attribute stays), or the attribute of count cells.
void PutCellRun(uint8_t column, uint8_t row, Attribute attribute, const ShortString& text);
void PutCharRun(uint8_t column, uint8_t row, const ShortString& text);
void PutAttrRun(uint8_t column, uint8_t row, Attribute attribute, uint16_t count);
// The first 80 characters of text; PutTextCentred starts them at column 40 - length / 2.
void PutText(uint8_t column, uint8_t row, ColourPair colours, const ShortString& text);
void PutTextCentred(uint8_t row, ColourPair colours, const ShortString& text);
// Blanks the rectangle, right edge cut at column 80 (the other edges as given).
void ClearRegion(int16_t left, int16_t top, int16_t right, int16_t bottom, ColourPair colours);
// Gives the rectangle's cells the colours; the characters stay.
void RecolourRegion(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, ColourPair colours);
// A frame on the rectangle's edge: style 0 blanks, 1 single, 2 double, 3 double
// sides with single tops, 4 single sides with double tops; any other value draws
// with the character of its low byte. DrawFilledFrame blanks the inside too.
void DrawFrame(int16_t left, int16_t top, int16_t right, int16_t bottom, ColourPair colours,
               FrameStyle style);
void DrawFilledFrame(int16_t left, int16_t top, int16_t right, int16_t bottom,
                     ColourPair colours, FrameStyle style);
// The character of one cell of the target.
uint8_t ReadCell(uint8_t column, uint8_t row);

// Copies count cells in ascending order; the read (FromScreen) or the write
// (ToScreen) of each cell is the retrace-guarded access when RetraceWait is 1.
void CopyCellsFromScreen(const uint8_t* source, uint8_t* destination, uint16_t count);
void CopyCellsToScreen(const uint8_t* source, uint8_t* destination, uint16_t count);
