// The start-up checks of the main sequence: each message, where it stands, its exit code.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "app/main_sequence.h"
#include "platform/visible_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/scripted_console.h"

namespace {

enum class Setup { None, NoConfig, ShortConfig, NoFiles, Complete };

struct StartupCase {
  const char* label;
  Setup setup;
  bool trailingBackslash;
  const char* message;  // what follows "Error: " on row 2; %s stands for the directory
};

void Prepare(const TempDir& dir, Setup setup) {
  if (setup == Setup::None || setup == Setup::NoConfig) return;
  WriteRaDirectory(dir, {MakeArea("Uploads", "C:\\UP\\")});
  if (setup == Setup::ShortConfig) WriteBytes(dir.File("CONFIG.RA"), std::vector<uint8_t>(3185, 0));
  if (setup == Setup::NoFiles) unlink(dir.File("FILES.RA").c_str());
}

TEST(Startup, EachFailingCheckStopsWithItsMessageOnRow2AndExitCode1) {
  const StartupCase cases[] = {
      {"no config", Setup::NoConfig, false, "Cannot open %sCONFIG.RA"},
      {"no config, RA ends in a backslash", Setup::NoConfig, true, "Cannot open %sCONFIG.RA"},
      {"config one byte short", Setup::ShortConfig, false, "Cannot read %sCONFIG.RA"},
      {"no area file", Setup::NoFiles, false, "%sFILES.RA not found"},
  };
  for (const StartupCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    Prepare(dir, c.setup);
    const std::string ra = dir.path + (c.trailingBackslash ? "\\" : "");
    ScopedEnv env("RA", ra.c_str());
    ScriptedConsole console;
    EXPECT_EQ(RunScripted(console, RunMainSequence), 1);
    std::string expected = std::string("Error: ") + c.message;
    expected.replace(expected.find("%s"), 2, dir.path + "\\");
    EXPECT_EQ(RowText(2, 1, int(expected.size())), expected);
    EXPECT_EQ(AttrAt(1, 2), 0x07);
    EXPECT_EQ(RowText(1), std::string(80, ' ')) << "the message stands on a cleared screen";
    EXPECT_NE(console.shutdownText().find(expected), std::string::npos)
        << "the message stays readable in the shell";
  }
}

// Both files are opened for writing too, so read-only ones fail at start.
TEST(Startup, ReadOnlyFilesFailAtStart) {
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {{"CONFIG.RA", "Cannot open %sCONFIG.RA"}, {"FILES.RA", "%sFILES.RA not found"}};
  for (const Case& c : cases) {
    TempDir dir;
    Prepare(dir, Setup::Complete);
    // Writable for whoever runs the check, but the one file under test.
    chmod(dir.File("CONFIG.RA").c_str(), 0666);
    chmod(dir.File("FILES.RA").c_str(), 0666);
    chmod(dir.File(c.file).c_str(), 0444);
    ScopedEnv env("RA", dir.path.c_str());
    std::string expected = std::string("Error: ") + c.message;
    expected.replace(expected.find("%s"), 2, dir.path + "\\");
    const int code = RunUnprivileged(
        [](const std::string& text) {
          ScriptedConsole console;
          const int exit = RunScripted(console, RunMainSequence);
          return exit == 1 && RowText(2, 1, int(text.size())) == text ? 0 : 99;
        },
        expected);
    EXPECT_EQ(code, 0) << c.file;
  }
}

TEST(Startup, MissingOrEmptyRaIsReportedFirst) {
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv env("RA", value);
    ScriptedConsole console;
    EXPECT_EQ(RunScripted(console, RunMainSequence), 1);
    EXPECT_EQ(RowText(2, 1, 38), "Error: RA environment variable not set");
    EXPECT_EQ(RowText(3, 1, 63), "Give the RA directory: zelo /path/to/ra, or RA=/path/to/ra zelo");
  }
}

TEST(Startup, SingleBackslashGetsNoSecondOne) {
  ScopedEnv env("RA", "\\");
  ScriptedConsole console;
  EXPECT_EQ(RunScripted(console, RunMainSequence), 1);
  EXPECT_EQ(RowText(2, 1, 29), "Error: Cannot open \\CONFIG.RA");
}

TEST(Startup, ConfigOfExactlyOneRecordOrLongerPasses) {
  for (size_t size : {size_t(3186), size_t(5000)}) {
    TempDir dir;
    Prepare(dir, Setup::Complete);
    WriteBytes(dir.File("CONFIG.RA"), std::vector<uint8_t>(size, 1));
    const std::vector<uint8_t> before = ReadBytes(dir.File("FILES.RA"));
    ScopedEnv env("RA", dir.path.c_str());
    ScriptedConsole console;
    console.Key(bios::Esc);
    EXPECT_EQ(RunScripted(console, RunMainSequence), 0) << size;
    EXPECT_EQ(ReadBytes(dir.File("FILES.RA")), before) << "nothing changed, nothing written";
  }
}

// Neither file is opened as anything but a plain file: a FIFO without a writer used
// to block the open for ever, with the terminal in raw mode.
TEST(Startup, WhatIsNotAPlainFileGivesItsMessageAtOnce) {
  struct Case {
    const char* what;
    const char* file;
    std::function<void(const std::string& at)> make;
    const char* message;
  };
  const auto fifo = [](const std::string& at) { mkfifo(at.c_str(), 0666); };
  const auto directory = [](const std::string& at) { mkdir(at.c_str(), 0755); };
  const auto device = [](const char* dev) {
    return [dev](const std::string& at) { symlink(dev, at.c_str()); };
  };
  const std::vector<Case> cases = {
      {"FIFO", "CONFIG.RA", fifo, "Cannot open %sCONFIG.RA"},
      {"directory", "CONFIG.RA", directory, "Cannot open %sCONFIG.RA"},
      {"/dev/zero", "CONFIG.RA", device("/dev/zero"), "Cannot open %sCONFIG.RA"},
      {"FIFO", "FILES.RA", fifo, "%sFILES.RA not found"},
      {"directory", "FILES.RA", directory, "%sFILES.RA not found"},
      {"/dev/null", "FILES.RA", device("/dev/null"), "%sFILES.RA not found"},
  };
  alarm(20);  // a blocked open ends the test program instead of hanging it
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " at " + c.file);
    TempDir dir;
    Prepare(dir, Setup::Complete);
    unlink(dir.File(c.file).c_str());
    c.make(dir.File(c.file));
    ScopedEnv env("RA", dir.path.c_str());
    ScriptedConsole console;
    EXPECT_EQ(RunScripted(console, RunMainSequence), 1);
    std::string expected = std::string("Error: ") + c.message;
    expected.replace(expected.find("%s"), 2, dir.path + "\\");
    EXPECT_EQ(RowText(2, 1, int(expected.size())), expected);
  }
  alarm(0);
}

// RA comes from outside: on the normal screen its control bytes are shown, never
// obeyed (an ESC there could retitle the window or clear the screen).
TEST(Startup, ControlBytesInRaAreShownNotObeyed) {
  const std::string planted = "/tmp/\x1b]0;owned\x07\x1b[2J\r\nfake";
  ScopedEnv env("RA", planted.c_str());
  ScriptedConsole console;
  EXPECT_EQ(RunScripted(console, RunMainSequence), 1);
  const std::string shown = NormalScreenText(console.shutdownText(), LocaleCharset::Utf8);
  EXPECT_EQ(shown, "\nError: Cannot open /tmp/^[]0;owned^G^[[2J^M^Jfake\\CONFIG.RA\n");
  // On the PC screen the same one row: the quoted CR and LF moved nothing.
  EXPECT_EQ(RowText(2, 1, 59), "Error: Cannot open /tmp/^[]0;owned^G^[[2J^M^Jfake\\CONFIG.RA");
  EXPECT_EQ(RowText(3), std::string(80, ' '));
  EXPECT_EQ(console.bells(), 0) << "the quoted BEL rang nothing";
}

}  // namespace
