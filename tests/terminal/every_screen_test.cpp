// Properties that must hold on every screen the editor shows, checked over one run
// through all of them (list, form, field input, flags editor, boxes, help, the save
// question): monochrome keeps apart what colour keeps apart, and row 24 holds the
// rule and nothing else, so that a 24-row terminal loses nothing by leaving it out.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/terminal/frame_writer.h"
#include "tests/support/app_console.h"

namespace {

const KeyStroke kN{'n', 0};

// Every screen once: the list with the bar moved, the edit form with a name input
// and the flags editor, the delete question, a cut (status line), the empty-buffer
// notice, a sort box, both export boxes with the file-name input, the help page,
// and the save question.
std::vector<Snapshot> EveryScreen() {
  std::vector<AreaRecord> areas = NumberedAreas(30);
  areas[1] = MakeArea("AAA caf\x82 \x9A" "ber", "C:\\CAFE\\");  // é and Ü; first after sorting
  RaFixture ra(areas);
  ScopedCwd cwd(ra.dir.path);
  const std::vector<std::vector<KeyStroke>> steps = {
      {bios::Down, bios::Down, bios::Enter},           // form of area 3
      {bios::Enter, {'x', 0}, bios::Esc},              // name input, left
      {bios::Down, bios::Down, bios::Enter},           // New files: Yes
      {bios::End, bios::Enter, bios::Down, bios::Enter, bios::Esc},  // flags editor
      {bios::Home, bios::Right, bios::Enter, {'1', 0}, {'2', 0}},    // DL security input
      {bios::Esc, bios::Esc},                          // input left, form left
      {bios::Del, kN},                                 // delete question
      {bios::Left, bios::Right, bios::Right},          // cut, paste, empty buffer
      {bios::Enter},                                   // closes "Buffer is empty"
      {bios::AltA, bios::AltF, bios::Enter},           // sort, GRIMSTOK.CTL box
      {bios::AltR, {'R', 0}, {'Q', 0}, bios::Esc},     // request file input
      {bios::F1, bios::Esc},                           // help and back
      {bios::Esc, kN},                                 // save question: No
  };
  // With a mouse present the program drains input without showing the screen; keys
  // a moment apart, as typed, let every screen be shown.
  AppConsole console(true);
  for (const std::vector<KeyStroke>& step : steps) {
    for (const KeyStroke& key : step) console.Wait(40).Key(key);
  }
  RunProgram(console);
  return console.shots();
}

bool Blank(uint8_t glyph) { return glyph == ' ' || glyph == 0 || glyph == 0xFF; }

// Whether a colour screen shows two neighbouring cells differently.
bool ApartInColour(uint8_t glyphA, uint8_t a, uint8_t glyphB, uint8_t b) {
  if ((a & 0x70) != (b & 0x70)) return true;
  return !Blank(glyphA) && !Blank(glyphB) && (a & 0x0F) != (b & 0x0F);
}

// What of a monochrome look shows on a blank cell: reverse and underline.
std::string OnBlank(const MonoLook& look) {
  if (look.blank) return "";
  std::string shown, part;
  for (char c : look.sgr + ";") {
    if (c != ';') {
      part += c;
      continue;
    }
    if (part == "4" || part == "7") shown += part + ";";
    part.clear();
  }
  return shown;
}

// Whether the monochrome looks of two neighbouring cells differ.
bool ApartInMonochrome(uint8_t glyphA, uint8_t a, uint8_t glyphB, uint8_t b) {
  const MonoLook lookA = MonochromeLook(a), lookB = MonochromeLook(b);
  if (!Blank(glyphA) && !Blank(glyphB) && !lookA.blank && !lookB.blank) {
    return lookA.sgr != lookB.sgr;
  }
  return OnBlank(lookA) != OnBlank(lookB);
}

TEST(EveryScreen, MonochromeKeepsNeighboursApart) {
  const std::vector<Snapshot> shots = EveryScreen();
  ASSERT_GT(shots.size(), 20u);
  std::map<std::pair<int, int>, std::string> clashes;  // attribute pair -> where
  std::set<std::pair<int, int>> pairs;
  for (size_t i = 0; i < shots.size(); ++i) {
    const Snapshot& s = shots[i];
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        for (const auto& [dc, dr] : {std::pair{1, 0}, std::pair{0, 1}}) {
          const int c2 = column + dc, r2 = row + dr;
          if (c2 > 80 || r2 > 25) continue;
          const uint8_t ga = s.Char(column, row), a = s.Attr(column, row);
          const uint8_t gb = s.Char(c2, r2), b = s.Attr(c2, r2);
          if (!ApartInColour(ga, a, gb, b)) continue;
          pairs.insert({std::min(a, b), std::max(a, b)});
          if (!ApartInMonochrome(ga, a, gb, b)) {
            clashes[{a, b}] = "picture " + std::to_string(i) + " at " + std::to_string(column) +
                              "," + std::to_string(row);
          }
        }
      }
    }
  }
  EXPECT_GE(pairs.size(), 10u) << "the run should meet many attribute pairs";
  for (const auto& [pair, where] : clashes) {
    ADD_FAILURE() << "attributes " << std::hex << pair.first << " and " << pair.second
                  << " look alike in monochrome (" << where << ")";
  }
}

TEST(EveryScreen, RowTwentyFourIsOnlyTheRule) {
  const std::vector<Snapshot> shots = EveryScreen();
  const std::string rule(80, char(196));
  int checked = 0;
  for (size_t i = 0; i < shots.size(); ++i) {
    const Snapshot& s = shots[i];
    if (s.Row(1, 2, 5) != "ZELO") continue;  // before the title screen
    if (s.Row(3) == std::string(80, ' ')) break;  // the end screen
    ++checked;
    EXPECT_EQ(s.Row(24), rule) << "picture " << i;
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(s.Attr(column, 24), Colour(1, 0)) << "picture " << i << " column " << column;
    }
    // The cursor, where shown, never stands on the row a short terminal leaves out.
    if (s.CursorVisible()) {
      EXPECT_NE(s.cursorRow, 24) << "picture " << i;
    }
  }
  EXPECT_GT(checked, 20);
}

// What a VT100-family terminal shows for a stream: each cell's byte and whether
// it was drawn in the DEC line-drawing set. Knows the sequences the writer sends.
struct TerminalModel {
  struct Shown {
    uint8_t byte = ' ';
    bool lineDrawing = false;
  };
  Shown cells[25][80];
  int row = 0, column = 0;
  bool lineDrawing = false;

  void Feed(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const uint8_t c = uint8_t(bytes[i]);
      if (c == 27 && i + 2 < bytes.size() && bytes[i + 1] == '(') {
        lineDrawing = bytes[i + 2] == '0';
        i += 2;
      } else if (c == 27 && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t j = i + 2;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
        const std::string params(bytes.substr(i + 2, j - i - 2));
        if (bytes[j] == 'H') {
          const size_t semi = params.find(';');
          row = params.empty() || semi == 0 ? 0 : std::stoi(params) - 1;
          column = semi == std::string::npos ? 0 : std::stoi(params.substr(semi + 1)) - 1;
        } else if (bytes[j] == 'C' || bytes[j] == 'D' || bytes[j] == 'A' || bytes[j] == 'B') {
          const int n = params.empty() ? 1 : std::stoi(params);
          if (bytes[j] == 'C' || bytes[j] == 'D') column += bytes[j] == 'C' ? n : -n;
          if (bytes[j] == 'A' || bytes[j] == 'B') row += bytes[j] == 'B' ? n : -n;
        } else if (bytes[j] == 'G') {
          column = (params.empty() ? 1 : std::stoi(params)) - 1;
        } else if (bytes[j] == 'd') {
          row = (params.empty() ? 1 : std::stoi(params)) - 1;
        }
        i = j;
      } else if (c == '\r' || c == '\b') {
        column = c == '\r' ? 0 : column - 1;
      } else {
        ASSERT_FALSE(c < 0x20 || c == 0x7F) << "control byte " << int(c);
        if (row < 25 && column < 80) cells[row][column] = {c, lineDrawing};
        ++column;
      }
    }
  }
};

TEST(EveryScreen, OutsideUtf8FramesUseTheLineDrawingSetAndLettersTheLocale) {
  const std::vector<Snapshot> shots = EveryScreen();
  const struct {
    LocaleCharset charset;
    uint8_t eAcute, uUmlaut;  // what é and Ü become
  } cases[] = {{LocaleCharset::Ascii, 'e', 'U'}, {LocaleCharset::Latin1, 0xE9, 0xDC},
               {LocaleCharset::Latin9, 0xE9, 0xDC}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.charset));
    FrameState state;
    RenderOptions options;
    options.charset = c.charset;
    TerminalModel terminal;
    std::string all;
    // The list as it stands after all the screens came and went over it: the last
    // picture before the save question.
    size_t last = shots.size();
    while (last > 0 && !shots[last - 1].Shows(28, 4, " File Areas ")) --last;
    ASSERT_GT(last, 0u);
    const Snapshot* list = &shots[last - 1];
    ASSERT_TRUE(list->Shows(10, 5, "AAA")) << "the sorted list";
    bool listChecked = false;
    for (const Snapshot& s : shots) {
      const std::string bytes = RenderFrame(s.View(), state, options);
      all += bytes;
      terminal.Feed(bytes);
      if (&s != list) continue;
      listChecked = true;
      // Every ASCII cell arrived as itself; the frames, rules and the shade in the
      // line-drawing set; the letters as the locale has them.
      for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
          const uint8_t code = s.Char(column, row);
          if (code < 0x20 || code > 0x7E) continue;
          EXPECT_EQ(terminal.cells[row - 1][column - 1].byte, code) << column << "," << row;
          EXPECT_FALSE(terminal.cells[row - 1][column - 1].lineDrawing) << column << "," << row;
        }
      }
      const struct {
        int column, row;
        char dec;
      } lines[] = {{3, 4, 'l'}, {4, 4, 'q'}, {41, 4, 'k'}, {3, 5, 'x'}, {41, 21, 'x'},
                   {3, 22, 'm'}, {41, 22, 'j'}, {1, 2, 'q'}, {80, 24, 'q'}, {1, 3, 'a'},
                   {42, 5, 'a'}};
      for (const auto& l : lines) {
        const TerminalModel::Shown& shown = terminal.cells[l.row - 1][l.column - 1];
        EXPECT_TRUE(shown.lineDrawing && shown.byte == l.dec)
            << l.column << "," << l.row << ": " << int(shown.byte);
      }
      EXPECT_EQ(terminal.cells[4][16].byte, c.eAcute);
      EXPECT_EQ(terminal.cells[4][18].byte, c.uUmlaut);
    }
    EXPECT_TRUE(listChecked);
    for (size_t i = 0; i < all.size(); ++i) {
      const uint8_t b = uint8_t(all[i]);
      ASSERT_FALSE(b >= 0x80 && b < 0xA0) << "C1 byte " << int(b) << " at " << i;
      if (c.charset == LocaleCharset::Ascii) {
        ASSERT_LT(b, 0x80) << "at " << i;
      }
    }
  }
}

}  // namespace
