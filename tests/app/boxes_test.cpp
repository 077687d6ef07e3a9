// Message boxes and questions: their pictures on the real program, their answers
// called directly.
#include <gtest/gtest.h>

#include <functional>

#include "app/boxes.h"
#include "app/main_screen.h"
#include "platform/console.h"
#include "screen/windows.h"
#include "tests/support/app_console.h"

namespace {

const KeyStroke kY{'Y', 0}, kSmallY{'y', 0}, kN{'N', 0}, kSmallN{'n', 0}, kX{'x', 0};

// One question as the running program shows it. The frame's top left corner is 25,10 in each case,
// so just its right and bottom edges are listed.
struct BoxPicture {
  const char* what;
  std::vector<KeyStroke> keys;  // up to and including the key that opens the box
  int right, bottom;
  const char* line12;
  const char* line13;  // empty: none
  int cursorColumn, cursorRow;
  KeyStroke answer;  // a No, so that nothing changes
  bool changes;      // the keys before changed the table: the save question comes
};

TEST(Boxes, QuestionsLookAsTheyMust) {
  // The cursor waits one blank after the text: "area number 7 ? (Y/n)" has 21 characters from
  // column 27, ending in column 47, so the cursor is at 49. In the last case the opener is a
  // second Left: the first has already cut an area, which fills the buffer and changes the table.
  const std::vector<BoxPicture> cases = {
      {"delete area 7", std::vector<KeyStroke>(6, bios::Down), 59, 15,
       "Are you sure you want to delete", "area number 7 ? (Y/n)", 49, 13, kN, false},
      {"delete area 200", {bios::End, bios::End}, 59, 15, "Are you sure you want to delete",
       "area number 200 ? (Y/n)", 51, 13, bios::Esc, false},
      {"insert over a named area 200", {bios::F3}, 60, 15, "This will erase area number 200!",
       "Continue ? (Y/n)", 44, 13, kSmallN, false},
      {"second cut", {bios::Left}, 61, 15, "This will erase the saved area in",
       "the buffer, continue ? (Y/n)", 56, 13, kN, true},
  };
  // Runs parallel to cases: the key at index i opens the box of case i.
  const KeyStroke openers[] = {bios::Del, bios::Del, bios::Ins, bios::Left};
  for (size_t i = 0; i < cases.size(); ++i) {
    const BoxPicture& c = cases[i];
    SCOPED_TRACE(c.what);
    // With 200 named areas, area 200 is in use, which the insert question depends on.
    RaFixture ra(NumberedAreas(200));
    AppConsole console;
    for (const KeyStroke& k : c.keys) console.Key(k);
    // The last Esc leaves the list; after a cut it brings up the save question, which needs an
    // answer of its own.
    console.Keys({openers[i], c.answer, bios::Esc});
    if (c.changes) console.Key(kN);
    RunProgram(console);

    const Snapshot& box = console.First(27, 12, c.line12);
    // Takes the picture just before the box by its position in the list of shots. This needs box
    // to be a reference into that list, and no further shots to be added while it is used.
    const Snapshot& under = console.shots()[size_t(&box - console.shots().data()) - 1];
    Canvas want;
    want.picture = under;
    // The expectation is the screen underneath with the box drawn on it, so damage outside the
    // frame is found as well.
    want.SingleFrame(25, 10, c.right, c.bottom, Colour(0, 7));
    want.Put(27, 12, c.line12, Colour(0, 7));
    want.Put(27, 13, c.line13, Colour(0, 7));
    EXPECT_EQ(Differences(box, want.picture), "");
    EXPECT_TRUE(box.CursorVisible());
    EXPECT_EQ(box.cursorColumn, c.cursorColumn);
    EXPECT_EQ(box.cursorRow, c.cursorRow);
    // Closed: the list as it was, cursor hidden again.
    const Snapshot& after = console.shots()[size_t(&box - console.shots().data()) + 1];
    EXPECT_EQ(Differences(after, under), "");
    EXPECT_FALSE(after.CursorVisible());
    // One bell for the question, and a second for the save question where the table was changed.
    EXPECT_EQ(console.bells(), c.changes ? 2 : 1);
  }
}

TEST(Boxes, SaveQuestionLooksAsItMust) {
  RaFixture ra(NumberedAreas(3));
  AppConsole console;
  // Del on the empty area that End reaches changes the table without asking. The first Esc then
  // brings up the save question, the second is ignored by it, and N ends the run without saving.
  console.Keys({bios::End, bios::Del, bios::Esc, bios::Esc, kN});
  RunProgram(console);
  const Snapshot& box = console.First(27, 12, "Changed have been made, Save (Y/n) ?");
  Canvas want;
  // The save question lies over the last list picture, since nothing else is opened in between.
  want.picture = console.LastList();
  want.SingleFrame(25, 10, 66, 14, Colour(0, 7));
  want.Put(27, 12, "Changed have been made, Save (Y/n) ?", Colour(0, 7));
  EXPECT_EQ(Differences(box, want.picture), "");
  EXPECT_TRUE(box.CursorVisible());
  EXPECT_EQ(box.cursorColumn, 64);
  EXPECT_EQ(box.cursorRow, 12);
}

// The answers, each question called on its own over the title screen.
struct AnswerCase {
  const char* what;
  std::function<void(AppConsole&)> script;
  bool yes;
};

// Button 0 is the left one and 1 the right one. The short wait keeps the click apart from the
// input before it.
void Click(AppConsole& c, uint8_t button) { c.Wait(10).Click(button); }

TEST(Boxes, AnswersOfTheQuestions) {
  using Question = std::function<bool()>;
  // The names are more than trace texts: the Esc part below picks out the save question by its
  // name.
  const std::vector<std::pair<const char*, Question>> questions = {
      {"ConfirmDelete", [] { return ConfirmDelete(7); }},
      {"ConfirmEraseArea200", [] { return ConfirmEraseArea200(); }},
      {"ConfirmEraseBuffer", [] { return ConfirmEraseBuffer(); }},
      {"AskSaveChanges", [] { return AskSaveChanges(); }},
  };
  const std::vector<AnswerCase> answers = {
      {"Enter", [](AppConsole& c) { c.Key(bios::Enter); }, true},
      {"Y", [](AppConsole& c) { c.Key(kY); }, true},
      {"y", [](AppConsole& c) { c.Key(kSmallY); }, true},
      {"N", [](AppConsole& c) { c.Key(kN); }, false},
      {"n", [](AppConsole& c) { c.Key(kSmallN); }, false},
      {"left button", [](AppConsole& c) { Click(c, 0); }, true},
      {"other keys wait, then n",
       [](AppConsole& c) {
         // Neither these keys nor the right button is an answer; the question must read past them
         // and stay open until the n.
         c.Keys({kX, bios::F1, bios::Ctrl('T'), {'1', 0}});
         Click(c, 1);
         c.Key(kSmallN);
       },
       false},
  };
  for (const auto& [name, ask] : questions) {
    for (const AnswerCase& a : answers) {
      SCOPED_TRACE(std::string(name) + ": " + a.what);
      AppConsole console(/*mouse=*/true);
      AttachScripted(console);
      ClearAreaTable();
      StartMainScreen();
      a.script(console);
      EXPECT_EQ(ask(), a.yes);
      // Proves that the question read the whole script, so it did not return on one of the keys it
      // should ignore.
      EXPECT_TRUE(console.ScriptDone());
      EXPECT_EQ(console.bells(), 1) << "one bell when the question opens, no more";
      uint8_t column, row, start, end;
      ReadCursor(column, row, start, end);
      // A start line below the end line is how a text-mode cursor is hidden.
      EXPECT_GT(start, end) << "the cursor is hidden afterwards";
    }
    // Esc: No for the three, ignored by the save question.
    SCOPED_TRACE(std::string(name) + ": Esc");
    AppConsole console;
    AttachScripted(console);
    StartMainScreen();
    const bool save = std::string(name) == "AskSaveChanges";
    console.Key(bios::Esc);
    // The save question goes on waiting after Esc and needs the Y. The flag therefore also serves
    // as the expected answer: true here, false for the other three.
    if (save) console.Key(kY);
    EXPECT_EQ(ask(), save);
    EXPECT_TRUE(console.ScriptDone());
  }
}

// The two questions that guard data see nothing typed before they show, nor a held
// key's repeats in the 0.7 s after; the other questions keep taking keys typed ahead
// (AnswersOfTheQuestions).
TEST(Boxes, GuardedQuestionsTakeOnlyKeysPressedAfterTheyShow) {
  // Brings a question together with its own yes and no keys, so that one timing script can run
  // against each of them.
  struct Guarded {
    const char* name;
    std::function<bool()> ask;
    KeyStroke yes, no;
  };
  const std::vector<Guarded> questions = {
      {"ConfirmOverwriteChanged", [] { return ConfirmOverwriteChanged(); }, kY, kN},
      {"ConfirmLoadRecovery", [] { return ConfirmLoadRecovery("2026-12-25 21:30:15"); }, kY, kN},
  };
  struct Timing {
    const char* what;
    std::function<void(AppConsole&, const Guarded&)> script;
    bool yes;
  };
  const std::vector<Timing> timings = {
      // Esc, then "yy" from a key repeat: the second y was read before the question.
      {"typed before it shows",
       [](AppConsole& c, const Guarded& q) { c.Keys({q.yes, q.yes}).Wait(700).Key(q.no); },
       false},
      {"a held key's repeats within 0.7 s",
       [](AppConsole& c, const Guarded& q) {
         // The waits add up to 300, 699 and 700 ms: both yes keys fall within the guarded time,
         // and the no comes exactly when it ends.
         c.Wait(300).Key(q.yes).Wait(399).Key(q.yes).Wait(1).Key(q.no);
       },
       false},
      {"a click before it shows",
       [](AppConsole& c, const Guarded& q) { c.Click(0).Wait(700).Key(q.no); }, false},
      {"pressed 0.7 s after it shows",
       [](AppConsole& c, const Guarded& q) { c.Wait(700).Key(q.yes); }, true},
  };
  for (const Guarded& q : questions) {
    for (const Timing& t : timings) {
      SCOPED_TRACE(std::string(q.name) + ": " + t.what);
      AppConsole console(/*mouse=*/true);
      AttachScripted(console);
      ClearAreaTable();
      StartMainScreen();
      t.script(console, q);
      EXPECT_EQ(q.ask(), t.yes);
      EXPECT_TRUE(console.ScriptDone());
    }
  }
}

TEST(Boxes, NoticesCloseOnTheirKeys) {
  struct Case {
    const char* what;
    std::function<void(AppConsole&)> script;
    // The two notices differ in one case, the left button, which closes the empty-buffer notice
    // but not the message box.
    bool messageCloses, bufferCloses;
  };
  const std::vector<Case> cases = {
      {"Enter", [](AppConsole& c) { c.Key(bios::Enter); }, true, true},
      {"Ctrl-T", [](AppConsole& c) { c.Key(bios::Ctrl('T')); }, true, true},
      {"Esc", [](AppConsole& c) { c.Key(bios::Esc); }, true, true},
      {"right button", [](AppConsole& c) { Click(c, 1); }, true, true},
      {"left button", [](AppConsole& c) { Click(c, 0); }, false, true},
      {"Y", [](AppConsole& c) { c.Key(kY); }, false, false},
  };
  for (const Case& c : cases) {
    for (bool message : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (message ? " in ShowMessageBox" : " in ShowBufferEmpty"));
      AppConsole console(/*mouse=*/true);
      AttachScripted(console);
      ClearAreaTable();
      StartMainScreen();
      c.script(console);
      // A key that does not close leaves the box waiting for this Enter.
      console.Wait(10).Key(bios::Enter);
      if (message) {
        ShowMessageBox("File created!");
      } else {
        ShowBufferEmpty();
      }
      // A box that closes on the tested input returns before the extra Enter is read, so the
      // script is unfinished exactly when the box closed.
      EXPECT_EQ(console.ScriptDone(), !(message ? c.messageCloses : c.bufferCloses));
      // Unlike the questions, the notices open without a bell.
      EXPECT_EQ(console.bells(), 0);
    }
  }
}

TEST(Boxes, MessageBoxFitsItsText) {
  AppConsole console;
  AttachScripted(console);
  StartMainScreen();
  // Presents the title once, so that there is a shot of it to compare with before the box is
  // drawn.
  ConsolePresent();
  // A copy rather than a reference, since the shots that follow may move the list's storage.
  const Snapshot title = console.shots().back();
  console.Key(bios::Enter);
  ShowMessageBox("File allready exist");
  const Snapshot& box = console.First(32, 12, "File allready exist");
  Canvas want;
  want.picture = title;
  // The text has 19 characters and fills columns 32 to 50; the frame runs from 30 to 30 + 19 + 4 =
  // 53.
  want.SingleFrame(30, 10, 53, 14, Colour(0, 7));
  want.Put(32, 12, "File allready exist", Colour(0, 7));
  EXPECT_EQ(Differences(box, want.picture), "");
  EXPECT_FALSE(box.CursorVisible());
  // Closed: the title screen as before.
  for (int row = 1; row <= 25; ++row) {
    // Compares the live screen, not a shot, with the title's characters; colours are not part of
    // this check.
    EXPECT_EQ(RowText(row), title.Row(row));
  }
}

}  // namespace
