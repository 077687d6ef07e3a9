#include "platform/terminal/frame_writer.h"

#include <cstring>
#include <string_view>

#include "platform/cp437.h"

namespace {

// DECSCUSR shapes; the PC's cursor blinks, so the blinking variants.
constexpr int kShapeBlock = 1;
constexpr int kShapeUnderline = 3;

// The standard VGA text palette, indexed by PC colour.
constexpr uint32_t kVgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// A monochrome style: the bits below, marked by kMono so it never equals a colour
// attribute.
constexpr int kMono = 0x100, kBold = 1, kUnderline = 2, kReverse = 4, kBlink = 8;

struct Cell {
  uint8_t glyph;
  int style;
};

// What an MDA shows for an attribute: black on black is invisible, black on grey
// reverse, blue foreground underlined, intensity bold, bit 7 blink.
Cell MonoCell(uint8_t glyph, uint8_t attribute) {
  const int fg = attribute & 7, bg = (attribute >> 4) & 7;
  if (fg == 0 && bg == 0) return {' ', kMono};
  int style = kMono;
  if (attribute & 0x80) style |= kBlink;
  if (attribute & 0x08) style |= kBold;
  if (fg == 0 && bg == 7) {
    style |= kReverse;
  } else if (fg == 1 && bg == 0) {
    style |= kUnderline;
  }
  return {glyph, style};
}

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
    if (options.truecolor) {
      const uint32_t rgb = kVgaPalette[pc];
      s += background ? "48;2;" : "38;2;";
      Number(s, int(rgb >> 16));
      s += ';';
      Number(s, int(rgb >> 8 & 0xFF));
      s += ';';
      Number(s, int(rgb & 0xFF));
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
      const int added = reset ? to & 0xFF : to & ~from & 0xFF;
      if (reset) add("0");
      if (added & kBold) add("1");
      if (added & kUnderline) add("4");
      if (added & kBlink) add("5");
      if (added & kReverse) add("7");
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

  // Renders cells [from, to) of a row into s, starting from style.
  void Cells(std::string& s, int& style, int row, int from, int to) const {
    for (int column = from; column < to; ++column) {
      const Cell cell = CellAt(column, row);
      if (cell.style != style) {
        StyleChange(s, style, cell.style);
        style = cell.style;
      }
      AppendCp437Glyph(s, cell.glyph);
    }
  }

  // Moves the terminal's cursor to (column, row): by rewriting a short gap of
  // unchanged cells when that is shorter than a cursor move.
  void MoveTo(int column, int row) {
    if (state.termRow == row && state.termColumn == column) return;
    std::string move;
    if (state.termRow == row && state.termColumn >= 0 && state.termColumn < column) {
      move = CursorForward(column - state.termColumn);
      std::string gap;
      int style = state.style;
      Cells(gap, style, row, state.termColumn, column);
      if (gap.size() < move.size()) {
        out += gap;
        state.style = style;
        state.termColumn = column;
        return;
      }
    } else {
      move = CursorTo(column, row);
    }
    out += move;
    state.termColumn = column;
    state.termRow = row;
  }

  void Run(int row, int from, int to) {
    MoveTo(from, row);
    Cells(out, state.style, row, from, to);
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
      MoveTo(column, row);
      if (state.cursorShape != shape) {
        out += "\x1b[" + std::to_string(shape) + " q";  // DECSCUSR: cursor shape
        state.cursorShape = shape;
      }
      if (state.cursorVisible != 1) out += "\x1b[?25h";  // DECTCEM: show cursor
      state.cursorVisible = 1;
    }
    state.cursorColumn = column;
    state.cursorRow = row;
  }

  void Notice() {
    out += "\x1b[0m\x1b[H\x1b[2J\x1b[?25l";  // SGR reset, home, erase display, hide
    const std::string lines[2] = {
        "zelo needs an 80 x 25 terminal;",
        "this one is " + std::to_string(options.columns) + " x " +
            std::to_string(options.rows) + ".",
    };
    for (int i = 0; i < 2 && i < options.rows; ++i) {
      out += CursorTo(0, i);
      out += lines[i].substr(0, size_t(options.columns > 0 ? options.columns : 0));
    }
  }
};

}  // namespace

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
  state.notice = false;
}

std::string RenderFrame(const VideoView& now, FrameState& last, const RenderOptions& options) {
  const bool mono = now.monochrome || options.monochrome;
  Writer w{now, last, options, mono, {}};

  if (options.columns < kScreenColumns || options.rows < kScreenRows) {
    if (!last.notice || last.columns != options.columns || last.rows != options.rows) {
      InvalidateFrame(last);
      w.Notice();
      last.notice = true;
      last.columns = options.columns;
      last.rows = options.rows;
      last.style = -1;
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
