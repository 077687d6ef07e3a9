// The frame writer: turns the emulated screen into the bytes that bring the real
// terminal from the last frame sent to this one.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/console_backend.h"
#include "platform/locale_charset.h"

// The smallest terminal the screen is shown on: 80 x 24 leaves out one row.
constexpr int kMinColumns = kScreenColumns;
constexpr int kMinRows = kScreenRows - 1;
// The row (0-based) a 24-row terminal leaves out: the rule above the status line,
// the one row that every screen only ever draws that rule on.
constexpr int kOmittedRow = 23;

// The terminal row (0-based) that shows a screen row on a terminal of terminalRows,
// or -1 for the row left out.
int TerminalRowOf(int screenRow, int terminalRows);
// The screen row a terminal row shows (where a pointer report on it points);
// rows below the screen give the last one.
int ScreenRowOf(int terminalRow, int terminalRows);

// What the notice of a terminal too small for the screen shows: the sizes and how
// to leave, or (after Ctrl-C) the question whether to quit, saying where unsaved
// edits go.
enum class NoticeQuestion : uint8_t { None, Quit, QuitKeepingEdits };

// What the terminal does beyond moving the cursor and writing glyphs: read from the
// terminfo entry for TERM (and accepted only in the ANSI forms sent), except the
// repeat, which the terminal itself shows at start. All off: a frame is made of
// cursor moves, SGR and glyphs only.
struct TerminalAbilities {
  bool scrollRegion = false;       // csr: DECSTBM
  bool insertDeleteLines = false;  // il1/il and dl1/dl: IL, DL
  bool scrollLines = false;        // indn and rin: SU, SD
  bool backColourErase = false;    // bce: an erase fills with the current background
  bool eraseChars = false;         // ech: ECH
  bool eraseLine = false;          // el: EL
  bool repeatGlyph = false;        // REP repeats the glyph before it, any glyph of UTF-8
};

// What the sixteen PC colours are sent as.
enum class Palette : uint8_t {
  // The terminal's own sixteen (SGR 30-37, 90-97, 40-47): whatever its theme makes
  // of them.
  Terminal,
  // The nearest entries of the 256-colour cube and grey ramp (16-255), which
  // themes leave alone: the DOS colours and their contrast in every palette.
  Cube256,
  // The exact VGA colours, 24-bit.
  Vga,
};

struct RenderOptions {
  int columns = kScreenColumns;  // the real terminal's size
  int rows = kScreenRows;
  Palette palette = Palette::Terminal;
  bool monochrome = false;  // styles instead of colours whatever the view says (NO_COLOR)
  // What the terminal can show: UTF-8 glyphs, or for any other charset its own
  // letters, the DEC line-drawing set and ASCII, never a byte of UTF-8.
  LocaleCharset charset = LocaleCharset::Utf8;
  NoticeQuestion question = NoticeQuestion::None;
  TerminalAbilities abilities;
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
  int lineDrawing = -1;            // 1 when G0 is the DEC line-drawing set, 0 ASCII; -1 unknown
  int termColumn = -1, termRow = -1;  // where the terminal's cursor is; -1 unknown
  int cursorVisible = -1;          // 0 or 1 as last sent; -1 unknown
  int cursorShape = -1;            // DECSCUSR value last sent; -1 unknown
  int cursorColumn = -1, cursorRow = -1;  // BIOS cursor of the last frame
  bool notice = false;             // the "terminal too small" notice is shown
  NoticeQuestion question = NoticeQuestion::None;  // what the notice asked
  bool shapeSent = false;          // a cursor shape was ever sent (kept over invalidation)
};

// Forgets what the terminal shows (after a resize, SIGCONT, or anything else that
// may have touched it): the next frame repaints everything.
void InvalidateFrame(FrameState& state);

// Bytes bringing the terminal from last to now, and last updated to match. Empty
// when nothing changed. Never contains a control byte other than the ESC that starts
// its own sequences, nor (outside UTF-8) a byte 80h-9Fh. A terminal of 24 rows shows
// every row but kOmittedRow; one smaller than 80 x 24 gets a notice instead.
std::string RenderFrame(const VideoView& now, FrameState& last, const RenderOptions& options);

// How a PC attribute looks on a terminal without colours: SGR parameters from bold,
// dim, underline, reverse and blink, chosen so that every two attributes the screens
// put side by side stay apart. blank is set where nothing of the glyph shows
// (black on black): the cell is then sent as a space.
struct MonoLook {
  std::string sgr;  // e.g. "1;7"; empty for plain
  bool blank = false;
};
MonoLook MonochromeLook(uint8_t attribute);

// The DECSCUSR shape for BIOS cursor scan lines, or 0 for a hidden cursor. Colour
// cells are 8 scan lines high, monochrome ones 14.
int CursorShapeFor(uint8_t start, uint8_t end, bool monochrome);

// The 256-colour index (16-255) nearest to a PC colour's VGA value (0-15).
int Cube256Index(int pcColour);

// The ANSI colour number (0-7) for a PC colour (0-7): red and blue bits swapped.
constexpr int AnsiColour(int pcColour) {
  return (pcColour & 2) | (pcColour & 1) << 2 | (pcColour & 4) >> 2;
}
