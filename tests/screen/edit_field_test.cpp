/*
 * Plays scripted keystrokes into EditField and compares the text, exit codes, bells, drawn cells
 * and cursor with literal expectations; one further test checks the character lists behind the
 * field classes. A script is a vector of Step, mixing typed strings and single keystrokes, and a
 * Field holds the arguments of one call. Run queues the whole script on the console before it
 * calls EditField, so a script has to finish with a key that ends the input. What the call changed
 * comes back as an Outcome, which the table-driven tests compare case by case.
 */
#include <string>
#include <utility>
#include <vector>

#include "screen/edit_field.h"
#include "tests/screen/toolkit_fixture.h"

namespace {

// A script item: typed characters, or one BIOS keystroke.
struct Step {
  // The constructors are implicit so that a braced list can mix literals and keystrokes. This
  // overload is needed for literals: going through std::string to Step would take two user-defined
  // conversions, and the language allows only one.
  Step(const char* typed) : text(typed) {}  // NOLINT: scripts read as text
  Step(std::string typed) : text(std::move(typed)) {}  // NOLINT
  Step(KeyStroke k) : key(k), isKey(true) {}  // NOLINT
  std::string text;
  KeyStroke key{};
  // Selects which member counts: text when false, key when true.
  bool isKey = false;
};

std::string Times(int count, const std::string& s) {
  std::string out;
  for (int i = 0; i < count; ++i) out += s;
  return out;
}

// The parentheses pick the vector constructor that takes a count and a value; the keystroke
// converts to a Step on the way.
std::vector<Step> Repeat(int count, KeyStroke key) { return std::vector<Step>(size_t(count), key); }

// The left list is taken by value, so it can be extended and returned without touching the
// caller's.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// No character occurs twice, so a strip cut from it shows exactly how far the field has scrolled.
const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A constructor with defaults lets a case name only the leading arguments it cares about: {27, 13,
// 37, 60} is an empty any-text field in mode 2, overwriting. In the tests below mode 0 is the
// quiet one and mode 1 allows typing only.
struct Field {
  Field(uint8_t column_ = 10, uint8_t row_ = 5, uint8_t width_ = 20, uint8_t maxLength_ = 20,
        std::string text_ = "", uint8_t charClass_ = ClassAnyText, FieldMode mode_ = 2,
        bool insert_ = false)
      : column(column_), row(row_), width(width_), maxLength(maxLength_), text(std::move(text_)),
        charClass(charClass_), mode(mode_), insert(insert_) {}
  uint8_t column, row, width, maxLength;
  std::string text;
  uint8_t charClass;
  FieldMode mode;
  bool insert;
};

struct Outcome {
  std::string text;
  FieldMode mode;
  bool insert;
  // Kept apart from mode because a quiet field hands mode back as 0, whichever key ended it.
  FieldMode lastExit;
  int bells;
  std::string strip;  // the field's cells after the input
  int cursorColumn;
};

class EditFieldTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    SetTextAttribute(0);  // as the area editor keeps it
  }

  // The Field is const and its text, mode and insert flag are copied before the call, so one Field
  // can be run several times, starting from the same state each time.
  Outcome Run(const Field& f, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      if (s.isKey) {
        console.Key(s.key);
      } else {
        console.Text(s.text);
      }
    }
    ShortString text(f.text);
    FieldMode mode = f.mode;
    bool insert = f.insert;
    // The console's count runs on across calls, so only the difference belongs to this input.
    const int bellsBefore = console.bells();
    EditField(f.column, f.row, f.width, f.maxLength, text, f.charClass, mode, insert, PcColour(1));
    // An input that ended too early would leave keys behind, and the next Run in the same test
    // would read them.
    EXPECT_TRUE(console.ScriptDone()) << "keys left after the input ended";
    // The last column is inclusive: column 30 with width 30 covers cells 30 to 59.
    return {text.Str(),    mode,
            insert,        LastFieldExit(),
            console.bells() - bellsBefore,
            RowText(f.row, f.column, f.column + f.width - 1),
            VisibleCursor().column};
  }
};

}  // namespace

TEST(ClassCharacters, ExactLists) {
  const std::string caps = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string high;
  // The counter is an int because a uint8_t could never pass 255 and the loop would not end. This
  // adds 129 characters.
  for (int c = 127; c <= 255; ++c) high += char(c);
  // The size is 36 + 33 + 129 = 198, counting repeats: the closing square bracket stands twice,
  // and 9Ch is both among the punctuation and in the high range.
  const std::string anyText = caps + "!\"\x9C$%^&*()_+=-][{]#~@':;?/>.<,|\\ " + high;
  const std::string fileName = caps + "!\"\x9C$%^&*()_+=-~@/.:\\";
  struct Case {
    uint8_t charClass;
    std::string list;
  };
  // Whole strings are compared, so the order of the characters matters as well as the set. Both 0
  // and 8 give an empty list.
  const Case cases[] = {
      {0, ""},
      {1, anyText},
      {2, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {3, "0123456789"},
      {4, "0123456789+-E."},
      {5, "0123456789+-"},
      {6, "-,()0123456789"},
      {7, fileName},
      {8, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassCharacters(c.charClass).Str(), c.list) << int(c.charClass);
  EXPECT_EQ(anyText.size(), 198u);
  EXPECT_EQ(fileName.size(), 56u);
}

TEST_F(EditFieldTest, RefusedCharactersRingTheBell) {
  struct Case {
    const char* name;
    uint8_t charClass;
    std::string typed;
    std::string text;
    int bells;
  };
  // The class lists hold capitals only, yet a lower-case letter passes where its capital is listed
  // and is stored as typed. A refused character costs one bell and the input goes on: "-12E."
  // leaves "-12" with two bells.
  const Case cases[] = {
      {"digits: a refused, 7 stored", ClassDigits, "a7", "7", 1},
      {"letters: lower case passes and stays lower", ClassLetters, "aZ1", "aZ", 1},
      {"none: everything refused", ClassNone, "a1 .", "", 4},
      {"any text: no closing brace, no grave accent", ClassAnyText, "}`{\x9C\xE9 ~", "{\x9C\xE9 ~", 2},
      {"real number: e passes as E", ClassRealNumber, "1.5e+3x", "1.5e+3", 1},
      {"integer: no E, no point", ClassInteger, "-12E.", "-12", 2},
      {"digits and punctuation", ClassDigitsPunct, "(1,2)-.", "(1,2)-", 1},
      {"file name: no space, no semicolon", ClassFileName, "c:\\a b;.TXT", "c:\\ab.TXT", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field f;
    f.charClass = c.charClass;
    const Outcome o = Run(f, {c.typed, bios::Enter});
    EXPECT_EQ(o.text, c.text);
    EXPECT_EQ(o.bells, c.bells);
  }
}

// The class limits typed characters, not editing keys. In the first run Del takes the a and
// Backspace after End takes the f; in the second F3 restores "abcdef" with the cursor at the
// start, so Del takes the a again.
TEST_F(EditFieldTest, ClassNoneStillEditsAndEnds) {
  Field f;
  f.text = "abcdef";
  f.charClass = ClassNone;
  EXPECT_EQ(Run(f, {bios::Del, bios::End, bios::Backspace, bios::Enter}).text, "bcde");
  EXPECT_EQ(Run(f, {bios::Del, bios::F3, bios::Del, bios::Down}).text, "bcdef");
  const Outcome o = Run(f, {"x", bios::Esc});
  EXPECT_EQ(o.mode, FieldExitEscape);
  EXPECT_EQ(o.bells, 1);
}

// The strip and the cursor after the last key: the final drawing keeps the place
// the strip had scrolled to.
TEST_F(EditFieldTest, TheStripScrollsWithTheCursor) {
  const std::string thirty = kAlphabet.substr(0, 30);
  const std::string fortyFive = kAlphabet.substr(0, 45);
  struct Case {
    const char* name;
    Field field;
    std::vector<Step> keys;
    std::string text;
    std::string strip;
    int cursorColumn;
  };
  // For column 27 and width 37 the cells are 27 to 63. After 45 characters the cursor is at
  // position 46 in the last cell, so the strip starts at position 46 - 36 = 10, which is
  // substr(9), and ends in a space. From there 36 Lefts reach the first cell without scrolling,
  // and 38 reach position 8 with the strip starting there, substr(7, 37).
  const Case cases[] = {
      {"full field: End stands on the 30th character",
       {30, 8, 30, 30, thirty},
       {bios::End, bios::Enter},
       thirty,
       thirty,
       59},
      {"full field: Right from there scrolls one place and shows a space",
       {30, 8, 30, 30, thirty},
       {bios::End, bios::Right, bios::Right, bios::Enter},
       thirty,
       thirty.substr(1) + " ",
       59},
      {"width 37, max 60: typing 45 keeps the cursor in the last cell",
       {27, 13, 37, 60},
       {fortyFive, bios::Enter},
       fortyFive,
       fortyFive.substr(9) + " ",
       63},
      {"Home shows the start again",
       {27, 13, 37, 60},
       {fortyFive, bios::Home, bios::Enter},
       fortyFive,
       fortyFive.substr(0, 37),
       27},
      {"Backspace in the first cell of a scrolled strip scrolls back by one",
       {27, 13, 37, 60},
       std::vector<Step>{fortyFive} + Repeat(36, bios::Left) + std::vector<Step>{bios::Backspace, bios::Enter},
       fortyFive.substr(0, 8) + fortyFive.substr(9),
       fortyFive.substr(9) + " ",
       27},
      {"Left at the first visible position scrolls right",
       {27, 13, 37, 60},
       std::vector<Step>{fortyFive} + Repeat(38, bios::Left) + std::vector<Step>{bios::Enter},
       fortyFive,
       fortyFive.substr(7, 37),
       27},
      {"End on a scrolled-back strip scrolls to put the cursor in the last cell",
       {27, 13, 37, 60},
       {fortyFive, bios::Home, bios::End, bios::Enter},
       fortyFive,
       fortyFive.substr(9) + " ",
       63},
      {"End on a short text does not scroll", {10, 5, 20, 20, "abc"}, {bios::End, bios::Enter}, "abc",
       "abc" + std::string(17, ' '), 13},
      // So the next character typed replaces it.
      {"the last allowed position keeps the cursor on the character typed",
       {10, 5, 5, 3},
       {"abcd", bios::Enter},
       "abd",
       "abd  ",
       12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Run(c.field, c.keys);
    EXPECT_EQ(o.text, c.text);
    EXPECT_EQ(o.strip, c.strip);
    EXPECT_EQ(o.cursorColumn, c.cursorColumn);
    // Keys that cannot move further, and typing at the last allowed position, stay silent.
    EXPECT_EQ(o.bells, 0);
  }
}

TEST_F(EditFieldTest, KeysAndModes) {
  struct Case {
    const char* name;
    Field field;
    std::vector<Step> keys;
    std::string text;
    FieldMode mode;
    FieldMode lastExit;
  };
  // Worked example for insert mode: X goes in before "abc", Ins switches to overwriting, and Y
  // then replaces the a, giving "XYbc". F3 restores the starting text and also puts the cursor
  // back at its start, which is why the S typed next lands on the first letter.
  const Case cases[] = {
      {"Esc after typing leaves the text", {10, 5, 20, 20, "keep"}, {"xyz", bios::Esc}, "keep",
       FieldExitEscape, FieldExitEscape},
      {"Enter with no change", {10, 5, 20, 20, "same"}, {bios::Enter}, "same", FieldExitEnter,
       FieldExitEnter},
      {"trailing spaces typed are handed back", {10, 5, 20, 20}, {"ab  ", bios::Enter}, "ab  ",
       FieldExitEnter, FieldExitEnter},
      {"overwrite, then typing at the end appends", {10, 5, 20, 20, "abc"}, {"XYZW", bios::Enter},
       "XYZW", FieldExitEnter, FieldExitEnter},
      {"insert mode", {10, 5, 20, 20, "abc", ClassAnyText, 2, true}, {"X", bios::Ins, "Y", bios::Enter},
       "XYbc", FieldExitEnter, FieldExitEnter},
      {"Del in the middle, and at the end nothing", {10, 5, 20, 20, "abcd"},
       {bios::Right, bios::Del, bios::End, bios::Del, bios::Enter}, "acd", FieldExitEnter,
       FieldExitEnter},
      {"Backspace at position 1 does nothing", {10, 5, 20, 20, "abc"}, {bios::Backspace, bios::Enter},
       "abc", FieldExitEnter, FieldExitEnter},
      {"Ctrl-Y then Enter empties", {10, 5, 20, 20, "abc"}, {bios::Ctrl('Y'), bios::Enter}, "",
       FieldExitEnter, FieldExitEnter},
      {"F3 brings back the start", {10, 5, 20, 20, "start"},
       {bios::End, "more", bios::F3, "S", bios::Enter}, "Start", FieldExitEnter,
       FieldExitEnter},
      {"Up hands back the edited text", {10, 5, 20, 20, "up"}, {bios::End, "!", bios::Up}, "up!",
       FieldExitUp, FieldExitUp},
      {"Down hands back the edited text", {10, 5, 20, 20, "dn"}, {"D", bios::Down}, "Dn",
       FieldExitDown, FieldExitDown},
      {"unknown extended keys do nothing", {10, 5, 20, 20, "ab"}, {bios::PgUp, KeyStroke{0, 59}, bios::Enter},
       "ab", FieldExitEnter, FieldExitEnter},
      // Quiet: Up and Down do nothing, and the exit is only in LastFieldExit.
      {"quiet: Enter", {10, 5, 20, 20, "q", ClassAnyText, 0}, {bios::Up, bios::Down, "Q", bios::Enter},
       "Q", 0, FieldExitEnter},
      {"quiet: Esc", {10, 5, 20, 20, "q", ClassAnyText, 0}, {"Q", bios::Esc}, "q", 0,
       FieldExitEscape},
      // Typing only: the editing keys do nothing, typing still advances.
      {"typing only", {10, 5, 20, 20, "abc", ClassAnyText, 1},
       {bios::Right, bios::End, bios::Del, bios::Backspace, bios::Ctrl('Y'), bios::Ins, bios::Home,
        bios::Left, "XY", bios::Enter},
       "XYc", FieldExitEnter, FieldExitEnter},
      {"typing only: F3 still works", {10, 5, 20, 20, "abc", ClassAnyText, 1},
       {"zz", bios::F3, "Q", bios::Down}, "Qbc", FieldExitDown, FieldExitDown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Run(c.field, c.keys);
    EXPECT_EQ(o.text, c.text);
    EXPECT_EQ(o.mode, c.mode);
    EXPECT_EQ(o.lastExit, c.lastExit);
    EXPECT_EQ(o.bells, 0);
  }
}

TEST_F(EditFieldTest, AStartingTextLongerThanTheMaximumTakesNoTyping) {
  // Eight characters where five are allowed: the text is shown whole and not cut.
  Field f{10, 5, 10, 5, "abcdefgh"};
  const Outcome shown = Run(f, {bios::Esc});
  EXPECT_EQ(shown.strip, "abcdefgh  ");
  // Typing is dropped while the text is longer than the maximum. Two Dels leave "cdefgh", six
  // characters, so z is still dropped; the third leaves "defgh", five, and w then overwrites the
  // d.
  const Outcome o = Run(f, {"x", bios::End, "y", bios::Home, bios::Del, bios::Del, "z", bios::Del,
                            "w", bios::Enter});
  EXPECT_EQ(o.text, "wefgh");
  EXPECT_EQ(o.bells, 0);  // dropped silently
}

TEST_F(EditFieldTest, ALongTextScrolledToItsEndShowsSpacesPastIt) {
  // 255 characters in a field that allows fewer: Right can take the cursor to
  // position 256, past the text's last possible character.
  const std::string full = Times(51, "12345");
  Field f{1, 20, 80, 254, full};
  const Outcome o = Run(f, {bios::End, bios::Right, bios::Enter});
  EXPECT_EQ(o.text, full);
  // With position 256 in the last of 80 cells the strip starts at position 177, so it shows the 79
  // characters from index 176 and one space.
  EXPECT_EQ(o.strip, full.substr(176) + " ");
  EXPECT_EQ(o.cursorColumn, 80);
}

TEST_F(EditFieldTest, DrawsOnGreenAndEndsInTheConsoleColour) {
  // The editing colours are replaced before EditField returns, so they can only be checked in a
  // recorded frame.
  console.RecordFrames(true);
  console.Text("ab").Key(bios::Enter);
  ShortString text("x");
  FieldMode mode = 2;
  bool insert = false;
  EditField(30, 9, 10, 40, text, ClassAnyText, mode, insert, PcColour(0x9E));
  // While editing: foreground and blink bit of the colour on green.
  ASSERT_FALSE(console.frames().empty());
  const Picture& editing = console.frames().front();
  // 9Eh is blink 80h, background 1 and foreground Eh; with green (2) as the background it becomes
  // 80h + 20h + 0Eh = AEh. The attribute is the byte after the character in each cell.
  for (int c = 30; c <= 39; ++c) EXPECT_EQ(editing[size_t(CellOffset(c, 9)) + 1], 0xAE) << c;
  EXPECT_EQ(editing[size_t(CellOffset(30, 9))], 'x');
  // Afterwards: TextAttribute 0 gives black on green; the console colour is kept.
  for (int c = 30; c <= 39; ++c) EXPECT_EQ(AttrAt(c, 9), 0x20) << c;
  EXPECT_EQ(RowText(9, 30, 39), "ab        ");
  // The cells on either side of the field keep their colour.
  EXPECT_EQ(AttrAt(29, 9), 0x07);
  EXPECT_EQ(AttrAt(40, 9), 0x07);
  EXPECT_EQ(TextAttribute(), 0);
  // Two characters typed from column 30 leave the cursor at 32; the last two numbers are its first
  // and last scan lines.
  EXPECT_EQ(VisibleCursor(), (CursorState{32, 9, 6, 7}));  // underline for overwrite

  // The second input starts with the "ab" left by the first. Ins changes the caller's flag through
  // the reference, and the cursor stays in the first cell because nothing moved it.
  console.Key(bios::Ins).Key(bios::Enter);
  EditField(30, 9, 10, 40, text, ClassAnyText, mode, insert, PcColour(1));
  EXPECT_TRUE(insert);
  EXPECT_EQ(VisibleCursor(), (CursorState{30, 9, 4, 7}));  // lower half for insert
}
