#include "platform/terminal/frame_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cp437.h"

namespace {

struct Screen {
  std::array<uint8_t, kVideoBytes> cells{};
  VideoView view;

  explicit Screen(uint8_t attribute = 0x07) {
    Fill(' ', attribute);
    view.cells = cells.data();
    view.cursorStart = 14;  // hidden, as the editor keeps it
    view.cursorEnd = 0;
  }
  void Fill(uint8_t character, uint8_t attribute) {
    for (int i = 0; i < kVideoBytes; i += 2) {
      cells[i] = character;
      cells[i + 1] = attribute;
    }
  }
  void Put(int column, int row, std::string_view text, uint8_t attribute) {
    for (char c : text) {
      cells[(row * kScreenColumns + column) * 2] = uint8_t(c);
      cells[(row * kScreenColumns + column) * 2 + 1] = attribute;
      ++column;
    }
  }
};

std::string Printable(std::string_view bytes) {
  std::string s;
  for (unsigned char c : bytes) s += c == 27 ? std::string("ESC") : std::string(1, char(c));
  return s;
}

// The SGR sequences in bytes, their parameters only, in order.
std::vector<std::string> SgrParams(std::string_view bytes) {
  std::vector<std::string> found;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != 27 || bytes[i + 1] != '[') continue;
    size_t j = i + 2;
    while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
    if (j < bytes.size() && bytes[j] == 'm') found.emplace_back(bytes.substr(i + 2, j - i - 2));
    i = j;
  }
  return found;
}

// The text of bytes with every CSI sequence taken out.
std::string TextOnly(std::string_view bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == 27 && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
      continue;
    }
    text += bytes[i];
  }
  return text;
}

TEST(FrameWriter, UnchangedFrameWritesNothing) {
  Screen screen;
  FrameState state;
  EXPECT_FALSE(RenderFrame(screen.view, state, {}).empty());
  EXPECT_EQ(RenderFrame(screen.view, state, {}), "");
  screen.view.cursorStart = 6;
  screen.view.cursorEnd = 7;
  EXPECT_FALSE(RenderFrame(screen.view, state, {}).empty());
  EXPECT_EQ(RenderFrame(screen.view, state, {}), "");
}

TEST(FrameWriter, SmallChangeIsOneMoveOneSgrAndTheCharacters) {
  Screen screen;
  FrameState state;
  RenderFrame(screen.view, state, {});
  screen.Put(20, 10, "Hi", 0x1E);  // yellow on blue
  EXPECT_EQ(Printable(RenderFrame(screen.view, state, {})), "ESC[11;21HESC[93;44mHi");

  // Further along the same row: a shorter forward move; the same attribute needs
  // no SGR; a visible cursor is put back.
  screen.Put(40, 10, "!", 0x1E);
  screen.view.cursorStart = 6;
  screen.view.cursorEnd = 7;
  screen.view.cursorColumn = 3;
  screen.view.cursorRow = 2;
  EXPECT_EQ(Printable(RenderFrame(screen.view, state, {})), "ESC[18C!ESC[3;4HESC[3 qESC[?25h");

  // Next to each other: a short unchanged gap is rewritten rather than skipped.
  screen.view.cursorStart = 14;
  screen.view.cursorEnd = 0;
  RenderFrame(screen.view, state, {});
  screen.Put(10, 0, "X", 0x07);
  screen.Put(12, 0, "Y", 0x07);
  const std::string bytes = RenderFrame(screen.view, state, {});
  EXPECT_EQ(Printable(bytes), "ESC[1;11HESC[37;40mX Y");
}

TEST(FrameWriter, LastColumnIsNeverWrappedAcross) {
  Screen screen;
  FrameState state;
  RenderFrame(screen.view, state, {});
  screen.Put(79, 0, "A", 0x07);
  screen.Put(0, 1, "B", 0x07);
  // Where the cursor is after the last column differs between terminals.
  EXPECT_EQ(Printable(RenderFrame(screen.view, state, {})), "ESC[1;80HAESC[2HB");
}

TEST(FrameWriter, EveryCodeRendersAsItsGlyphWithoutAControlByte) {
  Screen screen;
  for (int i = 0; i < kVideoBytes / 2; ++i) {
    screen.cells[i * 2] = uint8_t(i);
    screen.cells[i * 2 + 1] = uint8_t(i * 7);
  }
  for (const bool mono : {false, true}) {
    for (const Palette palette : {Palette::Terminal, Palette::Cube256, Palette::Vga}) {
      FrameState state;
      RenderOptions options;
      options.monochrome = mono;
      options.palette = palette;
      const std::string bytes = RenderFrame(screen.view, state, options);
      for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t c = uint8_t(bytes[i]);
        if (c == 27) {
          ASSERT_LT(i + 1, bytes.size());
          EXPECT_EQ(bytes[i + 1], '[') << "only our own CSI sequences start with ESC";
          continue;
        }
        EXPECT_FALSE(c < 0x20 || c == 0x7F) << "control byte " << int(c) << " at " << i;
      }
      if (mono) continue;  // invisible cells are blanks there
      std::string expected;
      for (int i = 0; i < kVideoBytes / 2; ++i) AppendCp437Glyph(expected, uint8_t(i));
      EXPECT_EQ(TextOnly(bytes), expected);
    }
  }
}

struct ColourCase {
  uint8_t attribute;
  const char* sgr;  // as the first SGR of a full repaint
};

TEST(FrameWriter, ColoursFromPcAttributes) {
  // The PC numbers colours blue-green-red from bit 0, ANSI red-green-blue.
  const ColourCase table[] = {
      {0x07, "0;37;40"}, {0x1F, "0;97;44"}, {0x4E, "0;93;41"}, {0x71, "0;34;47"},
      {0x30, "0;30;46"}, {0x8F, "0;5;97;40"}, {0x2C, "0;91;42"}, {0x09, "0;94;40"},
      {0x06, "0;33;40"}, {0x58, "0;90;45"},
  };
  for (const ColourCase& c : table) {
    Screen screen(c.attribute);
    FrameState state;
    const std::vector<std::string> sgr = SgrParams(RenderFrame(screen.view, state, {}));
    ASSERT_EQ(sgr.size(), 2u) << "attribute " << int(c.attribute);  // the reset, then one
    EXPECT_EQ(sgr[1], c.sgr) << "attribute " << int(c.attribute);
  }

  // Changes name only what changed; blink goes on with 5 and off with 25.
  const struct {
    uint8_t from, to;
    const char* sgr;
  } changes[] = {
      {0x07, 0x87, "5"}, {0x87, 0x07, "25"}, {0x17, 0x1F, "97"}, {0x17, 0x47, "41"},
      {0x9F, 0x1E, "25;93"},
  };
  for (const auto& c : changes) {
    Screen screen(c.from);
    FrameState state;
    RenderFrame(screen.view, state, {});
    screen.Put(0, 5, "x", c.to);
    const std::vector<std::string> sgr = SgrParams(RenderFrame(screen.view, state, {}));
    ASSERT_EQ(sgr.size(), 1u);
    EXPECT_EQ(sgr[0], c.sgr) << int(c.from) << " to " << int(c.to);
  }
}

// The sRGB relative luminance of a colour, and the contrast ratio of two, as WCAG
// defines them.
double Luminance(uint32_t rgb) {
  double sum = 0;
  const double weights[3] = {0.2126, 0.7152, 0.0722};
  for (int i = 0; i < 3; ++i) {
    const double c = double(rgb >> (16 - 8 * i) & 0xFF) / 255;
    sum += weights[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return sum;
}

double Contrast(uint32_t a, uint32_t b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What xterm's 256 colours are from 16 on (the cube, then the grey ramp).
uint32_t Xterm256(int index) {
  const int levels[6] = {0, 95, 135, 175, 215, 255};
  if (index >= 232) return uint32_t(8 + 10 * (index - 232)) * 0x010101;
  const int i = index - 16;
  return uint32_t(levels[i / 36]) << 16 | uint32_t(levels[i / 6 % 6]) << 8 |
         uint32_t(levels[i % 6]);
}

TEST(FrameWriter, PalettesForThePcColours) {
  // The list's bar (blue on light grey) and a box (yellow on blue) in each palette.
  const struct {
    Palette palette;
    uint8_t attribute;
    const char* sgr;
  } table[] = {
      {Palette::Terminal, 0x71, "0;34;47"},
      {Palette::Cube256, 0x71, "0;38;5;19;48;5;248"},
      {Palette::Vga, 0x71, "0;38;2;0;0;170;48;2;170;170;170"},
      {Palette::Terminal, 0x1E, "0;93;44"},
      {Palette::Cube256, 0x1E, "0;38;5;227;48;5;19"},
      {Palette::Vga, 0x1E, "0;38;2;255;255;85;48;2;0;0;170"},
      {Palette::Cube256, 0x8F, "0;5;38;5;231;48;5;16"},  // blink stays SGR 5
  };
  for (const auto& c : table) {
    Screen screen(c.attribute);
    FrameState state;
    RenderOptions options;
    options.palette = c.palette;
    const std::vector<std::string> sgr = SgrParams(RenderFrame(screen.view, state, options));
    ASSERT_EQ(sgr.size(), 2u);
    EXPECT_EQ(sgr[1], c.sgr) << int(c.palette) << " attribute " << int(c.attribute);
  }

  // Each PC colour becomes the nearest entry above the themable sixteen: close to
  // its VGA value, and as far from its neighbours as VGA's own colours are.
  constexpr uint32_t kVga[16] = {
      0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
  };
  std::set<int> indices;
  for (int pc = 0; pc < 16; ++pc) {
    const int index = Cube256Index(pc);
    EXPECT_GE(index, 16) << pc;
    EXPECT_LE(index, 255) << pc;
    indices.insert(index);
    const uint32_t got = Xterm256(index);
    for (int i = 0; i < 3; ++i) {
      const int shift = 16 - 8 * i;
      EXPECT_LE(std::abs(int(got >> shift & 0xFF) - int(kVga[pc] >> shift & 0xFF)), 10)
          << "PC colour " << pc << " as " << index;
    }
  }
  EXPECT_EQ(indices.size(), 16u) << "two PC colours fell on one entry";
  // The bar, a box, the status line: at least the 4.5:1 of legible text.
  for (const auto& [fg, bg] : {std::pair{1, 7}, {14, 1}, {15, 1}, {0, 7}, {15, 4}}) {
    EXPECT_GE(Contrast(Xterm256(Cube256Index(fg)), Xterm256(Cube256Index(bg))), 4.5)
        << fg << " on " << bg;
  }
}

struct MonoCase {
  uint8_t attribute;
  const char* sgr;
  bool blank;
};

TEST(FrameWriter, MonochromeShowsStylesForColours) {
  const MonoCase table[] = {
      {0x07, "0", false},      // grey: plain
      {0x0F, "0;1", false},    // bright: bold
      {0x08, "0;2", false},    // dark grey (shadows): dim, no longer invisible
      {0x01, "0;4", false},    // blue: underlined
      {0x03, "0;4", false},    // cyan: underlined
      {0x0B, "0;1", false},    // light cyan: bold
      {0x70, "0;7", false},    // black on grey: reverse
      {0x71, "0;4;7", false},  // blue on grey (the bar): reverse, not plain
      {0x1E, "0;1;7", false},  // yellow on blue (titles)
      {0x87, "0;5", false},    {0xF0, "0;5;7", false},
      {0x00, "0", true},       {0x80, "0", true},
  };
  for (const MonoCase& c : table) {
    Screen screen;
    screen.Fill('X', c.attribute);
    screen.view.monochrome = true;
    FrameState state;
    const std::string bytes = RenderFrame(screen.view, state, {});
    const std::vector<std::string> sgr = SgrParams(bytes);
    ASSERT_EQ(sgr.size(), 2u) << "attribute " << int(c.attribute);
    EXPECT_EQ(sgr[1], c.sgr) << "attribute " << int(c.attribute);
    EXPECT_EQ(TextOnly(bytes), std::string(kVideoBytes / 2, c.blank ? ' ' : 'X'))
        << "attribute " << int(c.attribute);
  }
}

TEST(FrameWriter, MonochromeSkipsChangesThatLookTheSame) {
  Screen screen(0x07);
  screen.view.monochrome = true;
  FrameState state;
  RenderFrame(screen.view, state, {});
  screen.Fill(' ', 0x02);  // green on black: plain, as grey was
  EXPECT_EQ(RenderFrame(screen.view, state, {}), "");
  screen.Put(0, 0, "x", 0x00);  // invisible: a blank, like the one already there
  EXPECT_EQ(RenderFrame(screen.view, state, {}), "");
  screen.Put(0, 0, "x", 0x70);
  EXPECT_EQ(Printable(RenderFrame(screen.view, state, {})), "ESC[HESC[7mx");
}

TEST(FrameWriter, CursorShapesFromScanLines) {
  const struct {
    uint8_t start, end;
    bool mono;
    int shape;
  } table[] = {
      {6, 7, false, 3},   {4, 7, false, 1},  {0, 7, false, 1},  {7, 7, false, 3},
      {14, 0, false, 0},  {22, 0, false, 0}, {0x20, 7, false, 0}, {7, 6, false, 0},
      {12, 13, false, 0},  // past an 8-line colour cell
      {12, 13, true, 3},  {0, 13, true, 1},  {6, 13, true, 1},   {14, 0, true, 0},
  };
  for (const auto& c : table) {
    EXPECT_EQ(CursorShapeFor(c.start, c.end, c.mono), c.shape)
        << int(c.start) << "," << int(c.end) << (c.mono ? " mono" : " colour");
  }
}

TEST(FrameWriter, ResizeShowsNoticeThenRepaints) {
  Screen screen;
  screen.Put(0, 0, "Top", 0x07);
  FrameState state;
  RenderOptions options;
  RenderFrame(screen.view, state, options);

  options.columns = 70;
  options.rows = 20;
  const std::string notice = TextOnly(RenderFrame(screen.view, state, options));
  EXPECT_NE(notice.find("zelo needs a terminal of at least 80 x 24;"), std::string::npos);
  EXPECT_NE(notice.find("this one is 70 x 20."), std::string::npos);
  EXPECT_NE(notice.find("press Ctrl-C to quit"), std::string::npos);
  EXPECT_EQ(RenderFrame(screen.view, state, options), "");
  // The question replaces the way out; with unsaved edits it says where they go.
  options.question = NoticeQuestion::Quit;
  EXPECT_NE(TextOnly(RenderFrame(screen.view, state, options)).find("(Y/N)"), std::string::npos);
  options.question = NoticeQuestion::QuitKeepingEdits;
  EXPECT_NE(TextOnly(RenderFrame(screen.view, state, options)).find("recovery file"),
            std::string::npos);
  options.question = NoticeQuestion::None;
  options.columns = 20;  // narrow: wrapped at blanks, never past the edge
  const std::string narrow = RenderFrame(screen.view, state, options);
  EXPECT_NE(narrow.find("zelo needs a\x1b[2Hterminal of at"), std::string::npos) << narrow;
  EXPECT_EQ(TextOnly(narrow).find("Top"), std::string::npos);

  // Large enough again, and larger: everything repainted, at the top left.
  options.columns = 100;
  options.rows = 30;
  const std::string repaint = RenderFrame(screen.view, state, options);
  EXPECT_EQ(repaint.rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_EQ(TextOnly(repaint).size(), size_t(kVideoBytes / 2));
  EXPECT_EQ(TextOnly(repaint).substr(0, 3), "Top");
  EXPECT_EQ(RenderFrame(screen.view, state, options), "");

  // After a stop or anything else that may have touched the terminal.
  InvalidateFrame(state);
  EXPECT_EQ(TextOnly(RenderFrame(screen.view, state, options)).size(), size_t(kVideoBytes / 2));
}

TEST(FrameWriter, TwentyFourRowsLeaveOutTheRuleRow) {
  Screen screen;
  for (int row = 0; row < kScreenRows; ++row) screen.Put(0, row, std::string(1, char('A' + row)), 0x07);
  screen.view.cursorStart = 6;
  screen.view.cursorEnd = 7;
  screen.view.cursorRow = 24;
  FrameState state;
  RenderOptions options;
  options.rows = 24;
  const std::string bytes = RenderFrame(screen.view, state, options);
  // Rows A..W on terminal rows 1..23, Y (row 25) on 24; X (row 24) nowhere.
  EXPECT_EQ(TextOnly(bytes).find('X'), std::string::npos);
  EXPECT_NE(bytes.find("\x1b[23HW"), std::string::npos);
  EXPECT_NE(bytes.find("\x1b[24HY"), std::string::npos);
  EXPECT_NE(bytes.find("\x1b[24H\x1b[3 q"), std::string::npos) << "cursor on row 25 is on 24";
  // A change on the left-out row sends nothing.
  screen.Put(5, kOmittedRow, "zz", 0x07);
  screen.view.cursorStart = 14;
  screen.view.cursorEnd = 0;
  RenderFrame(screen.view, state, options);
  screen.Put(7, kOmittedRow, "zz", 0x07);
  EXPECT_EQ(RenderFrame(screen.view, state, options), "");

  // Pointer rows: the terminal's last row is the screen's row 25; 25 rows or more
  // map one to one.
  const struct {
    int terminalRow, terminalRows, screenRow;
  } rows[] = {{0, 24, 0}, {22, 24, 22}, {23, 24, 24}, {30, 24, 24},
              {23, 25, 23}, {24, 25, 24}, {39, 40, 24}};
  for (const auto& r : rows) {
    EXPECT_EQ(ScreenRowOf(r.terminalRow, r.terminalRows), r.screenRow)
        << r.terminalRow << " of " << r.terminalRows;
  }
}

TEST(FrameWriter, CellHoldingEscCannotInjectASequence) {
  Screen screen;
  FrameState state;
  RenderFrame(screen.view, state, {});
  screen.Put(0, 3, "\x1b]0;owned\x07\x1b[2J", 0x07);
  const std::string bytes = RenderFrame(screen.view, state, {});
  EXPECT_EQ(TextOnly(bytes), "←]0;owned•←[2J");
}

// A small terminal to replay frames into: what xterm does with the sequences the
// frame writer sends (cursor moves, SGR, erases with back-colour erase, the scroll
// region with its scrolls and line inserts and deletes, REP, the DEC line-drawing
// set), and strict where a writer could go wrong: a control byte, an unknown
// sequence or a REP that does not follow its glyph at once is counted as a fault.
class Vt {
 public:
  struct Pen {
    std::string fg, bg;  // SGR colour as sent ("31", "5;30", "2;170;0;0"); empty default
    int flags = 0;       // 1 bold, 2 dim, 4 underline, 8 blink, 16 reverse
    bool operator==(const Pen&) const = default;
  };
  struct Cell {
    uint32_t glyph = ' ';
    Pen pen;
  };

  Vt(int columns = kScreenColumns, int rows = kScreenRows)
      : columns_(columns), rows_(rows), bottom_(rows - 1),
        cells_(size_t(columns * rows)) {}

  int faults = 0;

  void Feed(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      const uint8_t b = uint8_t(bytes[i]);
      if (b == 0x1b) {
        i = Escape(bytes, i);
      } else if (b < 0x20 || b == 0x7f) {
        ++faults;
        ++i;
      } else {
        const size_t n = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
        uint32_t c = n == 1 ? b : b & (0xff >> (n + 1));
        for (size_t k = 1; k < n && i + k < bytes.size(); ++k) c = c << 6 | (uint8_t(bytes[i + k]) & 0x3f);
        // The DEC line-drawing set replaces 5Fh-7Eh only.
        Put(lineDrawing_ && c >= 0x5F && c <= 0x7E ? c | 0x10000 : c);
        i += n;
      }
    }
  }

  const Cell& At(int column, int row) const { return cells_[size_t(row * columns_ + column)]; }

  // What a sysop sees of a cell: a blank shows its background only (unless reverse
  // or underlined).
  std::string Seen(int column, int row) const {
    const Cell& c = At(column, row);
    const bool bare = c.glyph == ' ' && !(c.pen.flags & (4 | 16));
    return std::to_string(c.glyph) + "/" + (bare ? "" : c.pen.fg + "/" + std::to_string(c.pen.flags)) +
           "/" + c.pen.bg;
  }

  // The first cell that looks different from other's, as text; empty when none.
  std::string Differs(const Vt& other) const {
    for (int row = 0; row < rows_; ++row) {
      for (int column = 0; column < columns_; ++column) {
        if (Seen(column, row) != other.Seen(column, row)) {
          return "row " + std::to_string(row) + " column " + std::to_string(column) + ": " +
                 Seen(column, row) + " vs " + other.Seen(column, row);
        }
      }
    }
    return {};
  }

 private:
  Cell Blank() const {
    Cell c;
    c.pen.bg = pen_.bg;  // back-colour erase
    return c;
  }

  void Put(uint32_t glyph) {
    if (x_ >= columns_) {  // the wrap a glyph in the last column left pending
      x_ = 0;
      LineFeed();
    }
    cells_[size_t(y_ * columns_ + x_)] = {glyph, pen_};
    ++x_;
    last_ = glyph;
  }

  void LineFeed() {
    if (y_ == bottom_) {
      Scroll(top_, bottom_, 1);
    } else if (y_ < rows_ - 1) {
      ++y_;
    }
  }

  void Scroll(int top, int bottom, int count) {
    const int height = bottom - top + 1;
    count = std::clamp(count, -height, height);
    std::vector<Cell> rows(cells_.begin() + top * columns_, cells_.begin() + (bottom + 1) * columns_);
    for (int r = 0; r < height; ++r) {
      const int from = r + count;
      for (int c = 0; c < columns_; ++c) {
        cells_[size_t((top + r) * columns_ + c)] =
            from >= 0 && from < height ? rows[size_t(from * columns_ + c)] : Blank();
      }
    }
  }

  size_t Escape(std::string_view s, size_t i) {
    const uint32_t last = last_;
    last_ = 0;
    if (i + 1 >= s.size()) return ++faults, s.size();
    const char kind = s[i + 1];
    if (kind == '(') {
      if (i + 2 >= s.size()) return ++faults, s.size();
      lineDrawing_ = s[i + 2] == '0';
      return i + 3;
    }
    if (kind != '[') return ++faults, i + 2;
    size_t j = i + 2;
    while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7e)) ++j;
    if (j >= s.size()) return ++faults, s.size();
    std::string body(s.substr(i + 2, j - i - 2));
    Csi(body, s[j], last);
    return j + 1;
  }

  void Csi(const std::string& body, char final, uint32_t last) {
    if (!body.empty() && body[0] == '?') return;  // private modes
    if (final == 'q') return;                     // cursor shape
    std::vector<int> p;
    if (!body.empty()) {
      std::string part;
      for (char c : body + ";") {
        if (c == ';') {
          p.push_back(part.empty() ? 0 : std::stoi(part));
          part.clear();
        } else {
          part += c;
        }
      }
    }
    const auto arg = [&](size_t k, int fallback) { return k < p.size() && p[k] ? p[k] : fallback; };
    switch (final) {
      case 'H':
        y_ = std::min(rows_, arg(0, 1)) - 1;
        x_ = std::min(columns_, arg(1, 1)) - 1;
        break;
      case 'C': x_ = std::min(columns_ - 1, x_ + arg(0, 1)); break;
      case 'J':
        for (Cell& c : cells_) c = Blank();
        break;
      case 'K':
        for (int c = std::min(x_, columns_); c < columns_; ++c) cells_[size_t(y_ * columns_ + c)] = Blank();
        break;
      case 'X':
        for (int c = x_; c < std::min(columns_, x_ + arg(0, 1)); ++c) {
          cells_[size_t(y_ * columns_ + c)] = Blank();
        }
        break;
      case 'r':
        top_ = arg(0, 1) - 1;
        bottom_ = std::min(rows_, arg(1, rows_)) - 1;
        x_ = y_ = 0;
        break;
      case 'S': Scroll(top_, bottom_, arg(0, 1)); break;
      case 'T': Scroll(top_, bottom_, -arg(0, 1)); break;
      case 'L':
      case 'M':
        if (y_ < top_ || y_ > bottom_) return void(++faults);
        Scroll(y_, bottom_, final == 'M' ? arg(0, 1) : -arg(0, 1));
        x_ = 0;
        break;
      case 'b':
        if (last == 0) return void(++faults);  // nothing to repeat
        for (int k = 0; k < arg(0, 1); ++k) Put(last);
        break;
      case 'm': Sgr(p.empty() ? std::vector<int>{0} : p); break;
      default: ++faults;
    }
  }

  void Sgr(const std::vector<int>& p) {
    for (size_t k = 0; k < p.size(); ++k) {
      const int v = p[k];
      if (v == 0) {
        pen_ = {};
      } else if (v == 1 || v == 2) {
        pen_.flags |= v;
      } else if (v == 4 || v == 5) {
        pen_.flags |= v == 4 ? 4 : 8;
      } else if (v == 7) {
        pen_.flags |= 16;
      } else if (v == 25) {
        pen_.flags &= ~8;
      } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
        pen_.fg = std::to_string(v);
      } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) {
        pen_.bg = std::to_string(v - 10);
      } else if ((v == 38 || v == 48) && k + 1 < p.size()) {
        const size_t n = p[k + 1] == 5 ? 2 : 4;
        std::string colour;
        for (size_t m = k + 1; m <= k + n && m < p.size(); ++m) colour += std::to_string(p[m]) + ";";
        (v == 38 ? pen_.fg : pen_.bg) = colour;
        k += n;
      } else {
        ++faults;
      }
    }
  }

  int columns_, rows_;
  int x_ = 0, y_ = 0, top_ = 0, bottom_;
  std::vector<Cell> cells_;
  Pen pen_;
  bool lineDrawing_ = false;
  uint32_t last_ = 0;
};

// Zelo's list as the tests draw it: the shaded backdrop, a framed window of 17 lines
// of areas with a shadow, the bar on one of them, and a status line.
void DrawList(Screen& screen, int top, int bar) {
  screen.Fill(0xB1, 0x07);
  for (int c = 0; c < kScreenColumns; ++c) {
    screen.Put(c, 0, " ", 0x70);
    screen.cells[(1 * kScreenColumns + c) * 2] = 0xCD;
    screen.cells[(1 * kScreenColumns + c) * 2 + 1] = 0x01;
  }
  screen.Put(1, 0, "ZELO title", 0x7F);
  const auto put = [&](int column, int row, uint8_t glyph, uint8_t attribute) {
    screen.cells[(row * kScreenColumns + column) * 2] = glyph;
    screen.cells[(row * kScreenColumns + column) * 2 + 1] = attribute;
  };
  for (int row = 3; row <= 21; ++row) {
    for (int c = 2; c <= 39; ++c) {
      const bool edge = row == 3 || row == 21;
      put(c, row, edge ? 0xCD : (c == 2 || c == 39) ? 0xB3 : ' ', 0x0B);
    }
    put(40, row, 0xB1, 0x08);  // the shadow
    put(41, row, 0xB1, 0x08);
  }
  for (int line = 0; line < 17; ++line) {
    const int n = top + line;
    char text[40];
    std::snprintf(text, sizeof text, " %-4d %-30s ", n, n % 3 == 0 ? "<empty>" : "Area of files");
    screen.Put(3, 4 + line, text, line + 1 == bar ? 0x71 : 0x03);
  }
  for (int c = 0; c < kScreenColumns; ++c) put(c, 24, ' ', 0x07);
  screen.Put(0, 24, "Press F1 for help", 0x07);
}

// How many CSI sequences (not private ones) with this final byte bytes holds.
int CsiCount(std::string_view bytes, char final) {
  int count = 0;
  for (size_t i = 0; i + 2 < bytes.size(); ++i) {
    if (bytes[i] != 27 || bytes[i + 1] != '[' || bytes[i + 2] == '?') continue;
    size_t j = i + 2;
    while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
    if (j < bytes.size() && bytes[j] == final) ++count;
    i = j;
  }
  return count;
}

struct AbilitySet {
  const char* name;
  TerminalAbilities abilities;
};

const AbilitySet kNone{"none", {}};
const AbilitySet kCsr{"csr", {true, true, true, false, false, false, false}};
const AbilitySet kCsrBce{"csr+bce", {true, true, true, true, true, true, false}};
const AbilitySet kCsrBceRep{"csr+bce+rep", {true, true, true, true, true, true, true}};

// The bytes of two frames (the second against the first), the first from a fresh
// terminal, for the abilities in options.
std::pair<std::string, std::string> TwoFrames(const Screen& first, const Screen& second,
                                              const RenderOptions& options) {
  FrameState state;
  std::string a = RenderFrame(first.view, state, options);
  std::string b = RenderFrame(second.view, state, options);
  return {a, b};
}

TEST(FrameWriterAbilities, EachSetBringsTheSameCellsInFewerBytes) {
  // The bytes (first frame, then the next) for each scene and each set; the cells
  // after replaying them must be those of the plain bytes.
  struct Scene {
    const char* name;
    int top1, bar1, top2, bar2;
  };
  const Scene scenes[] = {
      {"full frame", 1, 1, 1, 1},
      {"bar move", 1, 1, 1, 2},
      {"scroll down a line", 1, 17, 2, 17},
      {"scroll up a line", 2, 1, 1, 1},
  };
  struct Expected {
    const AbilitySet* set;
    size_t bytes[4];  // per scene: the full frame's, or the second frame's
  };
  const Expected table[] = {
      {&kNone, {4960, 99, 326, 329}},
      {&kCsr, {4960, 99, 236, 218}},       // the moved rows scrolled, not rewritten
      {&kCsrBce, {4658, 73, 227, 210}},    // trailing blanks erased
      {&kCsrBceRep, {1504, 73, 121, 104}},  // the backdrop and frame lines repeated
  };
  for (size_t s = 0; s < std::size(scenes); ++s) {
    const Scene& scene = scenes[s];
    Screen first, second;
    DrawList(first, scene.top1, scene.bar1);
    DrawList(second, scene.top2, scene.bar2);
    Vt plain;
    size_t plainBytes = 0;
    for (const Expected& e : table) {
      RenderOptions options;
      options.abilities = e.set->abilities;
      const auto [a, b] = TwoFrames(first, second, options);
      const bool full = s == 0;
      const std::string& measured = full ? a : b;
      Vt vt;
      vt.Feed(a);
      vt.Feed(b);
      SCOPED_TRACE(std::string(scene.name) + ", " + e.set->name);
      EXPECT_EQ(vt.faults, 0);
      EXPECT_EQ(measured.size(), e.bytes[s]);
      if (e.set == &kNone) {
        plain = vt;
        plainBytes = measured.size();
      } else {
        EXPECT_EQ(vt.Differs(plain), "");
        EXPECT_LE(measured.size(), plainBytes);
      }
      const TerminalAbilities& ab = e.set->abilities;
      const bool scroll = s >= 2;
      EXPECT_EQ(CsiCount(b, 'r') > 0, scroll && ab.scrollRegion);
      EXPECT_EQ(CsiCount(a + b, 'X') + CsiCount(a + b, 'K') > 0, ab.backColourErase);
      EXPECT_EQ(CsiCount(a + b, 'b') > 0, ab.repeatGlyph);
    }
  }
}


TEST(FrameWriterAbilities, NoAbilityWhereItWouldShowOtherCells) {
  // Each case: the same two frames with and without the abilities, replayed into a
  // terminal of the case's size; the cells must be the same, and the bytes must
  // leave out what the case forbids.
  Screen rows1, rows2;  // every row different, then all moved up by one
  for (int r = 0; r < kScreenRows; ++r) {
    char text[16];
    std::snprintf(text, sizeof text, "row %02d", r);
    rows1.Put(0, r, text, uint8_t(0x10 + r % 7));
    std::snprintf(text, sizeof text, "row %02d", r + 1);
    rows2.Put(0, r, text, uint8_t(0x10 + (r + 1) % 7));
  }
  Screen list1, list2;
  DrawList(list1, 1, 17);
  DrawList(list2, 2, 17);
  Screen stripes1, stripes2;  // one glyph in two colours by turns: nothing to repeat
  for (int c = 0; c < kScreenColumns; ++c) stripes2.Put(c, 5, "=", c % 2 ? 0x1E : 0x1F);
  struct Case {
    const char* name;
    const Screen& first;
    const Screen& second;
    int columns, rows;
    TerminalAbilities abilities;
    bool monochrome;
    LocaleCharset charset;
    const char* forbidden;  // CSI finals that must not be sent
  };
  const Case cases[] = {
      // A region over the row a 24-row terminal leaves out would move the wrong rows.
      {"24 rows", rows1, rows2, 80, 24, kCsrBceRep.abilities, false, LocaleCharset::Utf8, ""},
      // EL there would paint beyond the screen; rows a scroll brings in must not.
      {"100 columns", list1, list2, 100, 25, kCsrBceRep.abilities, false, LocaleCharset::Utf8, "K"},
      // An erase would lose reverse and underline.
      {"monochrome", list1, list2, 80, 25, kCsrBceRep.abilities, true, LocaleCharset::Utf8, "XK"},
      // The repeat was shown for a glyph of UTF-8 only.
      {"Latin-1", list1, list2, 80, 25, kCsrBceRep.abilities, false, LocaleCharset::Latin1, "b"},
      {"colours by turns", stripes1, stripes2, 80, 25, kCsrBceRep.abilities, false,
       LocaleCharset::Utf8, "b"},
      // Only line inserts and deletes: no SU/SD.
      {"IL/DL only", list1, list2, 80, 25, {true, true, false, true, true, true, true}, false,
       LocaleCharset::Utf8, "ST"},
      // A region but nothing to move the lines with: no region either.
      {"csr alone", list1, list2, 80, 25, {true, false, false, false, false, false, false}, false,
       LocaleCharset::Utf8, "rSTLM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderOptions options;
    options.columns = c.columns;
    options.rows = c.rows;
    options.monochrome = c.monochrome;
    options.charset = c.charset;
    const auto [plainA, plainB] = TwoFrames(c.first, c.second, options);
    options.abilities = c.abilities;
    const auto [a, b] = TwoFrames(c.first, c.second, options);
    Vt plain(c.columns, c.rows), vt(c.columns, c.rows);
    plain.Feed(plainA + plainB);
    vt.Feed(a + b);
    EXPECT_EQ(vt.faults, 0);
    EXPECT_EQ(vt.Differs(plain), "");
    EXPECT_LE(b.size(), plainB.size());
    for (const char* f = c.forbidden; *f; ++f) EXPECT_EQ(CsiCount(a + b, *f), 0) << *f;
    if (c.columns > kScreenColumns) {
      for (int r = 0; r < c.rows; ++r) {
        for (int col = kScreenColumns; col < c.columns; ++col) {
          ASSERT_EQ(vt.At(col, r).pen.bg, "") << "row " << r << " column " << col;
        }
      }
    }
  }
  // The cases above must have had something to gain: the scrolls did scroll.
  RenderOptions wide;
  wide.columns = 100;
  wide.abilities = kCsrBceRep.abilities;
  EXPECT_GT(CsiCount(TwoFrames(list1, list2, wide).second, 'r'), 0);
  RenderOptions short24;
  short24.rows = 24;
  short24.abilities = kCsrBceRep.abilities;
  EXPECT_GT(CsiCount(TwoFrames(rows1, rows2, short24).second, 'r'), 0);
}

}  // namespace
