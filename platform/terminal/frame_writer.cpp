#include "platform/terminal/frame_writer.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/terminal/terminal_glyphs.h"

namespace {

// DECSCUSR shapes; the PC's cursor blinks, so the blinking variants.
constexpr int kShapeBlock = 1;
constexpr int kShapeUnderline = 3;

// The standard VGA text palette, indexed by PC colour.
constexpr uint32_t kVgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

constexpr int Red(uint32_t rgb) { return int(rgb >> 16); }
constexpr int Green(uint32_t rgb) { return int(rgb >> 8 & 0xFF); }
constexpr int Blue(uint32_t rgb) { return int(rgb & 0xFF); }

// The colour of a 256-colour index from 16 on: the 6 x 6 x 6 cube, then the 24 greys,
// as xterm defines them and nearly every terminal keeps them.
constexpr uint32_t Rgb256(int index) {
  constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  if (index >= 232) {
    const uint32_t grey = uint32_t(8 + 10 * (index - 232));
    return grey << 16 | grey << 8 | grey;
  }
  const int i = index - 16;
  return uint32_t(kLevels[i / 36]) << 16 | uint32_t(kLevels[i / 6 % 6]) << 8 |
         uint32_t(kLevels[i % 6]);
}

constexpr int Nearest256(uint32_t rgb) {
  int best = 16, bestDistance = 1 << 30;
  for (int index = 16; index < 256; ++index) {
    const uint32_t c = Rgb256(index);
    const int r = Red(c) - Red(rgb), g = Green(c) - Green(rgb), b = Blue(c) - Blue(rgb);
    const int distance = r * r + g * g + b * b;
    if (distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  }
  return best;
}

constexpr std::array<uint8_t, 16> kCube256 = [] {
  std::array<uint8_t, 16> table{};
  for (int pc = 0; pc < 16; ++pc) table[size_t(pc)] = uint8_t(Nearest256(kVgaPalette[pc]));
  return table;
}();

// A monochrome style: the bits below, marked by kMono so it never equals a colour
// attribute.
constexpr int kMono = 0x100, kBold = 1, kUnderline = 2, kReverse = 4, kBlink = 8, kDim = 16;

struct Cell {
  uint8_t glyph;
  int style;
};

// The styles of MonochromeLook as bits. A light background is reverse; bright text
// bold and dark grey (the shadows) dim; blue and cyan text, the rules and the list
// and value texts, underlined: so the bar stands out of the list, a shadow from
// the hatched background, values from the labels above them, and a frame from what
// it encloses.
int MonoStyle(uint8_t attribute) {
  const int fg = attribute & 0x0F, bg = (attribute >> 4) & 7;
  int style = kMono;
  if (attribute & 0x80) style |= kBlink;
  if (bg != 0) style |= kReverse;
  if (fg == 8) {
    style |= kDim;
  } else if (fg & 8) {
    style |= kBold;
  }
  if ((fg & 7) == 1 || fg == 3) style |= kUnderline;
  return style;
}

Cell MonoCell(uint8_t glyph, uint8_t attribute) {
  if ((attribute & 0x7F) == 0) return {' ', kMono};  // black on black shows nothing
  return {glyph, MonoStyle(attribute)};
}

// SGR parameters for monochrome style bits.
std::string MonoParams(int bits) {
  std::string params;
  const struct {
    int bit;
    const char* sgr;
  } kParams[] = {{kBold, "1"}, {kDim, "2"}, {kUnderline, "4"}, {kBlink, "5"}, {kReverse, "7"}};
  for (const auto& p : kParams) {
    if (!(bits & p.bit)) continue;
    if (!params.empty()) params += ';';
    params += p.sgr;
  }
  return params;
}

// Splits text into lines of at most width characters at blanks (a word longer than
// that is cut), so that the notice reads whole in a narrow terminal.
void WrapInto(std::vector<std::string>& lines, std::string_view text, int width) {
  if (width <= 0) return;
  const size_t w = size_t(width);
  while (!text.empty()) {
    if (text.size() <= w) {
      lines.emplace_back(text);
      return;
    }
    size_t cut = text.rfind(' ', w);
    const bool atBlank = cut != std::string_view::npos && cut > 0;
    if (!atBlank) cut = w;
    lines.emplace_back(text.substr(0, cut));
    text.remove_prefix(atBlank ? cut + 1 : cut);
  }
}

std::vector<std::string> NoticeLines(const RenderOptions& options) {
  const std::string now = std::to_string(options.columns) + " x " + std::to_string(options.rows);
  const std::string needed = std::to_string(kMinColumns) + " x " + std::to_string(kMinRows);
  std::vector<std::string> lines;
  WrapInto(lines, "zelo needs a terminal of at least " + needed + ";", options.columns);
  WrapInto(lines, "this one is " + now + ".", options.columns);
  lines.emplace_back();
  switch (options.question) {
    case NoticeQuestion::None:
      WrapInto(lines, "Make it larger to go on, or press Ctrl-C to quit.", options.columns);
      break;
    case NoticeQuestion::Quit:
      WrapInto(lines, "Quit zelo? Nothing was changed. (Y/N)", options.columns);
      break;
    case NoticeQuestion::QuitKeepingEdits:
      WrapInto(lines,
               "Quit zelo without saving? FILES.RA is not written; the unsaved edits go to "
               "the recovery file, which the next start offers. (Y/N)",
               options.columns);
      break;
  }
  return lines;
}

// The pen the terminal writes with: its SGR style and whether G0 is the line-drawing set.
struct Pen {
  int style;
  int lineDrawing;
};

struct Writer {
  const VideoView& view;
  FrameState& state;
  const RenderOptions& options;
  bool mono;
  std::string out;

  Cell CellAt(int column, int row) const {
    const uint8_t* p = view.cells + (row * kScreenColumns + column) * 2;
    if (mono) return MonoCell(p[0], p[1]);
    return {p[0], p[1]};
  }

  static void Number(std::string& s, int n) { s += std::to_string(n); }

  void ColourParam(std::string& s, bool background, int pc) const {
    if (options.palette == Palette::Vga) {
      const uint32_t rgb = kVgaPalette[pc];
      s += background ? "48;2;" : "38;2;";
      Number(s, Red(rgb));
      s += ';';
      Number(s, Green(rgb));
      s += ';';
      Number(s, Blue(rgb));
    } else if (options.palette == Palette::Cube256) {
      s += background ? "48;5;" : "38;5;";
      Number(s, kCube256[size_t(pc)]);
    } else if (background) {
      Number(s, 40 + AnsiColour(pc & 7));
    } else {
      Number(s, (pc & 8 ? 90 : 30) + AnsiColour(pc & 7));
    }
  }

  // SGR from the style the terminal has (from, -1 unknown) to the one wanted,
  // naming only what changes when that is possible.
  void StyleChange(std::string& s, int from, int to) const {
    std::string params;
    auto add = [&params](std::string_view p) {
      if (!params.empty()) params += ';';
      params += p;
    };
    if (to & kMono) {
      const bool reset = from < 0 || !(from & kMono) || (from & ~to & 0xFF);
      if (reset) add("0");
      const std::string look = MonoParams(reset ? to & 0xFF : to & ~from & 0xFF);
      if (!look.empty()) add(look);
    } else {
      const bool reset = from < 0 || (from & kMono);
      if (reset) add("0");
      if ((to & 0x80) && (reset || !(from & 0x80))) add("5");
      if (!(to & 0x80) && !reset && (from & 0x80)) add("25");
      if (reset || (from & 0x0F) != (to & 0x0F)) {
        std::string p;
        ColourParam(p, false, to & 0x0F);
        add(p);
      }
      if (reset || (from & 0x70) != (to & 0x70)) {
        std::string p;
        ColourParam(p, true, (to >> 4) & 7);
        add(p);
      }
    }
    s += "\x1b[";  // SGR: select graphic rendition
    s += params;
    s += 'm';
  }

  static std::string CursorTo(int column, int row) {
    // CUP: cursor position, 1-based; the default 1 may be left out.
    std::string s = "\x1b[";
    if (row != 0 || column != 0) s += std::to_string(row + 1);
    if (column != 0) {
      s += ';';
      s += std::to_string(column + 1);
    }
    s += 'H';
    return s;
  }

  static std::string CursorForward(int count) {
    // CUF: cursor forward on the same row.
    return count == 1 ? std::string("\x1b[C") : "\x1b[" + std::to_string(count) + "C";
  }

  // One glyph in the terminal's charset: UTF-8, or a byte of the locale's charset
  // with G0 switched to the line-drawing set and back as needed.
  void Glyph(std::string& s, int& lineDrawing, uint8_t code) const {
    if (options.charset == LocaleCharset::Utf8) {
      AppendCp437Glyph(s, code);
      return;
    }
    const TerminalGlyph glyph = GlyphForCharset(code, options.charset);
    const int wanted = glyph.lineDrawing ? 1 : 0;
    if (lineDrawing != wanted) {
      s += wanted ? "\x1b(0" : "\x1b(B";  // SCS: G0 is DEC special graphics / ASCII
      lineDrawing = wanted;
    }
    s += glyph.byte;
  }

  // Renders cells [from, to) of a screen row into s, starting from pen.
  void Cells(std::string& s, Pen& pen, int row, int from, int to) const {
    for (int column = from; column < to; ++column) {
      const Cell cell = CellAt(column, row);
      if (cell.style != pen.style) {
        StyleChange(s, pen.style, cell.style);
        pen.style = cell.style;
      }
      Glyph(s, pen.lineDrawing, cell.glyph);
    }
  }

  // Moves the terminal's cursor to (column, terminal row); by rewriting a short gap
  // of unchanged cells of screen row when that is shorter than a cursor move.
  void MoveTo(int column, int termRow, int row) {
    if (state.termRow == termRow && state.termColumn == column) return;
    std::string move;
    if (state.termRow == termRow && state.termColumn >= 0 && state.termColumn < column) {
      move = CursorForward(column - state.termColumn);
      std::string gap;
      Pen pen{state.style, state.lineDrawing};
      Cells(gap, pen, row, state.termColumn, column);
      if (gap.size() < move.size()) {
        out += gap;
        state.style = pen.style;
        state.lineDrawing = pen.lineDrawing;
        state.termColumn = column;
        return;
      }
    } else {
      move = CursorTo(column, termRow);
    }
    out += move;
    state.termColumn = column;
    state.termRow = termRow;
  }

  void Run(int row, int from, int to) {
    const int termRow = TerminalRowOf(row, options.rows);
    MoveTo(from, termRow, row);
    Pen pen{state.style, state.lineDrawing};
    Cells(out, pen, row, from, to);
    state.style = pen.style;
    state.lineDrawing = pen.lineDrawing;
    // After the last column the terminal waits to wrap, and where that leaves the
    // cursor differs between terminals: treat it as unknown.
    state.termColumn = to < kScreenColumns ? to : -1;
    if (state.termColumn < 0) state.termRow = -1;
  }

  bool CellChanged(int column, int row, bool full) const {
    if (full) return true;
    const int i = (row * kScreenColumns + column) * 2;
    if (mono) {
      // Attributes that look the same on a monochrome screen need no rewrite.
      const Cell now = MonoCell(view.cells[i], view.cells[i + 1]);
      const Cell before = MonoCell(state.cells[i], state.cells[i + 1]);
      return now.glyph != before.glyph || now.style != before.style;
    }
    return std::memcmp(view.cells + i, state.cells.data() + i, 2) != 0;
  }

  void ChangedRuns(bool full) {
    for (int row = 0; row < kScreenRows; ++row) {
      if (TerminalRowOf(row, options.rows) < 0) continue;
      int column = 0;
      while (column < kScreenColumns) {
        if (!CellChanged(column, row, full)) {
          ++column;
          continue;
        }
        int end = column + 1;
        while (end < kScreenColumns && CellChanged(end, row, full)) ++end;
        Run(row, column, end);
        column = end;
      }
    }
  }

  void Cursor() {
    const int shape = CursorShapeFor(view.cursorStart, view.cursorEnd, mono);
    const int column = view.cursorColumn < 0 ? 0
                       : view.cursorColumn >= kScreenColumns ? kScreenColumns - 1
                                                             : view.cursorColumn;
    const int row = view.cursorRow < 0 ? 0
                    : view.cursorRow >= kScreenRows ? kScreenRows - 1
                                                    : view.cursorRow;
    if (shape == 0) {
      if (state.cursorVisible != 0) out += "\x1b[?25l";  // DECTCEM: hide cursor
      state.cursorVisible = 0;
    } else {
      // On the row a short terminal leaves out, the cursor stands on the row below.
      const bool omitted = options.rows < kScreenRows && row == kOmittedRow;
      const int termRow = TerminalRowOf(omitted ? row + 1 : row, options.rows);
      MoveTo(column, termRow, row);
      if (state.cursorShape != shape && !view.lastFrame) {
        out += "\x1b[" + std::to_string(shape) + " q";  // DECSCUSR: cursor shape
        state.cursorShape = shape;
        state.shapeSent = true;
      }
      if (state.cursorVisible != 1) out += "\x1b[?25h";  // DECTCEM: show cursor
      state.cursorVisible = 1;
    }
    state.cursorColumn = column;
    state.cursorRow = row;
  }

  void Notice() {
    // SGR reset, G0 back to ASCII, home, erase display, hide the cursor.
    out += "\x1b[0m";
    if (options.charset != LocaleCharset::Utf8) out += "\x1b(B";
    out += "\x1b[H\x1b[2J\x1b[?25l";
    const std::vector<std::string> lines = NoticeLines(options);
    for (size_t i = 0; i < lines.size() && int(i) < options.rows; ++i) {
      out += CursorTo(0, int(i));
      out += lines[i];
    }
  }
};

}  // namespace

int Cube256Index(int pcColour) { return kCube256[size_t(pcColour & 15)]; }

int CursorShapeFor(uint8_t start, uint8_t end, bool monochrome) {
  const int lines = monochrome ? 14 : 8;
  // Bit 5 of the start line is the BIOS's "no cursor"; a start past the cell or
  // below the end line shows nothing on a real adapter either.
  if ((start & 0x20) || start > end || start >= lines) return 0;
  const int eighths = start * 8 / lines;
  if (eighths >= 5) return kShapeUnderline;
  // Half a cell or more (the insert cursor, 4..7) is shown as a block: the closest
  // a terminal has to the DOS "bigger cursor means insert".
  return kShapeBlock;
}

void InvalidateFrame(FrameState& state) {
  state.valid = false;
  state.termColumn = state.termRow = -1;
  state.cursorVisible = state.cursorShape = -1;
  state.lineDrawing = -1;
  state.notice = false;
  state.question = NoticeQuestion::None;
}

MonoLook MonochromeLook(uint8_t attribute) {
  const Cell cell = MonoCell('x', attribute);
  return {MonoParams(cell.style & 0xFF), cell.glyph == ' '};
}

int TerminalRowOf(int screenRow, int terminalRows) {
  if (terminalRows >= kScreenRows) return screenRow;
  if (screenRow == kOmittedRow) return -1;
  return screenRow > kOmittedRow ? screenRow - 1 : screenRow;
}

int ScreenRowOf(int terminalRow, int terminalRows) {
  if (terminalRows < kScreenRows && terminalRow >= kOmittedRow) ++terminalRow;
  return terminalRow < 0 ? 0 : terminalRow >= kScreenRows ? kScreenRows - 1 : terminalRow;
}

std::string RenderFrame(const VideoView& now, FrameState& last, const RenderOptions& options) {
  const bool mono = now.monochrome || options.monochrome;
  Writer w{now, last, options, mono, {}};

  if (options.columns < kMinColumns || options.rows < kMinRows) {
    if (!last.notice || last.columns != options.columns || last.rows != options.rows ||
        last.question != options.question) {
      InvalidateFrame(last);
      w.Notice();
      last.notice = true;
      last.question = options.question;
      last.columns = options.columns;
      last.rows = options.rows;
      last.style = -1;
      last.lineDrawing = options.charset == LocaleCharset::Utf8 ? -1 : 0;
    }
    return w.out;
  }

  const bool full = !last.valid || last.monochrome != mono || last.columns != options.columns ||
                    last.rows != options.rows;
  if (full) {
    InvalidateFrame(last);
    // SGR 0 first so that the erase leaves the terminal's own background beyond
    // the 80 x 25 screen of a larger terminal.
    w.out += "\x1b[0m\x1b[2J";
    last.style = -1;
    last.lineDrawing = -1;
  } else if (std::memcmp(now.cells, last.cells.data(), kVideoBytes) == 0 &&
             now.cursorColumn == last.cursorColumn && now.cursorRow == last.cursorRow &&
             CursorShapeFor(now.cursorStart, now.cursorEnd, mono) ==
                 (last.cursorVisible == 0 ? 0 : last.cursorShape)) {
    return {};
  }
  w.ChangedRuns(full);
  w.Cursor();
  std::memcpy(last.cells.data(), now.cells, kVideoBytes);
  last.valid = true;
  last.monochrome = mono;
  last.columns = options.columns;
  last.rows = options.rows;
  return w.out;
}
