// The frame writer: turns the emulated screen into the bytes that bring the real
// terminal from the last frame sent to this one.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/console_backend.h"

struct RenderOptions {
  int columns = kScreenColumns;  // the real terminal's size
  int rows = kScreenRows;
  bool truecolor = false;   // 24-bit VGA palette instead of the 16 ANSI colours
  bool monochrome = false;  // MDA styles whatever the view says (NO_COLOR)
};

// What the terminal shows after the last frame, so that the next one can send only
// the difference. A default-constructed state (or one passed to InvalidateFrame)
// makes the next frame a full repaint.
struct FrameState {
  bool valid = false;
  bool monochrome = false;
  std::array<uint8_t, kVideoBytes> cells{};
  int columns = 0, rows = 0;       // terminal size the frame was drawn for
  int style = -1;                  // style the terminal's SGR state shows; -1 unknown
  int termColumn = -1, termRow = -1;  // where the terminal's cursor is; -1 unknown
  int cursorVisible = -1;          // 0 or 1 as last sent; -1 unknown
  int cursorShape = -1;            // DECSCUSR value last sent; -1 unknown
  int cursorColumn = -1, cursorRow = -1;  // BIOS cursor of the last frame
  bool notice = false;             // the "terminal too small" notice is shown
};

// Forgets what the terminal shows (after a resize, SIGCONT, or anything else that
// may have touched it): the next frame repaints everything.
void InvalidateFrame(FrameState& state);

// Bytes bringing the terminal from last to now, and last updated to match. Empty
// when nothing changed. Never contains a control byte other than the ESC that starts
// its own sequences. A terminal smaller than 80 x 25 gets a notice instead.
std::string RenderFrame(const VideoView& now, FrameState& last, const RenderOptions& options);

// The DECSCUSR shape for BIOS cursor scan lines, or 0 for a hidden cursor. Colour
// cells are 8 scan lines high, monochrome ones 14.
int CursorShapeFor(uint8_t start, uint8_t end, bool monochrome);

// The ANSI colour number (0-7) for a PC colour (0-7): red and blue bits swapped.
constexpr int AnsiColour(int pcColour) {
  return (pcColour & 2) | (pcColour & 1) << 2 | (pcColour & 4) >> 2;
}
