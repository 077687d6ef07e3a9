// The main screen and the area list, on the real main sequence.
#include <gtest/gtest.h>

#include "app/main_screen.h"
#include "platform/console.h"
#include "screen/text.h"
#include "screen/windows.h"
#include "tests/support/app_console.h"

namespace {

// 200 areas: most named "Area n", a few empty, area 3 with a full 30-character name.
std::vector<AreaRecord> ListFixture() {
  std::vector<AreaRecord> records = NumberedAreas(200);
  // Name[0] holds the length of the name, so zeroing it makes the area empty while the characters
  // behind it stay.
  for (int empty : {2, 9, 95, 190}) records[empty - 1].Name[0] = 0;
  SetAreaName(records[2], ShortString("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"));
  return records;
}

// Builds the 37 cells of one list row, columns 4 to 40: a blank, the number padded to 4, a blank,
// the name padded to 30, a blank. Area 2 of the fixture gives " 2    <empty>" and then spaces.
std::string PageLine(const std::vector<AreaRecord>& records, int area) {
  std::string name(AreaName(records[area - 1]).View());
  if (name.empty()) name = "<empty>";
  std::string number = std::to_string(area);
  number.resize(4, ' ');
  name.resize(30, ' ');
  return " " + number + " " + name + " ";
}

// The whole screen while the list shows the page from top with the bar on line.
Canvas ListPicture(const Snapshot& actual, const std::vector<AreaRecord>& records, int top,
                   int line, bool hint) {
  // The picture is painted from back to front, and later calls overwrite earlier ones, so their
  // order matters: background, frame, shadow, then the texts that sit on the frame's border.
  Canvas c;
  c.Fill(1, 1, 80, 25, ' ', Colour(7, 0));
  c.Put(2, 1, "ZELO v1.0 - Edit Raccess File Areas" + std::string(11, ' '), Colour(15, 0));
  // These title row cells are taken from the snapshot under test, so whatever the program shows
  // there compares equal. Column 80 keeps the blank of the first fill.
  for (int column = 48; column <= 79; ++column) c.CopyCell(actual, column, 1);
  c.Fill(1, 2, 80, 2, 205, Colour(1, 0));
  c.Fill(1, 3, 80, 23, 177, Colour(7, 0));
  c.Fill(1, 24, 80, 24, 196, Colour(1, 0));
  if (hint) c.Put(1, 25, "Press F1 for help", Colour(7, 0));
  c.ListFrame(3, 4, 41, 22, Colour(11, 0));
  // The shadow of the frame: two columns to its right and one row below it, starting one row down
  // and two columns in.
  c.Fill(42, 5, 43, 22, 177, Colour(8, 0));
  c.Fill(5, 23, 43, 23, 177, Colour(8, 0));
  c.Put(28, 4, " File Areas ", Colour(14, 1));
  // Position 1 is the up mark and position 2 the down mark. The page from 1 has nothing above it;
  // the page from 184 ends with area 200 (184 + 17 - 1), so nothing follows it.
  std::string marks = "  \x19 for more ";
  if (top > 1) marks[1] = '\x18';
  if (top == 184) marks[2] = ' ';
  c.Put(27, 22, marks, Colour(11, 0));
  for (int l = 1; l <= 17; ++l) {
    c.Put(4, l + 4, PageLine(records, top + l - 1), l == line ? Colour(1, 7) : Colour(3, 0));
  }
  return c;
}

TEST(AreaList, FirstMiddleAndLastPageCellForCell) {
  const std::vector<AreaRecord> records = ListFixture();
  RaFixture ra(records);
  AppConsole console;
  // First page as opened; Up wraps to line 17; Home, End and five PgDn show the page
  // from 86; End End the last page.
  console.Keys({bios::Up, bios::Home, bios::End});
  // The End before this put the bar on the bottom line, where each PgDn turns a page of 17 areas:
  // 1 + 5 * 17 = 86. From a higher line the first PgDn would just move the bar down.
  for (int i = 0; i < 5; ++i) console.Key(bios::PgDn);
  console.Keys({bios::Home, bios::End, bios::End, bios::Esc});
  RunProgram(console);

  const Snapshot& opened = console.First(28, 4, " File Areas ");
  EXPECT_EQ(Differences(opened, ListPicture(opened, records, 1, 1, true).picture), "");
  EXPECT_FALSE(opened.CursorVisible());

  // Up from area 1 put the bar on line 17: the hint went with the first key.
  bool seen = false;
  for (const Snapshot& s : console.shots()) {
    if (s.Attr(4, 21) == Colour(1, 7) && s.Shows(28, 4, " File Areas ")) {
      EXPECT_EQ(Differences(s, ListPicture(s, records, 1, 17, false).picture), "");
      seen = true;
      break;
    }
  }
  // Without this the test would pass when no shot matched and nothing was compared.
  EXPECT_TRUE(seen);

  const Snapshot& middle = console.First(4, 5, PageLine(records, 86));
  EXPECT_EQ(Differences(middle, ListPicture(middle, records, 86, 17, false).picture), "");

  const Snapshot& last = console.LastList();
  EXPECT_EQ(Differences(last, ListPicture(last, records, 184, 17, false).picture), "");
  EXPECT_EQ(TopArea + SelectedLine - 1, 200);
}

struct BarCase {
  const char* what;
  std::vector<KeyStroke> keys;
  int top, line;
};

std::vector<KeyStroke> Repeat(KeyStroke key, int n, std::vector<KeyStroke> then = {}) {
  std::vector<KeyStroke> keys(n, key);
  keys.insert(keys.end(), then.begin(), then.end());
  return keys;
}

std::vector<KeyStroke> Join(std::vector<KeyStroke> a, const std::vector<KeyStroke>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Bottom line with TopArea 183: End, ten PgDn (171), twelve Down.
const std::vector<KeyStroke> kTo183 = Join({bios::End}, Repeat(bios::PgDn, 10, Repeat(bios::Down, 12)));

TEST(AreaList, BarAndPageMoves) {
  const std::vector<BarCase> cases = {
      {"Up on area 1 wraps on the first page", {bios::Up}, 1, 17},
      {"Ctrl-E moves up like Up", {bios::Down, bios::Ctrl('E')}, 1, 1},
      {"Ctrl-X moves down like Down", {bios::Ctrl('X'), bios::Ctrl('X')}, 1, 3},
      {"Down past the bottom line scrolls", Repeat(bios::Down, 17), 2, 17},
      {"Up past the top line scrolls back", Repeat(bios::Down, 17, {bios::Home, bios::Up}), 1, 1},
      {"Down on the bottom line at 183 scrolls to 184", Join(kTo183, {bios::Down}), 184, 17},
      {"one more Down jumps to the top line", Join(kTo183, {bios::Down, bios::Down}), 184, 1},
      {"Down on area 200 goes to area 184", {bios::End, bios::End, bios::Down}, 184, 1},
      {"End twice selects area 200", {bios::Down, bios::End, bios::End}, 184, 17},
      {"End once goes to the bottom line", {bios::End}, 1, 17},
      {"Home twice selects area 1", Join(kTo183, {bios::Home, bios::Home}), 1, 1},
      {"PgDn on the bottom line at 180 shows 184",
       Join({bios::End}, Repeat(bios::PgDn, 10, Repeat(bios::Down, 9, {bios::PgDn}))), 184, 17},
      {"PgDn once goes to the bottom line", {bios::PgDn}, 1, 17},
      {"PgUp at TopArea 10 shows area 1", Repeat(bios::Down, 25, {bios::Home, bios::PgUp}), 1, 1},
      {"PgUp at TopArea 40 shows area 23",
       Join({bios::End, bios::PgDn, bios::PgDn}, Repeat(bios::Down, 5, {bios::Home, bios::PgUp})),
       23, 1},
      {"PgUp once goes to the top line", {bios::End, bios::PgDn, bios::PgUp}, 18, 1},
      {"keys without a meaning change nothing", {bios::Down, bios::F3, {'x', 0}}, 1, 2},
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(c.what);
    RaFixture ra(NumberedAreas(200));
    AppConsole console;
    for (const KeyStroke& k : c.keys) console.Key(k);
    console.Key(bios::Esc);
    RunProgram(console);
    EXPECT_EQ(TopArea, c.top);
    EXPECT_EQ(SelectedLine, c.line);
    const Snapshot& last = console.LastList();
    // The variables alone could be right with a stale screen, so the bar's colour and the number
    // beside it are checked as well.
    EXPECT_EQ(last.Attr(4, c.line + 4), Colour(1, 7));
    EXPECT_EQ(last.Row(c.line + 4, 5, 8), PadRight(IntToText(c.top + c.line - 1), 4).Str());
  }
}

TEST(AreaList, MoreMarksFollowThePage) {
  RaFixture ra(NumberedAreas(200));
  AppConsole console;
  console.Keys({bios::End, bios::Down, bios::End, bios::End, bios::Up, bios::Up});
  for (int i = 0; i < 17; ++i) console.Key(bios::Up);  // back to TopArea 167
  console.Key(bios::Esc);
  RunProgram(console);
  // The number of the top line identifies the page; its padding keeps "2   " from matching 20 or
  // 200.
  EXPECT_EQ(console.First(5, 5, "2   ").Row(22, 27, 39), " \x18\x19 for more ");
  EXPECT_EQ(console.First(5, 5, "184 ").Row(22, 27, 39), " \x18  for more ");
  EXPECT_EQ(console.LastList().Row(22, 27, 39), " \x18\x19 for more ");
}

TEST(AreaList, FirstKeyRemovesTheHintOnlyWithoutAMouse) {
  {
    RaFixture ra(NumberedAreas(3));
    AppConsole console;
    console.Keys({bios::Down, bios::Esc});
    RunProgram(console);
    EXPECT_EQ(SelectedLine, 2) << "the key that removes the hint is carried out";
    EXPECT_EQ(console.LastList().Row(25), std::string(80, ' '));
  }
  {
    RaFixture ra(NumberedAreas(3));
    AppConsole console(/*mouse=*/true);
    // Input comes while the program polls: a mouse driver looks at the pointer first.
    console.Wait(10).Key(bios::Down).Wait(10).Key(bios::Down).Wait(10).Key(bios::Esc);
    RunProgram(console);
    // Both Downs count although the hint stays: with a mouse no key is spent on removing it.
    EXPECT_EQ(SelectedLine, 3);
    EXPECT_EQ(console.LastList().Row(25, 1, 17), "Press F1 for help");
  }
}

TEST(AreaList, MouseMovesStepTheBar) {
  RaFixture ra(NumberedAreas(200));
  AppConsole console(/*mouse=*/true);
  // A row of pointer travel is one step of the bar, whether it comes a row at a
  // time or in one jump (this moved the bar 3 lines for 6 rows); sideways moves do
  // nothing on the list. Down 3 + 2 + 6, up 3, down 1: 9 lines.
  console.Wait(10).MoveBy(0, 3).Wait(10).MoveBy(0, 2).Wait(10).MoveBy(0, 6);
  console.Wait(10).MoveBy(0, -3).Wait(10).MoveBy(5, 0).Wait(10).MoveBy(0, 1);
  console.Wait(10).Key(bios::Esc);
  RunProgram(console);
  EXPECT_EQ(SelectedLine, 10);
  EXPECT_EQ(TopArea, 1);
}

TEST(AreaList, EndOfTheProgramLeavesTitleAndBlankRows) {
  RaFixture ra(NumberedAreas(5));
  AppConsole console;
  // F10 leaves from the list, and as nothing was edited no save question comes in between.
  console.Keys({bios::Down, bios::F10});
  RunProgram(console);
  const Snapshot& list = console.LastList();
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(CharAt(column, 1), list.Char(column, 1));
    EXPECT_EQ(AttrAt(column, 1), list.Attr(column, 1));
    EXPECT_EQ(CharAt(column, 2), 205);
    EXPECT_EQ(AttrAt(column, 2), Colour(1, 0));
    for (int row = 3; row <= 25; ++row) {
      // ASSERT ends the test at the first wrong cell; EXPECT could report all 1840 cells of these
      // rows.
      ASSERT_EQ(CharAt(column, row), ' ') << column << "," << row;
      ASSERT_EQ(AttrAt(column, row), Colour(7, 0)) << column << "," << row;
    }
  }
  uint8_t column, row, start, end;
  ReadCursor(column, row, start, end);
  EXPECT_LE(start, end) << "cursor visible";
  EXPECT_EQ(row, 8) << "seven line ends below the cursor left at the top";
  EXPECT_EQ(column, 1);
  // The colour for text written after the program must be back to grey on black, like the blanked
  // rows.
  EXPECT_EQ(TextAttribute(), 7);
}

}  // namespace
