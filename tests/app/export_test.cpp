// GRIMSTOK.CTL and the FrontDoor request file: their lines, their bytes on disk and
// every way the export can fail without ending the program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "app/export.h"
#include "tests/app/app_console.h"

namespace {

const KeyStroke kY{'Y', 0};

// Runs the test in a directory of its own: the side files land in the current one.
struct ScopedCwd {
  explicit ScopedCwd(const std::string& dir) : old(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() { std::filesystem::current_path(old); }
  std::filesystem::path old;
};

std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

std::string Name30() { return "A name of thirty chars, spaces"; }

// Areas 3, 5, 7 and 9 named, with the paths and levels that matter.
std::vector<AreaRecord> ExportFixture() {
  std::vector<AreaRecord> r(10, AreaRecord{});
  r[2] = MakeArea("New uploads", "C:\\FILES\\NEW\\", 10);
  r[4] = MakeArea("No backslash", "D:\\DL", 65535);
  r[6] = MakeArea("Root", "\\", 0);
  r[8] = MakeArea(Name30(), "", 7);
  r[5] = MakeArea("", "E:\\EMPTY\\", 1);  // empty: leaves no line
  return r;
}

const std::string kControlFile =
    "C:\\FILES\\NEW" + std::string(28, ' ') + " 10     New_uploads\r\n" +
    "D:\\DL" + std::string(35, ' ') + " 65535  No_backslash\r\n" +
    std::string(40, ' ') + " 0      Root\r\n" +
    std::string(40, ' ') + " 7      A_name_of_thirty_chars,_spaces\r\n";
const std::string kRequestFile = "C:\\FILES\\NEW\r\nD:\\DL\r\n\r\n\r\n";

TEST(Export, LinesOfOneArea) {
  ClearAreaTable();
  const std::vector<AreaRecord> r = ExportFixture();
  std::copy(r.begin(), r.end(), AreaTable + 1);
  EXPECT_EQ(ControlFileLine(3).Str(), "C:\\FILES\\NEW" + std::string(28, ' ') + " 10     New_uploads");
  EXPECT_EQ(RequestFileLine(3).Str(), "C:\\FILES\\NEW");
  EXPECT_EQ(RequestFileLine(5).Str(), "D:\\DL");
  EXPECT_EQ(RequestFileLine(7).Str(), "");
  EXPECT_EQ(ControlFileLine(9).Length(), 78);
  EXPECT_EQ(SpacesToUnderscores(" a  b ").Str(), "_a__b_");
  EXPECT_EQ(SpacesToUnderscores("").Str(), "");
}

TEST(Export, ControlFileBytesAndBox) {
  RaFixture ra(ExportFixture());
  ScopedCwd cwd(ra.dir.path);
  WriteBytes(ra.dir.File("GRIMSTOK.CTL"), Text("old content that is longer than nothing"));
  AppConsole console;
  console.Keys({bios::AltF, bios::Esc, bios::Esc});
  RunProgram(console);
  EXPECT_EQ(ReadBytes(ra.dir.File("GRIMSTOK.CTL")), Text(kControlFile));
  const Snapshot& box = console.First(31, 12, "GRIMSTOK.CTL created");
  Canvas want;
  want.picture = console.LastList();
  want.SingleFrame(29, 10, 52, 14, Colour(0, 7));
  want.Put(31, 12, "GRIMSTOK.CTL created", Colour(0, 7));
  EXPECT_EQ(Differences(box, want.picture), "");
  EXPECT_EQ(console.bells(), 0);
  EXPECT_EQ(ChangedFlag, 0) << "the export changes nothing in the table";
}

TEST(Export, RequestFileBytesPromptAndBox) {
  RaFixture ra(ExportFixture());
  ScopedCwd cwd(ra.dir.path);
  AppConsole console;
  console.Key(bios::AltR).Text("fd.req").Keys({bios::Enter, bios::Enter, bios::Esc});
  RunProgram(console);
  EXPECT_EQ(ReadBytes(ra.dir.File("fd.req")), Text(kRequestFile));

  const Snapshot& prompt = console.First(27, 12, "FDREQ FILE, filename: ?");
  Canvas want;
  want.picture = console.LastList();
  want.SingleFrame(25, 10, 65, 15, Colour(0, 7));
  want.Put(27, 12, "FDREQ FILE, filename: ?", Colour(0, 7));
  // The input strip: blue on green while typed.
  want.Put(27, 13, std::string(37, ' '), Colour(1, 2));
  EXPECT_EQ(Differences(prompt, want.picture), "");
  EXPECT_TRUE(prompt.CursorVisible());
  EXPECT_EQ(prompt.cursorColumn, 27);
  EXPECT_EQ(prompt.cursorRow, 13);

  const Snapshot& done = console.First(32, 12, "File created!");
  EXPECT_FALSE(done.Shows(27, 12, "FDREQ")) << "the prompt closed before the file was written";
  EXPECT_EQ(console.bells(), 0);
}

TEST(Export, RequestFileRefusals) {
  struct Case {
    const char* what;
    std::string typed;  // then Enter; "\x1b" for Esc
    const char* message;  // null: none may show
    int bells;
  };
  const std::vector<Case> cases = {
      {"a name of another case exists", "FD.REQ", "File allready exist", 1},
      {"the directory does not exist", "nodir\\fd.req", "Cannot create file", 1},
      // Opening it for reading works, so it counts as being there.
      {"the name is a directory", "sub", "File allready exist", 1},
      {"Esc in the name", "\x1b", nullptr, 0},
      {"an empty name", "", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RaFixture ra(ExportFixture());
    ScopedCwd cwd(ra.dir.path);
    WriteBytes(ra.dir.File("fd.req"), Text("keep me"));
    std::filesystem::create_directory(ra.dir.File("sub"));
    const auto before = std::filesystem::directory_iterator(ra.dir.path);
    size_t filesBefore = 0;
    for (auto& e : before) filesBefore += e.is_regular_file() || e.is_directory();
    AppConsole console;
    console.Key(bios::AltR);
    if (c.typed == "\x1b") {
      console.Text("x.req").Key(bios::Esc);
    } else {
      console.Text(c.typed).Key(bios::Enter);
    }
    if (c.message) console.Key(bios::Enter);
    console.Key(bios::Esc);
    RunProgram(console);
    EXPECT_EQ(ReadBytes(ra.dir.File("fd.req")), Text("keep me"));
    size_t filesAfter = 0;
    for (auto& e : std::filesystem::directory_iterator(ra.dir.path)) {
      filesAfter += e.is_regular_file() || e.is_directory();
    }
    EXPECT_EQ(filesAfter, filesBefore) << "no file was made";
    EXPECT_EQ(console.bells(), c.bells);
    if (c.message) {
      const Snapshot& box = console.First(32, 12, c.message);
      EXPECT_TRUE(box.Shows(30, 10, "\xDA\xC4"));
      EXPECT_EQ(box.Char(34 + int(std::string(c.message).size()), 10), 0xBF);
    } else {
      for (const char* text : {"File", "Cannot"}) EXPECT_FALSE(console.EverShows(32, 12, text));
    }
  }
}

// A failing side file used to end the program and lose every unsaved change: now a
// box says so and the work goes on.
TEST(Export, ControlFileFailuresKeepTheProgramGoing) {
  struct Case {
    const char* what;
    std::function<void(const std::string& file)> prepare;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"cannot be created", [](const std::string& f) { std::filesystem::create_directory(f); },
       "Cannot create file"},
      {"cannot be written", [](const std::string& f) { std::filesystem::create_symlink("/dev/full", f); },
       "Cannot write file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<AreaRecord> records = ExportFixture();
    RaFixture ra(records);
    ScopedCwd cwd(ra.dir.path);
    c.prepare(ra.dir.File("GRIMSTOK.CTL"));
    AppConsole console;
    // Delete area 1 (empty) first, so that there is something to save afterwards.
    console.Keys({bios::Del, bios::AltF, bios::Enter, bios::Esc, kY});
    RunProgram(console);
    EXPECT_EQ(console.bells(), 2) << "the failure and the save question";
    EXPECT_TRUE(console.EverShows(32, 12, c.message));
    std::vector<AreaRecord> want(records.begin() + 1, records.end());
    EXPECT_EQ(RecordDifferences(ra.Saved(), RecordsToBytes(Table200(want))), "");
  }
}

}  // namespace
