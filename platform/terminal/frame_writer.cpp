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
  // Rows a scroll brought in blank: what colour they have depends on the terminal.
  std::array<bool, kScreenRows> blankRows{};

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

  static std::string Csi(int count, char final) {
    // The count 1 is the default and left out.
    return count == 1 ? std::string("\x1b[") + final : "\x1b[" + std::to_string(count) + final;
  }

  // CUF: cursor forward on the same row.
  static std::string CursorForward(int count) { return Csi(count, 'C'); }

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

  // Whether a blank may be erased rather than written: an erase paints the current
  // background only, so never in monochrome, where reverse or underline would be lost.
  bool CanErase() const {
    return !mono && options.abilities.backColourErase &&
           (options.abilities.eraseChars || options.abilities.eraseLine);
  }

  // Blanks [column, end) sent as an erase when that is shorter than writing them:
  // ECH, or EL where the run ends the row of an 80-column terminal (on a wider one EL
  // would paint beyond the screen). The SGR changes only when the background differs,
  // to blank's style. With advance the cursor is then moved past them, else it stays
  // where they begin. Returns the cursor's column after, or -1 (nothing written) when
  // writing the blanks is as short.
  int Erase(std::string& s, Pen& pen, const Cell& blank, int column, int end, bool advance) const {
    const int count = end - column;
    const bool line = options.abilities.eraseLine && !advance && end == kScreenColumns &&
                      options.columns == kScreenColumns;
    if (!line && !options.abilities.eraseChars) return -1;
    std::string sgr;
    if (pen.style < 0 || (pen.style & kMono) || (pen.style & 0x70) != (blank.style & 0x70)) {
      StyleChange(sgr, pen.style, blank.style);
    }
    std::string erase;
    if (line) {
      erase = "\x1b[K";  // EL: erase to the end of the line
    } else {
      erase = Csi(count, 'X');  // ECH
      if (advance) erase += CursorForward(count);
    }
    // Written instead, the blanks need the same SGR (or none): only the rest counts.
    if (erase.size() >= size_t(count)) return -1;
    if (!sgr.empty()) pen.style = blank.style;
    s += sgr;
    s += erase;
    return advance ? end : column;
  }

  // Cells [from, to) of a screen row into s, starting from pen. Returns the column
  // the terminal's cursor is on after them: to, or where an erase at the end left it
  // (never short of to with advance).
  int Cells(std::string& s, Pen& pen, int row, int from, int to, bool advance = false) const {
    const bool repeat = options.abilities.repeatGlyph && options.charset == LocaleCharset::Utf8;
    int column = from;
    while (column < to) {
      const Cell cell = CellAt(column, row);
      int end = column + 1;
      if (cell.glyph == ' ' && CanErase()) {
        while (end < to && CellAt(end, row).glyph == ' ' &&
               (CellAt(end, row).style & 0x70) == (cell.style & 0x70)) {
          ++end;
        }
        // A blank shows its background only: it takes the colours of what follows
        // it when that has the same background, so that one SGR serves both.
        Cell blank = cell;
        if (end < to && (CellAt(end, row).style & 0x70) == (cell.style & 0x70)) {
          blank.style = CellAt(end, row).style;
        }
        const int after = Erase(s, pen, blank, column, end, advance || end < to);
        if (after >= 0) {
          if (end == to) return after;
          column = end;
          continue;
        }
        // Written, in the pen's colours where its background is the blank's.
        if (pen.style >= 0 && (pen.style & 0x70) == (cell.style & 0x70)) blank.style = pen.style;
        if (blank.style != pen.style) {
          StyleChange(s, pen.style, blank.style);
          pen.style = blank.style;
        }
        for (int k = column; k < end; ++k) Glyph(s, pen.lineDrawing, ' ');
        column = end;
        continue;
      }
      if (cell.style != pen.style) {
        StyleChange(s, pen.style, cell.style);
        pen.style = cell.style;
      }
      const size_t glyphAt = s.size();
      Glyph(s, pen.lineDrawing, cell.glyph);
      if (repeat) {
        while (end < to && CellAt(end, row).glyph == cell.glyph &&
               CellAt(end, row).style == cell.style) {
          ++end;
        }
        // REP follows its glyph at once: no colour, charset or control in between.
        // In UTF-8, where REP is used, the glyph is all that Glyph wrote.
        const int times = end - column - 1;
        const std::string glyph = s.substr(glyphAt);
        const std::string rep = Csi(times, 'b');
        if (size_t(times) * glyph.size() > rep.size()) {
          s += rep;
        } else {
          for (int i = 0; i < times; ++i) s += glyph;
        }
      }
      column = end;
    }
    return to;
  }

  // The shortest move along the row from column from to column to: BS, CR (then CUF),
  // CUB, CUF or CHA; empty when they are the same.
  static std::string ColumnMove(int from, int to) {
    if (from == to) return {};
    std::string best = to > from ? CursorForward(to - from) : Csi(from - to, 'D');  // CUB
    const auto consider = [&best](std::string move) {
      if (move.size() < best.size()) best = std::move(move);
    };
    if (to < from) {
      if (from - to <= 3) consider(std::string(size_t(from - to), '\b'));
      consider(to == 0 ? std::string("\r") : "\r" + CursorForward(to));
    }
    consider(Csi(to + 1, 'G'));  // CHA: column absolute
    return best;
  }

  // The shortest of CUP and the moves relative to where the cursor is: CUU/CUD or VPA
  // for the row, then the column as ColumnMove. Ties go to CUP, which needs nothing
  // known. Never LF: output processing and the scroll region make it unsafe.
  static std::string ShortestMove(int fromColumn, int fromRow, int column, int row) {
    std::string best = CursorTo(column, row);
    if (fromColumn < 0 || fromRow < 0) return best;
    std::string vertical;
    if (row != fromRow) {
      vertical = Csi(row + 1, 'd');  // VPA: row absolute
      std::string step = row > fromRow ? Csi(row - fromRow, 'B') : Csi(fromRow - row, 'A');
      if (step.size() < vertical.size()) vertical = std::move(step);
    }
    std::string move = vertical + ColumnMove(fromColumn, column);
    return move.size() < best.size() ? move : best;
  }

  // Moves the terminal's cursor to (column, terminal row); by rewriting a short gap
  // of unchanged cells of screen row when that is shorter than a cursor move. Moves
  // relative to the cursor only where the frames put it exactly.
  void MoveTo(int column, int termRow, int row) {
    if (state.termRow == termRow && state.termColumn == column) return;
    const bool exact = state.termExact && state.termColumn >= 0 && state.termRow >= 0;
    std::string move;
    if (state.termRow == termRow && state.termColumn >= 0 && state.termColumn < column) {
      move = CursorForward(column - state.termColumn);
      std::string gap;
      Pen pen{state.style, state.lineDrawing};
      Cells(gap, pen, row, state.termColumn, column, true);
      if (gap.size() < move.size()) {
        out += gap;
        state.style = pen.style;
        state.lineDrawing = pen.lineDrawing;
        state.termExact = state.termExact && AsciiOnly(row, state.termColumn, column);
        state.termColumn = column;
        return;
      }
      if (exact) move = ShortestMove(state.termColumn, state.termRow, column, termRow);
    } else {
      move = exact ? ShortestMove(state.termColumn, state.termRow, column, termRow)
                   : CursorTo(column, termRow);
      // Either way the cursor is where the frames say: an absolute move put it there,
      // or a relative one went from a place already known exactly.
      state.termExact = true;
    }
    out += move;
    state.termColumn = column;
    state.termRow = termRow;
  }

  // Whether cells [from, to) of a screen row are sent as ASCII only: every terminal
  // gives those one column each, where a glyph of UTF-8 may take two in a locale
  // that draws the ambiguous ones wide.
  bool AsciiOnly(int row, int from, int to) const {
    if (options.charset != LocaleCharset::Utf8) return true;
    for (int column = from; column < to; ++column) {
      if (!Cp437GlyphIsAscii(CellAt(column, row).glyph)) return false;
    }
    return true;
  }

  void Run(int row, int from, int to) {
    const int termRow = TerminalRowOf(row, options.rows);
    MoveTo(from, termRow, row);
    Pen pen{state.style, state.lineDrawing};
    const int after = Cells(out, pen, row, from, to);
    state.termExact = state.termExact && AsciiOnly(row, from, to);
    state.style = pen.style;
    state.lineDrawing = pen.lineDrawing;
    // After the last column the terminal waits to wrap, and where that leaves the
    // cursor differs between terminals: treat it as unknown.
    state.termColumn = after < kScreenColumns ? after : -1;
    if (state.termColumn < 0) state.termRow = -1;
  }

  bool CellChanged(int column, int row, bool full) const {
    if (full || blankRows[size_t(row)]) return true;
    const int i = (row * kScreenColumns + column) * 2;
    if (mono) {
      // Attributes that look the same on a monochrome screen need no rewrite.
      const Cell now = MonoCell(view.cells[i], view.cells[i + 1]);
      const Cell before = MonoCell(state.cells[i], state.cells[i + 1]);
      return now.glyph != before.glyph || now.style != before.style;
    }
    return std::memcmp(view.cells + i, state.cells.data() + i, 2) != 0;
  }

  // The changed cells row by row, from the top or (upward) from the bottom: the
  // pen the last frame ended with may be the one the bottom rows need.
  void ChangedRuns(bool full, bool upward = false) {
    for (int i = 0; i < kScreenRows; ++i) {
      const int row = upward ? kScreenRows - 1 - i : i;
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

  // Moves screen rows top..bottom up by count (down when negative) on the terminal
  // and in what the state says it shows: DECSTBM over them, SU/SD (or IL/DL at the
  // region's top), then the region reset at once, so that no way out can leave it.
  void Scroll(int top, int bottom, int count) {
    if (options.columns > kScreenColumns && options.abilities.backColourErase &&
        state.style >= 0) {
      // The rows coming in span the whole terminal: beyond the 80 columns they must
      // get the terminal's own background, as the full frame's erase left it.
      out += "\x1b[0m";
      state.style = -1;
    }
    const int termTop = TerminalRowOf(top, options.rows);
    const int termBottom = TerminalRowOf(bottom, options.rows);
    out += "\x1b[" + std::to_string(termTop + 1) + ';' + std::to_string(termBottom + 1) + 'r';
    const int n = count < 0 ? -count : count;
    if (options.abilities.scrollLines) {
      out += Csi(n, count > 0 ? 'S' : 'T');  // SU / SD
    } else {
      out += CursorTo(0, termTop);
      out += Csi(n, count > 0 ? 'M' : 'L');  // DL / IL
    }
    out += "\x1b[r";  // DECSTBM reset: the whole screen
    // DECSTBM homes the cursor; not every terminal is trusted to.
    state.termColumn = state.termRow = -1;
    uint8_t* cells = state.cells.data();
    constexpr size_t kRowBytes = kScreenColumns * 2;
    if (count > 0) {
      std::memmove(cells + top * kRowBytes, cells + (top + n) * kRowBytes,
                   size_t(bottom - top + 1 - n) * kRowBytes);
      for (int r = bottom - n + 1; r <= bottom; ++r) blankRows[size_t(r)] = true;
    } else {
      std::memmove(cells + (top + n) * kRowBytes, cells + top * kRowBytes,
                   size_t(bottom - top + 1 - n) * kRowBytes);
      for (int r = top; r < top + n; ++r) blankRows[size_t(r)] = true;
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

// Screen rows top..bottom moved up by count on the terminal (down when negative).
struct RowMove {
  int top, bottom, count;
};

// The bytes of a frame that differs from the last: the changed cells, after the
// terminal moved a block of rows when move says so.
std::string Changes(const VideoView& now, FrameState& state, const RenderOptions& options,
                    bool mono, const RowMove* move, bool upward) {
  Writer w{now, state, options, mono, {}, {}};
  if (move != nullptr) w.Scroll(move->top, move->bottom, move->count);
  w.ChangedRuns(false, upward);
  w.Cursor();
  return w.out;
}

// Blocks of whole rows that the new frame shows moved by some rows from where the
// last one had them: each a scroll region to try. The far edge is also tried a row
// or two further, where a row that changes anyway may as well come in blank.
std::vector<RowMove> RowMoves(const VideoView& now, const FrameState& last,
                              const RenderOptions& options) {
  std::vector<RowMove> moves;
  const TerminalAbilities& a = options.abilities;
  if (!a.scrollRegion || !(a.insertDeleteLines || a.scrollLines)) return moves;
  constexpr size_t kRowBytes = kScreenColumns * 2;
  const auto same = [&](int newRow, int oldRow) {
    return std::memcmp(now.cells + size_t(newRow) * kRowBytes,
                       last.cells.data() + size_t(oldRow) * kRowBytes, kRowBytes) == 0;
  };
  // A move pays only where it brings two changed rows or more: with fewer changed,
  // as after most keys, there is nothing to look for.
  std::array<bool, kScreenRows> changed{};
  int changedRows = 0;
  for (int row = 0; row < kScreenRows; ++row) changedRows += (changed[row] = !same(row, row));
  if (changedRows < 2) return moves;
  // On a 24-row terminal a region must not span the row left out: one that would is
  // tried as its part above that row and its part below.
  const auto add = [&](RowMove m) {
    const auto push = [&](RowMove part) {
      const int shift = part.count < 0 ? -part.count : part.count;
      if (part.top >= 0 && part.bottom < kScreenRows && shift <= part.bottom - part.top) {
        moves.push_back(part);
      }
    };
    if (options.rows < kScreenRows && m.top <= kOmittedRow && m.bottom >= kOmittedRow) {
      push({m.top, kOmittedRow - 1, m.count});
      push({kOmittedRow + 1, m.bottom, m.count});
    } else {
      push(m);
    }
  };
  for (int shift = 1; shift < kScreenRows - 1; ++shift) {
    for (int sign : {1, -1}) {
      const int k = shift * sign;
      int row = 0;
      while (row < kScreenRows) {
        const int from = row;
        int gained = 0, end = from;
        while (end < kScreenRows && end + k >= 0 && end + k < kScreenRows && same(end, end + k)) {
          if (changed[end]) ++gained;
          ++end;
        }
        if (end == from) {
          ++row;
          continue;
        }
        row = end;
        if (gained < 2) continue;
        for (int extra = 0; extra <= 2; ++extra) {
          const RowMove m = k > 0 ? RowMove{from, end - 1 + k + extra, k}
                                  : RowMove{from + k - extra, end - 1, k};
          add(m);
        }
      }
    }
  }
  return moves;
}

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
  state.termExact = false;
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
  Writer w{now, last, options, mono, {}, {}};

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
  if (full) {
    w.ChangedRuns(true);
    w.Cursor();
  } else {
    // The shortest of writing the changes as they are and of letting the terminal
    // move a block of rows first, each from the top and from the bottom. A terminal
    // without the abilities gets the changes from the top, as it always did.
    const TerminalAbilities& a = options.abilities;
    const bool tryUpward = a.scrollRegion || a.backColourErase || a.repeatGlyph;
    const std::vector<RowMove> moves = RowMoves(now, last, options);
    FrameState best = last;
    w.out = Changes(now, best, options, mono, nullptr, false);
    for (int upward = 0; upward <= (tryUpward ? 1 : 0); ++upward) {
      for (size_t i = 0; i <= moves.size(); ++i) {
        if (i == 0 && upward == 0) continue;  // the first one above
        FrameState trial = last;
        std::string bytes =
            Changes(now, trial, options, mono, i == 0 ? nullptr : &moves[i - 1], upward != 0);
        if (bytes.size() < w.out.size()) {
          w.out = std::move(bytes);
          best = trial;
        }
      }
    }
    last = best;
  }
  std::memcpy(last.cells.data(), now.cells, kVideoBytes);
  last.valid = true;
  last.monochrome = mono;
  last.columns = options.columns;
  last.rows = options.rows;
  return w.out;
}
