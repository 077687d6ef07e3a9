// What comes from outside and is not as it should be: FILES.RA with control bytes,
// escape sequences and length bytes past its fields, an RA value too long for the
// program's texts, a directory where a file belongs, and a FILES.RA that is taken
// away or write-protected while the program runs. Each through the real main sequence.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/area_file.h"
#include "app/area_table.h"
#include "app/main_sequence.h"
#include "platform/console.h"
#include "platform/terminal/frame_writer.h"
#include "tests/support/app_console.h"

namespace {

const KeyStroke kY{'Y', 0}, kN{'N', 0};
const KeyStroke kAltF{0, 33};

// Where in bytes a control character stands that is not the ESC of one of the frame
// writer's own CSI sequences (ESC [ parameters intermediates final) nor the BS or CR
// of its cursor moves, or a C1 control in UTF-8; npos when there is none. A name's
// control bytes are sent as their glyphs: a BS or CR here is the writer's own.
size_t ForeignControl(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = uint8_t(bytes[i]);
    if (b == 0xC2 && i + 1 < bytes.size() && uint8_t(bytes[i + 1]) >= 0x80 &&
        uint8_t(bytes[i + 1]) <= 0x9F) {
      return i;
    }
    if ((b >= 0x20 && b != 0x7F) || b == 0x08 || b == 0x0D) continue;
    if (b != 0x1B || i + 1 >= bytes.size() || bytes[i + 1] != '[') return i;
    size_t j = i + 2;
    while (j < bytes.size() && bytes[j] >= 0x30 && bytes[j] <= 0x3F) ++j;
    while (j < bytes.size() && bytes[j] >= 0x20 && bytes[j] <= 0x2F) ++j;
    if (j >= bytes.size() || bytes[j] < 0x40 || bytes[j] > 0x7E) return i;
    i = j;
  }
  return std::string::npos;
}

// The frames a terminal would have been sent for every picture the program showed.
std::string RenderAll(const AppConsole& console) {
  FrameState state;
  std::string all;
  for (const Snapshot& shot : console.shots()) {
    const std::string frame = RenderFrame(shot.View(), state, {});
    const size_t at = ForeignControl(frame);
    EXPECT_EQ(at, std::string::npos) << "control byte " << int(uint8_t(frame[at])) << " in a frame";
    all += frame;
  }
  return all;
}

std::vector<AreaRecord> HostileAreas() {
  std::string every;  // 01h..1Eh, each shown as its glyph
  for (int c = 1; c <= 30; ++c) every += char(c);
  return {MakeArea("\x1B[2J\x1B]0;owned\x07\x1B[?1049l", "C:\\\x1B[31m\\\x1B" "c\\"),
          MakeArea(every, std::string("\x1B\x7F\x9B\x00\x1B[6n", 8)),
          MakeArea("Plain", "C:\\PLAIN\\")};
}

TEST(BadInput, ControlBytesAndEscapesInNamesReachTheTerminalAsGlyphs) {
  RaFixture ra(HostileAreas());
  ScopedCwd cwd(ra.dir.path);
  AppConsole console;
  // The list, both forms, the cut buffer on the status line, the control file box.
  console.Keys({bios::Enter, bios::Down, bios::Esc, bios::Down, bios::Enter, bios::Esc,
                bios::Left, bios::Right, kAltF, bios::Enter, bios::Esc, kN});
  RunProgram(console);
  const std::string frames = RenderAll(console);
  EXPECT_NE(frames.find("←[2J←]0;owned•←[?1049l"), std::string::npos);  // list and form
  EXPECT_NE(frames.find("C:\\←[31m\\←c\\"), std::string::npos);            // a path
  EXPECT_NE(frames.find("☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲"), std::string::npos);
  EXPECT_NE(frames.find("←⌂¢ ←[6n"), std::string::npos) << "7Fh, 9Bh and 00h as glyphs too";
  EXPECT_EQ(console.bells(), 1) << "only the save question's: a bell in a name is not rung";
}

// A name holding 7, 8, 10 or 13 must not ring the bell or move the strip back, down
// a row or to column 1, over the path and outside the form, while it is edited.
TEST(BadInput, ControlBytesInTheFieldBeingEditedStayGlyphs) {
  RaFixture ra({MakeArea(std::string("A\x07" "B\x08" "C\x0A" "D\x0D" "E"), "C:\\P\\")});
  AppConsole console;
  console.Keys({bios::Enter, bios::Enter, bios::Esc, bios::Esc, bios::Esc});
  RunProgram(console);
  const Snapshot* field = nullptr;
  for (const Snapshot& shot : console.shots()) {
    if (shot.Attr(30, 8) == 0x21 && field == nullptr) field = &shot;
  }
  ASSERT_NE(field, nullptr) << "the name field was never shown";
  EXPECT_EQ(field->Row(8, 30, 38), std::string("A\x07" "B\x08" "C\x0A" "D\x0D" "E"));
  EXPECT_EQ(field->Row(9, 30, 34), "C:\\P\\");
  EXPECT_EQ(field->Row(9, 1, 2), "\xB1\xB1") << "the list's background beside the form";
  EXPECT_EQ(console.bells(), 0);
}

// A length byte past its field reads as the field's capacity: 30 and 40 characters
// are shown and exported, and the record goes back to disk as it came, 255 included.
TEST(BadInput, LengthBytesPastTheFieldsShowAndSaveWithinTheRecord) {
  std::vector<AreaRecord> areas = {MakeArea("Name that fills thirty chars!!", std::string(40, 'P')),
                                   MakeArea("Thirty-one is one past the end", std::string(40, 'Q'))};
  areas[0].Name[0] = 255;
  areas[0].Path[0] = 255;
  areas[1].Name[0] = 31;
  areas[1].Path[0] = 41;
  RaFixture ra(areas);
  ScopedCwd cwd(ra.dir.path);
  AppConsole console;
  // The form of each, the control file, and a cut and paste (which changes nothing
  // but asks to save).
  console.Keys({bios::Enter, bios::Esc, bios::Down, bios::Enter, bios::Esc, kAltF, bios::Enter,
                bios::Left, bios::Right, bios::Esc, kY});
  RunProgram(console);

  const Snapshot& list = console.LastList();
  EXPECT_EQ(list.Row(5, 4, 40), " 1    Name that fills thirty chars!! ");
  const Snapshot& form = console.First(30, 8, "Name that fills thirty chars!!");
  EXPECT_EQ(form.Row(8, 30, 60), "Name that fills thirty chars!! ");
  EXPECT_EQ(form.Row(9, 30, 70), std::string(40, 'P') + " ");
  const std::string line1 = std::string(40, 'P') + " 10     Name_that_fills_thirty_chars!!\r\n";
  const std::string line2 = std::string(40, 'Q') + " 10     Thirty-one_is_one_past_the_end\r\n";
  const std::vector<uint8_t> control = ReadBytes(ra.dir.File("GRIMSTOK.CTL"));
  EXPECT_EQ(std::string(control.begin(), control.end()), line1 + line2);
  EXPECT_EQ(ra.Saved(), RecordsToBytes(Table200(areas)));
}

// RA longer than a text can hold: cut at 255, so CONFIG.RA cannot be appended and is
// not found, even where the full path names a working RA directory.
TEST(BadInput, RaOf300CharactersIsCutAndReported) {
  TempDir base;
  std::string ra = base.path;
  while (300 - ra.size() > 60) {
    ra += "/" + std::string(59, 'd');
    std::filesystem::create_directory(ra);
  }
  ra += "/" + std::string(300 - ra.size() - 1, 'e');
  std::filesystem::create_directory(ra);
  ASSERT_EQ(ra.size(), 300u);
  const std::vector<uint8_t> config(3186, 1);
  WriteBytes(ra + "/CONFIG.RA", config);
  WriteBytes(ra + "/FILES.RA", RecordsToBytes({MakeArea("Kept", "C:\\K\\")}));
  const std::vector<uint8_t> before = ReadBytes(ra + "/FILES.RA");

  ScopedEnv env("RA", ra.c_str());
  ScriptedConsole console;
  EXPECT_EQ(RunScripted(console, RunMainSequence), 1);
  // The message itself is a text of at most 255 characters.
  const std::string message = "\n\rError: Cannot open " + ra.substr(0, 234);
  EXPECT_EQ(ConsoleTranscript(), message + "\r\n");
  EXPECT_EQ(RowText(2), message.substr(2, 80));
  EXPECT_NE(console.shutdownText().find(message.substr(2)), std::string::npos);
  EXPECT_EQ(ReadBytes(ra + "/FILES.RA"), before);
}

TEST(BadInput, DirectoryWhereAFileBelongsStopsAtStart) {
  struct Case {
    const char* file;
    const char* message;  // after "Error: " and the directory
  } cases[] = {{"FILES.RA", "FILES.RA not found"}, {"CONFIG.RA", "CONFIG.RA"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RaFixture ra({MakeArea("Uploads", "C:\\UP\\")});
    std::filesystem::remove(ra.dir.File(c.file));
    std::filesystem::create_directory(ra.dir.File(c.file));
    ScriptedConsole console;
    EXPECT_EQ(RunScripted(console, RunMainSequence), 1);
    const std::string expected = std::string("Error: ") +
                                 (std::string(c.file) == "CONFIG.RA" ? "Cannot open " : "") +
                                 ra.dir.path + "\\" + c.message;
    EXPECT_EQ(RowText(2, 1, int(expected.size())), expected);
    EXPECT_TRUE(std::filesystem::is_directory(ra.dir.File(c.file)));
  }
}

// FILES.RA taken away after loading: the save says so and the list comes back; a
// second try fails the same way, No quits, and no new FILES.RA has been made.
TEST(BadInput, FilesRaThatVanishesBeforeTheSaveIsNotRecreated) {
  RaFixture ra({MakeArea("Uploads", "C:\\UP\\")});
  AppConsole console;
  console.When(28, 4, " File Areas ", [&] { std::filesystem::remove(ra.FilesRa()); });
  console.Keys({bios::Ins, bios::Esc, kY, bios::Enter, bios::Esc, kY, bios::Enter, bios::Esc, kN});
  RunProgram(console);
  EXPECT_FALSE(std::filesystem::exists(ra.FilesRa()));
  const Snapshot& box = console.Last(32, 12, "Cannot save FILES.RA");
  EXPECT_TRUE(box.Shows(4, 5, " 1    <empty>")) << "the box stands over the list";
  EXPECT_EQ(console.bells(), 5) << "question, failure, question, failure, question";
}

// Write-protected after loading, the file and its folder (a folder the saver may write
// to lets the file be replaced whatever its mode): the save fails without touching the
// file; once the protection is lifted, the next try saves the changes.
int SaveAfterWriteProtection(const std::string& files) {
  AppConsole console;
  const std::vector<uint8_t> before = ReadBytes(files);
  const std::string folder = std::filesystem::path(files).parent_path().string();
  bool unchanged = false;
  // As nobody (the test run as root) the folder is root's: not writable, and not ours
  // to change.
  console.When(28, 4, " File Areas ", [&] {
    chmod(files.c_str(), 0444);
    chmod(folder.c_str(), 0555);
  });
  console.When(32, 12, "Cannot save FILES.RA", [&] {
    unchanged = ReadBytes(files) == before;
    chmod(files.c_str(), 0644);
    chmod(folder.c_str(), 0755);
  });
  console.Keys({bios::Ins, bios::Esc, kY, bios::Enter, bios::Esc, kY});
  ClearAreaTable();
  const int code = RunScripted(console, RunMainSequence);
  if (code != 0) return 10 + code;
  if (!console.EverShows(32, 12, "Cannot save FILES.RA")) return 2;
  if (!unchanged) return 3;
  return ReadBytes(files).size() == 200 * sizeof(AreaRecord) ? 0 : 4;
}

TEST(BadInput, FilesRaWriteProtectedBeforeTheSaveKeepsTheChanges) {
  RaFixture ra({MakeArea("Uploads", "C:\\UP\\")});
  // As root a mode stops nothing: the check runs as nobody, who must own the files.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(ra.FilesRa().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(ra.dir.File("CONFIG.RA").c_str(), 65534, 65534), 0);
  }
  EXPECT_EQ(RunUnprivileged(SaveAfterWriteProtection, ra.FilesRa()), 0);
  const std::vector<uint8_t> saved = ra.Saved();
  ASSERT_EQ(saved.size(), 200 * sizeof(AreaRecord));
  EXPECT_EQ(saved[0], 0) << "area 1 is the inserted empty one";
  EXPECT_EQ(saved[sizeof(AreaRecord)], 7) << "and Uploads follows it";
}

}  // namespace
