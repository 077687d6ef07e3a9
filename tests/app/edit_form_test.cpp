// The area edit form and the flags editor, on the real main sequence.
#include <gtest/gtest.h>

#include <functional>

#include "app/edit_form.h"
#include "tests/support/app_console.h"

namespace {

using Records = std::vector<AreaRecord>;

const KeyStroke kY{'Y', 0};

// Blanks fill the field to its width, as the form must overwrite a longer old value. Longer text
// is cut.
std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// The lowest bit comes first: a value of 4 gives two dashes, a mark and five dashes.
std::string Marks(uint8_t flags) {
  std::string marks;
  for (int bit = 0; bit < 8; ++bit) marks += (flags >> bit) & 1 ? '\xFE' : '-';
  return marks;
}

struct Label {
  const char* text;
  int column, row;
};
// In field order, field f being kLabels[f - 1]: 1 to 5 are the general fields, 6 to 10 download,
// 11 to 15 list and 16 to 20 upload. The tests of the moves rely on this order.
const Label kLabels[20] = {
    {" Name            ", 11, 8}, {" Path            ", 11, 9}, {" New files       ", 11, 11},
    {" Upload dupes    ", 11, 12}, {" Long desc       ", 11, 13}, {" DL security ", 11, 15},
    {" A flag ", 11, 16}, {" B flag ", 11, 17}, {" C flag ", 11, 18}, {" D flag ", 11, 19},
    {" List security ", 32, 15}, {" A flag ", 32, 16}, {" B flag ", 32, 17}, {" C flag ", 32, 18},
    {" D flag ", 32, 19}, {" UL security ", 55, 15}, {" A flag ", 55, 16}, {" B flag ", 55, 17},
    {" C flag ", 55, 18}, {" D flag ", 55, 19},
};

// The form for area over the list picture under it, with field current.
Canvas FormPicture(const Snapshot& under, int area, const AreaRecord& r, int current) {
  // Builds the expected screen in the order of the layers: the list, the frame and its shadow,
  // then title, labels and values.
  Canvas c;
  c.picture = under;
  c.ListFrame(10, 6, 74, 21, Colour(11, 0));
  c.Fill(75, 7, 76, 22, 177, Colour(8, 0));
  for (int column = 12; column <= 74; ++column) {
    // The shadow below the form keeps the list's characters and just darkens them, unlike the
    // columns on the right, which are filled with a shade character.
    c.Put(column, 22, std::string(1, char(under.Char(column, 22))), Colour(8, 0));
  }
  c.Put(58, 6, " File area     ", Colour(14, 1));
  // Written over the blanks at the end of the title: " File area " takes columns 58 to 68, so the
  // number starts at 69.
  c.Put(69, 6, std::to_string(area), Colour(14, 1));
  for (int f = 1; f <= 20; ++f) {
    const Label& l = kLabels[f - 1];
    c.Put(l.column, l.row, l.text, f == current ? Colour(1, 7) : Colour(7, 0));
  }
  c.Put(30, 8, Padded(std::string(AreaName(r).View()), 30), Colour(3, 0));
  c.Put(30, 9, Padded(std::string(AreaPath(r).View()), 40), Colour(3, 0));
  for (int bit = 0; bit < 3; ++bit) {
    // Attrib bits 0, 1 and 2 belong to rows 11, 12 and 13. "No " has a blank at the end so that it
    // covers a "Yes".
    c.Put(30, 11 + bit, (r.Attrib >> bit) & 1 ? "Yes" : "No ", Colour(3, 0));
  }
  const struct {
    uint16_t level;
    const uint8_t* flags;
    int levelColumn, flagColumn;
  } grid[3] = {{r.DownloadSecurity, r.DownloadFlags, 25, 20},
               {r.ListSecurity, r.ListFlags, 48, 41},
               {r.UploadSecurity, r.UploadFlags, 69, 64}};
  for (const auto& g : grid) {
    c.Put(g.levelColumn, 15, Padded(std::to_string(g.level), 5), Colour(3, 0));
    // Each group has four flag bytes, A to D, in rows 16 to 19 below its level.
    for (int set = 0; set < 4; ++set) c.Put(g.flagColumn, 16 + set, Marks(g.flags[set]), Colour(3, 0));
  }
  // The left half of the bottom row is blank while the form is open.
  c.Fill(1, 25, 40, 25, ' ', Colour(7, 0));
  return c;
}

// A snapshot and the one presented just before it.
const Snapshot& Before(const AppConsole& console, const Snapshot& s) {
  return console.shots()[size_t(&s - console.shots().data()) - 1];
}

Records FormFixture() {
  Records r = NumberedAreas(8);
  r[6] = MakeArea("New uploads", "C:\\FILES\\NEW\\", 10, 65535, 0);
  // The value is 0xAC: of the three bits the form shows just bit 2 is set, so the rows read No,
  // No, Yes.
  r[6].Attrib = 0xA8 | 0x04;  // long descriptions only, and bits no one may touch
  r[6].DownloadFlags[0] = 0;
  // A zero length byte alone makes the area empty. The form must still show the path, levels and
  // flags that remain.
  r[7].Name[0] = 0;  // area 8: empty, its other bytes still there
  return r;
}

TEST(EditForm, NamedAndEmptyAreaCellForCell) {
  for (int area : {7, 8}) {
    SCOPED_TRACE("area " + std::to_string(area));
    const Records records = FormFixture();
    RaFixture ra(records);
    AppConsole console;
    // The list starts on area 1, so area 7 takes six steps down.
    for (int i = 1; i < area; ++i) console.Key(bios::Down);
    console.Keys({bios::Enter, bios::Esc, bios::Esc});
    RunProgram(console);
    const Snapshot& form = console.First(58, 6, " File area ");
    const Snapshot& list = Before(console, form);
    EXPECT_EQ(Differences(form, FormPicture(list, area, records[size_t(area - 1)], 1).picture), "");
    EXPECT_FALSE(form.CursorVisible());
    // Every cell of the list comes back, those under the shadow included.
    const Snapshot& after = console.shots()[size_t(&form - console.shots().data()) + 1];
    // The shot after the form is the list again; comparing it in full also covers what lay under
    // the frame and the shadow.
    EXPECT_EQ(Differences(after, list), "");
  }
}

TEST(EditForm, FieldMovesAndWraps) {
  const KeyStroke up = bios::Up, down = bios::Down, left = bios::Left, right = bios::Right;
  struct Case {
    const char* what;
    std::vector<KeyStroke> keys;
    int field;
  };
  // Up and Down step through 1 to 20 and wrap. Right adds 5 from field 6 on, but goes from 1 to 6
  // and from 2 to 7: Down, Right, Right, Right gives 2, 7, 12, 17. From the last group Right
  // returns to 1, and Left from the first group goes to 20.
  std::vector<Case> cases = {
      {"Up on 1 goes to 20", {up}, 20},
      {"Down on 20 goes to 1", {up, down}, 1},
      {"Right from Name goes to DL security", {right}, 6},
      {"Right from Path: download, list, upload A flags", {down, right, right, right}, 17},
      {"Right on 16..20 goes to 1", {up, up, right}, 1},
      {"Right on 16 goes to 1", {right, right, right, right}, 1},
      {"Left on 1..5 goes to 20", {down, down, down, down, left}, 20},
      {"Left from 12 goes to 7", {right, right, down, left}, 7},
      {"End and Home", {bios::End, down, bios::Home}, 1},
      {"PgDn goes to 20, PgUp to 1", {bios::PgDn, up, bios::PgUp, down, down}, 3},
      {"other keys change nothing", {down, {'x', 0}, bios::F1, bios::Ins}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RaFixture ra(FormFixture());
    AppConsole console;
    console.Key(bios::Enter);
    for (const KeyStroke& k : c.keys) console.Key(k);
    console.Keys({bios::Esc, bios::Esc});
    RunProgram(console);
    // The field number outlives the form, so it can still be read after the program has ended.
    EXPECT_EQ(FormField, c.field);
    const Snapshot& form = console.Last(58, 6, " File area ");
    const Label& l = kLabels[c.field - 1];
    // The highlight is checked as well as the number, since a move must repaint the label it
    // arrives at.
    EXPECT_EQ(form.Row(l.row, l.column, l.column + int(std::string(l.text).size()) - 1), l.text);
    EXPECT_EQ(form.Attr(l.column, l.row), Colour(1, 7));
  }
  // The mouse moves the same way; each opening starts on field 1 again.
  RaFixture ra(FormFixture());
  AppConsole console(/*mouse=*/true);
  console.Wait(10).Key(bios::Enter);
  // The waits keep the movements apart, so that each one counts as a single step.
  console.Wait(10).MoveBy(0, 1).Wait(10).MoveBy(1, 0).Wait(10).MoveBy(1, 0);
  console.Wait(10).MoveBy(-1, 0).Wait(10).MoveBy(0, -1).Wait(10).Key(bios::Esc);
  // Opens and closes the form once more before leaving; FormField must then be 1, although the
  // first visit ended on 6.
  console.Wait(10).Key(bios::Enter).Wait(10).Key(bios::Esc).Wait(10).Key(bios::Esc);
  RunProgram(console);
  EXPECT_EQ(FormField, 1);
  int fieldBeforeClose = 0;
  // Goes through the shots in order and remembers the last highlighted field. It stops at 6
  // because the second opening shows field 1 again; if 6 never appears, the check below fails.
  for (const Snapshot& s : console.shots()) {
    for (int f = 1; f <= 20; ++f) {
      if (s.Shows(58, 6, " File area ") && s.Attr(kLabels[f - 1].column, kLabels[f - 1].row) == Colour(1, 7)) {
        fieldBeforeClose = f;
      }
    }
    if (fieldBeforeClose == 6) break;
  }
  EXPECT_EQ(fieldBeforeClose, 6) << "down, right, right, left, up: 2, 7, 12, 7, 6";
}

// One edit of area 1: how to reach the field, what to type there and what the saved record must
// then hold.
struct StoreCase {
  const char* what;
  std::vector<KeyStroke> keys;  // after the form opened on area 1
  std::string typed;            // typed after Ctrl-Y, then Enter; "\x1b" for Esc instead
  std::function<void(AreaRecord&)> change;  // null: nothing may change or be asked
};

TEST(EditForm, FieldStores) {
  // 3 + 37 = 40 characters, the full length of a path, so there is no room for the added
  // backslash.
  const std::string path40 = "c:\\" + std::string(37, 'q');
  // Levels keep their low 16 bits: 70000 - 65536 = 4464 and 99999 - 65536 = 34463. In the last
  // case sixteen Ups lead from field 1 by way of 20 to field 5, and two Enters turn the bit over
  // and back. Its change function is empty but not null, because the save question must come even
  // though the record is the same.
  const std::vector<StoreCase> cases = {
      {"name", {}, "New name",
       [](AreaRecord& r) { SetAreaName(r, ShortString("New name")); }},
      {"path gets upper case and a backslash", {bios::Down}, "c:\\files",
       [](AreaRecord& r) { SetAreaPath(r, ShortString("C:\\FILES\\")); }},
      {"path with a backslash gets none more", {bios::Down}, "d:\\dl\\",
       [](AreaRecord& r) { SetAreaPath(r, ShortString("D:\\DL\\")); }},
      {"empty path stays empty", {bios::Down}, "",
       [](AreaRecord& r) { SetAreaPath(r, ShortString("")); }},
      {"40 characters leave no room for the backslash", {bios::Down}, path40,
       [&](AreaRecord& r) {
         SetAreaPath(r, ShortString("C:\\" + std::string(37, 'Q')));
       }},
      {"DL security 70000 keeps the low 16 bits", {bios::Right}, "70000",
       [](AreaRecord& r) { r.DownloadSecurity = 4464; }},
      {"List security 99999", {bios::Right, bios::Right}, "99999",
       [](AreaRecord& r) { r.ListSecurity = 34463; }},
      {"UL security 65535", {bios::Right, bios::Right, bios::Right}, "65535",
       [](AreaRecord& r) { r.UploadSecurity = 65535; }},
      {"an empty level is 0", {bios::Right}, "", [](AreaRecord& r) { r.DownloadSecurity = 0; }},
      {"Esc in the name", {}, "\x1b", nullptr},
      {"Esc in the path", {bios::Down}, "\x1b", nullptr},
      {"Esc in a level", {bios::Right, bios::Right}, "\x1b", nullptr},
      {"New files toggles bit 0", {bios::Down, bios::Down, bios::Enter}, "",
       [](AreaRecord& r) { r.Attrib ^= 0x01; }},
      {"Upload dupes toggles bit 1", {bios::Down, bios::Down, bios::Down, bios::Enter}, "",
       [](AreaRecord& r) { r.Attrib ^= 0x02; }},
      {"Long desc twice is back but changed", {bios::Up, bios::Up, bios::Up, bios::Up,
        bios::Up, bios::Up, bios::Up, bios::Up, bios::Up, bios::Up, bios::Up, bios::Up,
        bios::Up, bios::Up, bios::Up, bios::Up, bios::Enter, bios::Enter}, "",
       [](AreaRecord&) {}},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Records records = FormFixture();
    RaFixture ra(records);
    AppConsole console;
    console.Key(bios::Enter);
    for (const KeyStroke& k : c.keys) console.Key(k);
    // A toggle case ends with its own Enter, and that Enter already does the change; there is no
    // input line to type into.
    const bool toggles = !c.keys.empty() && c.keys.back() == bios::Enter;
    if (!toggles) {
      console.Key(bios::Enter);
      if (c.typed == "\x1b") {
        // The Z makes the input differ from the stored value, so Esc has something to throw away.
        console.Keys({{'Z', 0}, bios::Esc});
      } else {
        // Ctrl-Y first empties the input, so the text replaces the old value instead of being
        // added to it.
        console.Key(bios::Ctrl('Y')).Text(c.typed).Key(bios::Enter);
      }
    }
    console.Keys({bios::Esc, bios::Esc});
    // The save question comes just for a changed table; without a change, this key would be left
    // in the script.
    if (c.change) console.Key(kY);
    RunProgram(console);
    if (!c.change) {
      EXPECT_EQ(RecordDifferences(ra.Saved(), RecordsToBytes(records)), "");
      EXPECT_EQ(ChangedFlag, 0);
      continue;
    }
    // A save writes the table of 200 areas, so the few fixture records have to be extended before
    // the comparison.
    Records want = Table200(records);
    c.change(want[0]);
    EXPECT_EQ(RecordDifferences(ra.Saved(), RecordsToBytes(want)), "");
    // The form shows the stored values once the input is done.
    const Snapshot& form = console.Last(58, 6, " File area ");
    // The list under the form is taken from before its first showing. The comparison is limited to
    // rows 6 to 21, which hold the form itself.
    EXPECT_EQ(Differences(form, FormPicture(Before(console, console.First(58, 6, " File area ")), 1,
                                            want[0], FormField).picture, 1, 6, 80, 21), "");
  }
}

TEST(EditForm, EnterWithoutTypingStoresTheSameAndAsks) {
  Records records = FormFixture();
  // Lower case and without a final backslash, so that accepting the input unchanged still has a
  // visible effect.
  SetAreaPath(records[0], ShortString("c:\\x"));
  RaFixture ra(records);
  AppConsole console;
  // After the form opens, two Enters begin and accept the name, and two more do the same for the
  // path one field down.
  console.Keys({bios::Enter, bios::Enter, bios::Enter, bios::Down, bios::Enter, bios::Enter,
                bios::Esc, bios::Esc, kY});
  RunProgram(console);
  Records want = Table200(records);
  // The path is put into its stored form even when nothing was typed, while the name stays as it
  // was.
  SetAreaPath(want[0], ShortString("C:\\X\\"));
  EXPECT_EQ(RecordDifferences(ra.Saved(), RecordsToBytes(want)), "");
}

// The flags editor over the form of area 7, whose download A set is 0.
TEST(FlagsEditor, PictureTogglesAndClosing) {
  const Records records = FormFixture();
  RaFixture ra(records);
  AppConsole console;
  for (int i = 1; i < 7; ++i) console.Key(bios::Down);
  // Field 7, the download A set: line 3 on, off, on again.
  console.Keys({bios::Enter, bios::Right, bios::Down, bios::Enter});
  console.Keys({bios::Down, bios::Down, bios::Enter, bios::Enter, bios::Enter, bios::F10});
  // The three Escs close the editor, the form and the list in turn, and Y answers the save
  // question.
  console.Keys({bios::Esc, bios::Esc, bios::Esc, kY});
  RunProgram(console);

  const Snapshot& open = console.First(65, 4, " Flags ");
  const Snapshot& form = Before(console, open);
  Canvas want;
  want.picture = form;
  want.SingleFrame(63, 4, 73, 15, Colour(11, 0));
  // Row 5 lies above the form, whose frame starts in row 6, so both shadow columns show the shade
  // character here. From row 6 down, column 74 crosses the form's right border, and that character
  // is kept and darkened.
  want.Put(74, 5, "\xB1\xB1", Colour(8, 0));
  for (int row = 6; row <= 16; ++row) {
    want.Put(74, row, std::string(1, char(form.Char(74, row))), Colour(8, 0));
    want.Put(75, row, "\xB1", Colour(8, 0));
  }
  for (int column = 65; column <= 73; ++column) {
    want.Put(column, 16, std::string(1, char(form.Char(column, 16))), Colour(8, 0));
  }
  want.Put(65, 4, " Flags ", Colour(14, 1));
  for (int k = 1; k <= 8; ++k) {
    // Line k stands in row 5 + k. The first is highlighted on opening, and every mark is a dash
    // because the byte starts as 0.
    want.Put(64, 5 + k, " #" + std::to_string(k) + " : ", k == 1 ? Colour(1, 7) : Colour(7, 0));
    want.Put(71, 5 + k, "-", Colour(3, 0));
  }
  EXPECT_EQ(Differences(open, want.picture), "");

  // Line 3 on: 4 in the byte, the mark at 71,8; off again; on again.
  const Snapshot& on = console.First(71, 8, "\xFE");
  EXPECT_EQ(on.Attr(64, 8), Colour(1, 7));
  // The label fills columns 64 to 69 and column 70 is blank, which puts the mark at 71.
  EXPECT_EQ(on.Row(8, 64, 71), " #3 :  \xFE");
  EXPECT_TRUE(console.EverShows(71, 8, "-"));

  // After Esc: the form as before apart from the marks of that set; F10 did not close.
  const Snapshot& closed = console.First(20, 16, "--\xFE-----");
  EXPECT_FALSE(closed.Shows(65, 4, " Flags "));
  AreaRecord edited = records[6];
  edited.DownloadFlags[0] = 4;
  // The list from before the form opened, since FormPicture draws the form over it again.
  const Snapshot& formBefore = Before(console, console.First(58, 6, " File area "));
  Canvas after = FormPicture(formBefore, 7, edited, 7);
  // A cleared cell's colour only shows in its background: the repaint of the shadow
  // gives blank cells inside the form the colour of the flag marks.
  for (int column = 72; column <= 73; ++column) {
    // Makes sure that the cells copied from the result differ in colour at most. The marks of the
    // upload A set end in column 71 and the border is in 74, so just these two blanks are excused.
    EXPECT_EQ(closed.Char(column, 16), ' ');
    after.CopyCell(closed, column, 16);
  }
  EXPECT_EQ(Differences(closed, after.picture), "");

  Records saved = Table200(records);
  saved[6].DownloadFlags[0] = 4;
  EXPECT_EQ(RecordDifferences(ra.Saved(), RecordsToBytes(saved)), "");
}

TEST(FlagsEditor, LinesWrapAndTheRightButtonLeaves) {
  const Records records = FormFixture();
  RaFixture ra(records);
  AppConsole console(/*mouse=*/true);
  console.Wait(10).Key(bios::End);  // area 17 of the list: empty, zero flags
  console.Wait(10).Key(bios::Enter).Wait(10).Key(bios::End);  // field 20: upload D set
  // Up on the first line wraps to #8, and the Down after it wraps back to #1.
  console.Wait(10).Key(bios::Enter).Wait(10).Key(bios::Up).Wait(10).Key(bios::Enter);  // #8
  console.Wait(10).Key(bios::Down).Wait(10).Key(bios::Enter);                         // #1
  console.Wait(10).Key(bios::End).Wait(10).Key(bios::Up).Wait(10).Key(bios::Enter);   // #7
  console.Wait(10).Key(bios::Home).Wait(10).MoveBy(0, 1).Wait(10).Key(bios::Enter);   // #2
  // The right button closes just the editor; the form and the list still need an Esc each.
  console.Wait(10).Click(1);
  console.Wait(10).Key(bios::Esc).Wait(10).Key(bios::Esc).Wait(10).Key(kY);
  RunProgram(console);
  Records saved = Table200(records);
  saved[16].UploadFlags[3] = 0x80 | 0x01 | 0x40 | 0x02;
  EXPECT_EQ(RecordDifferences(ra.Saved(), RecordsToBytes(saved)), "");
}

std::vector<InputEvent> Pasted(std::string_view text) {
  std::vector<InputEvent> events;
  // The cast keeps characters from 0x80 up, such as \xa0, from becoming negative where char is
  // signed.
  for (char c : text) events.push_back(InputEvent::Pasted(uint8_t(c)));
  return events;
}

// A paste fills a field up to its length, whatever room the keyboard buffer has;
// on the list its characters would be commands (160 is Alt-D: it sorted), so there
// it is thrown away with one beep.
TEST(EditForm, APasteFillsTheFieldAndIsNoCommandOnTheList) {
  const Records records = FormFixture();
  RaFixture ra(records);
  AppConsole console;
  // Arrives while the list is shown, before the Enter that opens the form.
  console.Together(Pasted("\xa0\xa0zz"));
  // The first Enter opens the form on area 1, the second the name's input, and Ctrl-Y empties it
  // for the paste.
  console.Key(bios::Enter).Key(bios::Enter).Key(bios::Ctrl('Y'));
  const std::string pasted = "Pasted name, longer than thirty characters";
  console.Together(Pasted(pasted)).Key(bios::Enter);
  console.Keys({bios::Esc, bios::Esc, kY});
  RunProgram(console);
  Records want = Table200(records);
  // The pasted text has 42 characters; the name holds 30, and the rest is dropped without spilling
  // into later input.
  SetAreaName(want[0], ShortString(pasted.substr(0, 30)));
  EXPECT_EQ(RecordDifferences(ra.Saved(), RecordsToBytes(want)), "") << "not sorted either";
  EXPECT_EQ(console.bells(), 2) << "one for the paste on the list, one for the save question";
}

}  // namespace
