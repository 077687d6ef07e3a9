// The help page, slid in over the list and back.
#include <gtest/gtest.h>

#include "app/main_screen.h"
#include "tests/support/app_console.h"

namespace {

const char* const kPage[17] = {
    "^X  /  \x19      moves down               \xB3  ALT-A  Sort areas ascending",
    "^E  /  \x18      moves up                 \xB3  ALT-D  Sort areas descending",
    "^I  /  \x1B      moves area into buffer   \xB3  ALT-F  Create a grimstok.ctl file",
    "^O  /  \x1A      moves area from buffer   \xB3  ALT-R  Create frontdoor request file",
    "                                       \xB3",
    "      END     jumps to last area       \xB3",
    "      HOME    jumps to first area      \xB3",
    "      PGUP    jumps to previous page   \xB3",
    "      PGDW    jumps to next page       \xB3",
    "^G  / DEL     delete area              \xB3",
    "^Y  / INS     insert empty area        \xB3",
    "^A  /  \x11\xD9     edit area                \xB3",
    "                                       \xB3",
    "F1            this help screen         \xB3",
    "F10 / ESC     quit and optionally save \xB3",
    "                                       \xB3",
    "                                       \xB3  Mouse support is also available",
};

// Rows 3 to 23 of the help page as it stands once slid in.
Canvas HelpPicture(const Snapshot& list) {
  Canvas c;
  c.picture = list;
  // A saved screen starts blank in yellow on black.
  c.Fill(1, 3, 80, 23, ' ', Colour(14, 0));
  c.Put(35, 3, "HELP SCREEN", Colour(7, 0));
  for (int i = 0; i < 17; ++i) c.Put(2, 5 + i, kPage[i], Colour(7, 0));
  c.Put(31, 23, "Esc / F10 to return", Colour(7, 0));
  return c;
}

TEST(HelpScreen, PageAndTheListAfterwards) {
  RaFixture ra(NumberedAreas(40));
  AppConsole console(/*mouse=*/true);
  console.RecordFrames(true);
  // A highlighted line in the middle, then the help by key, and by the right button.
  // Each step waits long enough for a slide (paced in time) and for a button's code
  // (200 ms after the press) to be over, so that every picture is shown.
  const int pause = 1000;
  console.Wait(10).Key(bios::Down).Wait(10).Key(bios::Down).Wait(10).Key(bios::F1);
  // Nothing but Esc, F10 and the left button leaves.
  console.Wait(pause).Key(bios::Enter).Wait(10).Key(bios::F1).Wait(10).Click(1);
  console.Wait(pause).MoveBy(0, 3).Wait(10).MoveBy(5, 0).Wait(10).Key({'x', 0});
  console.Wait(10).Key(bios::Esc);
  console.Wait(pause).Click(1).Wait(pause).Key(bios::F10);
  console.Wait(pause).Key(bios::F1).Wait(pause).Click(0);
  console.Wait(pause).Key(bios::Esc);
  RunProgram(console);

  size_t first = 0;
  while (first < console.shots().size() && console.shots()[first].Attr(4, 7) != Colour(1, 7)) {
    ++first;
  }
  ASSERT_LT(first, console.shots().size()) << "the bar on area 3";
  const Snapshot& list = console.shots()[first];
  const Canvas page = HelpPicture(list);
  int pages = 0, listsAfter = 0;
  bool inHelp = false;
  for (size_t i = size_t(&list - console.shots().data()); i < console.shots().size(); ++i) {
    const Snapshot& s = console.shots()[i];
    if (s.Row(3) == std::string(80, ' ')) break;  // the end screen: the run is over
    // Rows 1, 2, 24 and 25 never change while the help comes and goes.
    for (int row : {1, 2, 24, 25}) ASSERT_EQ(s.Row(row), list.Row(row)) << "row " << row;
    if (Differences(s, page.picture).empty()) {
      ++pages;
      inHelp = true;
    } else if (inHelp && Differences(s, list).empty()) {
      ++listsAfter;
      inHelp = false;
    }
  }
  // Enter, F1, the right button, moves and letters left the page standing: three
  // openings (F1, right button, F1) and three returns (Esc, F10, left button).
  EXPECT_EQ(pages, 3) << Differences(console.First(35, 3, "HELP SCREEN"), page.picture);
  EXPECT_EQ(listsAfter, 3);
  EXPECT_EQ(SelectedLine, 3);
}

TEST(HelpScreen, SlidesInFromTheRightAndBackFromTheLeft) {
  RaFixture ra(NumberedAreas(40));
  AppConsole console;
  console.RecordFrames(true);
  console.Keys({bios::Down, bios::F1, bios::Esc, bios::Esc});
  RunProgram(console);
  const Snapshot& list = console.LastList();
  const Canvas page = HelpPicture(list);
  // Part way in, the page's first k columns stand at the right edge; part way back,
  // the list's last k columns stand at the left edge.
  int entering = 0, returning = 0;
  for (const auto& frame : console.frames()) {
    Snapshot s;
    s.cells = frame;
    for (int k = 2; k <= 78; ++k) {
      bool in = true, back = true;
      for (int row = 3; row <= 23 && (in || back); ++row) {
        in = in && s.Row(row, 81 - k, 80) == page.picture.Row(row, 1, k) &&
             s.Row(row, 1, 80 - k) == list.Row(row, 1, 80 - k);
        back = back && s.Row(row, 1, k) == list.Row(row, 81 - k, 80) &&
               s.Row(row, k + 1, 80) == page.picture.Row(row, k + 1, 80);
      }
      entering += in;
      returning += back;
    }
  }
  EXPECT_GE(entering, 3) << "pictures of the page on its way in";
  EXPECT_GE(returning, 3) << "pictures of the list on its way back";
}

}  // namespace
