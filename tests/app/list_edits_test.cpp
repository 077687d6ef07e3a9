// List edits on the real main sequence, judged by the bytes that the save writes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "app/main_screen.h"
#include "tests/support/app_console.h"

namespace {

using Records = std::vector<AreaRecord>;

std::vector<uint8_t> Bytes(const Records& records) { return RecordsToBytes(records); }

#define EXPECT_SAVED(ra, records) EXPECT_EQ(RecordDifferences((ra).Saved(), Bytes(records)), "")

// The record index of a 1-based area in a vector.
AreaRecord At(const Records& r, int area) { return r[size_t(area - 1)]; }

std::vector<KeyStroke> Downs(int n) { return std::vector<KeyStroke>(size_t(n), bios::Down); }

struct EditCase {
  const char* what;
  Records start;
  std::vector<KeyStroke> keys;  // on the list, before the final Esc
  // The 200 areas the save must write; empty when nothing may be saved at all.
  std::function<Records(const Records&)> expected;
};

Records Named5() { return NumberedAreas(5); }

Records Full200() { return NumberedAreas(200); }

// Areas 1 and 3 named, area 2 empty but full of other bytes.
Records WithEmptyBetween() {
  Records r = NumberedAreas(3);
  r[1].Name[0] = 0;
  return r;
}

std::vector<KeyStroke> Then(std::vector<KeyStroke> a, std::initializer_list<KeyStroke> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const KeyStroke kY{'Y', 0}, kSmallY{'y', 0}, kN{'N', 0}, kSmallN{'n', 0};

TEST(ListEdits, BytesSavedAfterEachEdit) {
  const std::vector<EditCase> cases = {
      {"delete a named area after Y", Named5(), {bios::Down, bios::Del, kY},
       [](const Records& r) { return Table200({At(r, 1), At(r, 3), At(r, 4), At(r, 5)}); }},
      {"Ctrl-G deletes like Del, Enter answers Yes", Named5(),
       {bios::Ctrl('G'), bios::Enter},
       [](const Records& r) { return Table200({At(r, 2), At(r, 3), At(r, 4), At(r, 5)}); }},
      {"an empty area goes without a question", WithEmptyBetween(), {bios::Down, bios::Del},
       [](const Records& r) { return Table200({At(r, 1), At(r, 3)}); }},
      {"deleting area 200 only blanks it", Full200(), {bios::End, bios::End, bios::Del, kSmallY},
       [](const Records& r) {
         Records want = r;
         want[199] = Blanked(r[199]);
         return want;
       }},
      {"insert at 5 copies area 4 blanked", Named5(), Then(Downs(4), {bios::Ins}),
       [](const Records& r) {
         return Table200({At(r, 1), At(r, 2), At(r, 3), At(r, 4), Blanked(At(r, 4)), At(r, 5)});
       }},
      {"insert with area 200 named drops it after Y", Full200(), {bios::Ctrl('Y'), kY},
       [](const Records& r) {
         Records want = {Blanked(AreaRecord{})};
         want.insert(want.end(), r.begin(), r.end() - 1);
         return want;
       }},
      {"insert at 1 after a cut copies the buffer blanked", Named5(),
       {bios::Down, bios::Left, bios::Home, bios::Ins},
       [](const Records& r) {
         return Table200({Blanked(At(r, 2)), At(r, 1), At(r, 3), At(r, 4), At(r, 5)});
       }},
      {"cut and paste at the same place give the table back", Named5(),
       {bios::Down, bios::Down, bios::Tab, bios::Ctrl('O')}, [](const Records& r) { return Table200(r); }},
      {"cut, move, paste moves the area", Named5(),
       {bios::Left, bios::Down, bios::Down, bios::Right},
       [](const Records& r) { return Table200({At(r, 2), At(r, 3), At(r, 1), At(r, 4), At(r, 5)}); }},
      {"a second cut after Yes drops the first buffered area", Named5(),
       {bios::Left, bios::Left, kY, bios::Right},
       [](const Records& r) { return Table200({At(r, 2), At(r, 3), At(r, 4), At(r, 5)}); }},
      {"a second cut after No keeps the buffer", Named5(),
       {bios::Left, bios::Left, kSmallN, bios::Right},
       [](const Records& r) { return Table200(r); }},
      {"paste with area 200 named drops it after Y", Full200(),
       {bios::Left, bios::Ins, bios::Right, kY},
       [](const Records& r) {
         // Cut area 1, insert (no question: 200 is empty now), paste over the
         // question: the inserted blank copy of the buffer is pushed to area 2.
         Records want = {r[0], Blanked(r[0])};
         want.insert(want.end(), r.begin() + 1, r.end() - 1);
         return want;
       }},
      {"after a cut and a sort the buffer is still there", Named5(),
       {bios::Down, bios::Left, bios::AltD, bios::Right},
       [](const Records& r) {
         // Descending by name: "Area 5" first; area 2 comes back at the bar (line 2).
         return Table200({At(r, 5), At(r, 2), At(r, 4), At(r, 3), At(r, 1)});
       }},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    RaFixture ra(c.start);
    AppConsole console;
    for (const KeyStroke& k : c.keys) console.Key(k);
    console.Keys({bios::Esc, kY});
    RunProgram(console);
    EXPECT_SAVED(ra, (c.expected(c.start)));
  }
}

TEST(ListEdits, NoChangeAsksNothingAndWritesNothing) {
  struct Case {
    const char* what;
    Records start;
    std::vector<KeyStroke> keys;
    int bells;
  };
  const std::vector<Case> cases = {
      {"No to the delete question", Named5(), {bios::Del, kN}, 1},
      {"Esc to the delete question", Named5(), {bios::Del, bios::Esc}, 1},
      {"No to erasing area 200 on insert", Full200(), {bios::Ins, kSmallN}, 1},
      {"cutting an empty area only beeps", Named5(), {bios::End, bios::Left}, 1},
      {"paste of an empty buffer shows a notice", Named5(), {bios::Right, bios::Enter}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RaFixture ra(c.start);
    AppConsole console;
    for (const KeyStroke& k : c.keys) console.Key(k);
    console.Key(bios::Esc);  // no save question may come
    RunProgram(console);
    EXPECT_SAVED(ra, (c.start));
    EXPECT_EQ(console.bells(), c.bells);
    EXPECT_EQ(ChangedFlag, 0);
  }
}

TEST(ListEdits, CutAndPasteWriteTheStatusLine) {
  Records start = Named5();
  RaFixture ra(start);
  AppConsole console;
  console.Keys({bios::Down, bios::Left, bios::Down, bios::Right, bios::Right, bios::Enter});
  console.Keys({bios::Esc, kN});
  RunProgram(console);
  const Snapshot& cut = console.First(1, 25, "In buffer: ");
  EXPECT_EQ(cut.Row(25, 1, 42), "In buffer: Area 2" + std::string(25, ' '));
  for (int column = 1; column <= 41; ++column) EXPECT_EQ(cut.Attr(column, 25), Colour(7, 0));
  // The page already shows area 3 where area 2 stood.
  EXPECT_EQ(cut.Row(6, 4, 40), " 2    Area 3" + std::string(25, ' '));

  const Snapshot& empty = console.First(31, 12, "Buffer is empty...!");
  EXPECT_EQ(empty.Row(25), std::string(80, ' ')) << "the paste blanked the status line";
  Canvas box;
  box.picture = empty;
  box.SingleFrame(29, 10, 51, 14, Colour(0, 7));
  box.Put(31, 12, "Buffer is empty...!", Colour(0, 7));
  EXPECT_EQ(Differences(empty, box.picture), "");
  EXPECT_SAVED(ra, (start)) << "No to the save question writes nothing";
}

TEST(ListEdits, AscendingSortCompactsToTheFront) {
  Records start(150, AreaRecord{});
  start[4] = MakeArea("Zulu", "C:\\Z\\");
  start[49] = MakeArea("alpha", "C:\\A\\");
  start[149] = MakeArea("Mike", "C:\\M\\");
  start[20] = MakeArea("", "C:\\EMPTY\\");  // empty, with bytes of its own
  RaFixture ra(start);
  AppConsole console;
  console.Keys({bios::AltA, bios::Esc, kY});
  RunProgram(console);
  // Upper case before lower case; the empty areas at the end are blanked copies of
  // the area with the greatest name.
  Records want = {start[149], start[4], start[49]};
  want.resize(200, Blanked(start[49]));
  EXPECT_SAVED(ra, (want));
}

TEST(ListEdits, SortsCompareOnlyTheCharactersWithinTheLength) {
  Records start = {MakeArea("Beta", "C:\\B1\\"), MakeArea("", "C:\\E\\"),
                   MakeArea("alpha", "C:\\A\\"), MakeArea("Beta", "C:\\B2\\"),
                   MakeArea("Ab", "C:\\AB\\"), MakeArea("Abc", "C:\\ABC\\")};
  // Behind "Ab" stands a "d": were it compared, "Ab" would sort after "Abc".
  start[4].Name[3] = 'd';
  {
    RaFixture ra(start);
    AppConsole console;
    console.Keys({bios::AltD, bios::Esc, kY});
    RunProgram(console);
    // Equal names keep their order; the empty areas sink in theirs.
    EXPECT_SAVED(ra, (Table200({start[2], start[0], start[3], start[5], start[4],
                                          start[1]})));
  }
  {
    RaFixture ra(start);
    AppConsole console;
    console.Keys({bios::AltA, bios::Esc, kY});
    RunProgram(console);
    Records want = {start[4], start[5], start[0], start[3], start[2]};
    want.resize(200, Blanked(start[2]));
    EXPECT_SAVED(ra, (want));
  }
}

TEST(ListEdits, SortsLeaveFullAndEmptyTablesWhole) {
  {
    // All 200 named, in reverse order: nothing is removed.
    Records start = NumberedAreas(200);
    for (int i = 0; i < 200; ++i) SetAreaName(start[size_t(i)], ShortString("N" + std::to_string(999 - i)));
    RaFixture ra(start);
    AppConsole console;
    console.Keys({bios::AltA, bios::Esc, kY});
    RunProgram(console);
    EXPECT_SAVED(ra, (Records(start.rbegin(), start.rend())));
  }
  {
    // Already in descending order: nothing moves, and still the question comes.
    Records start = {MakeArea("C", "C:\\"), MakeArea("B", "D:\\"), MakeArea("A", "E:\\")};
    RaFixture ra(start);
    AppConsole console;
    console.Keys({bios::AltD, bios::Esc, kY});
    RunProgram(console);
    EXPECT_SAVED(ra, (Table200(start)));
  }
  {
    // No named area at all: the compaction has nothing to look for.
    Records start(3, MakeArea("", "C:\\X\\"));
    RaFixture ra(start);
    AppConsole console;
    console.Keys({bios::AltA, bios::Esc, kY});
    RunProgram(console);
    EXPECT_SAVED(ra, (Table200(start)));
  }
}

// FILES.RA turns into a directory after loading: the save cannot open it.
void MakeFilesRaUnopenable(const RaFixture& ra) {
  std::filesystem::remove(ra.FilesRa());
  std::filesystem::create_directory(ra.FilesRa());
}

TEST(SaveFailure, KeepsTheTableAndAsksAgain) {
  const Records start = Named5();
  RaFixture ra(start);
  AppConsole console;
  console.When(28, 4, " File Areas ", [&] { MakeFilesRaUnopenable(ra); });
  console.When(32, 12, "Cannot save FILES.RA", [&] {
    std::filesystem::remove(ra.FilesRa());
    WriteBytes(ra.FilesRa(), Bytes(start));
  });
  console.Keys({bios::Ins, bios::Esc, kY, bios::Enter, bios::Down, bios::Esc, kY});
  RunProgram(console);
  EXPECT_SAVED(ra, (Table200({Blanked(AreaRecord{}), At(start, 1), At(start, 2),
                                        At(start, 3), At(start, 4), At(start, 5)})));
  EXPECT_EQ(console.bells(), 3) << "question, failure, question";

  const Snapshot& box = console.First(32, 12, "Cannot save FILES.RA");
  Canvas want;
  want.picture = console.First(4, 5, " 1    <empty>");  // the list after the insert
  // The reason in plain words: a directory at the name cannot be read as a file.
  want.SingleFrame(30, 10, 69, 14, Colour(0, 7));
  want.Put(32, 12, "Cannot save FILES.RA: Access denied", Colour(0, 7));
  EXPECT_EQ(Differences(box, want.picture, 1, 1, 80, 24), "");
  EXPECT_FALSE(box.CursorVisible());
  // Back on the list, Down still moves the bar: the list runs again.
  EXPECT_EQ(SelectedLine, 2);
}

TEST(SaveFailure, NoAfterAFailureQuitsWithoutSaving) {
  RaFixture ra(Named5());
  AppConsole console;
  console.When(28, 4, " File Areas ", [&] { MakeFilesRaUnopenable(ra); });
  console.Keys({bios::Ins, bios::Esc, kY, bios::Esc, bios::Esc, kN});
  RunProgram(console);
  EXPECT_TRUE(std::filesystem::is_directory(ra.FilesRa()));
  EXPECT_EQ(console.bells(), 3);
}

}  // namespace
