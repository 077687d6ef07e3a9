// GRIMSTOK.CTL and the FrontDoor request file: their lines, their bytes on disk and
// every way the export can fail without ending the program.
#include <gtest/gtest.h>

#include <strings.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/export.h"
#include "platform/replace_file.h"
#include "tests/support/app_console.h"

namespace {

const KeyStroke kY{'Y', 0};

std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

size_t Entries(const std::string& dir) {
  const std::filesystem::directory_iterator entries(dir);
  return size_t(std::distance(begin(entries), end(entries)));
}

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

// Anything already at the name is "there", whatever it is and whether it can be read:
// never truncated, followed or waited on. Unmended, a FIFO blocked the open, a
// dangling link's target was made and an unreadable file counted as absent.
TEST(Export, RequestFileRefusals) {
  struct Case {
    const char* what;
    std::string typed;    // then Enter; "\x1b" for Esc
    const char* message;  // null: none may show
    int bells;
  };
  const std::vector<Case> cases = {
      {"a name of another case exists", "FD.REQ", "File allready exist", 1},
      {"the directory does not exist", "nodir\\fd.req", "Cannot create file: Path not found", 1},
      {"the name is a directory", "sub", "File allready exist", 1},
      {"the name is a FIFO", "fifo", "File allready exist", 1},
      {"the name is a link to a file", "link", "File allready exist", 1},
      {"the name is a dangling link", "dangling", "File allready exist", 1},
      {"the name is a link to a device", "null", "File allready exist", 1},
      {"a letter the C locale cannot spell", "caf\x82", "Cannot create file: Letter not in locale",
       1},
      {"Esc in the name", "\x1b", nullptr, 0},
      {"an empty name", "", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RaFixture ra(ExportFixture());
    ScopedCwd cwd(ra.dir.path);
    ScopedEnv locale("LC_ALL", "C");
    WriteBytes(ra.dir.File("fd.req"), Text("keep me"));
    std::filesystem::create_directory(ra.dir.File("sub"));
    mkfifo(ra.dir.File("fifo").c_str(), 0666);
    std::filesystem::create_symlink(ra.dir.File("fd.req"), ra.dir.File("link"));
    std::filesystem::create_symlink(ra.dir.File("made"), ra.dir.File("dangling"));
    std::filesystem::create_symlink("/dev/null", ra.dir.File("null"));
    const size_t entriesBefore = Entries(ra.dir.path);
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
    EXPECT_EQ(Entries(ra.dir.path), entriesBefore) << "nothing was made, not even a link's target";
    EXPECT_TRUE(std::filesystem::is_fifo(ra.dir.File("fifo")));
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

// The sysop's own file, write-only for its owner: it cannot be read, but it is there.
// Run as nobody, since root reads it anyway.
TEST(Export, AnUnreadableRequestFileIsStillThere) {
  RaFixture ra(ExportFixture());
  WriteBytes(ra.dir.File("fd.req"), Text("keep me"));
  // Root gives the folder to nobody, who then runs the case; anyone else runs it as
  // themselves.
  if (StartedAsRoot()) {
    for (const auto& e : std::filesystem::directory_iterator(ra.dir.path)) {
      ASSERT_EQ(chown(e.path().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chown(ra.dir.path.c_str(), 65534, 65534), 0);
  }
  chmod(ra.dir.File("fd.req").c_str(), 0200);
  const int shown = RunUnprivileged(
      [](const std::string& dir) {
        if (access((dir + "/fd.req").c_str(), R_OK) == 0) return 2;  // not a test of anything
        ScopedCwd cwd(dir);
        AppConsole console;
        console.Key(bios::AltR).Text("fd.req").Keys({bios::Enter, bios::Enter, bios::Esc});
        RunProgram(console);
        return console.EverShows(32, 12, "File allready exist") ? 0 : 1;
      },
      ra.dir.path);
  EXPECT_EQ(shown, 0) << "2: the file could be read, so the case was not set up";
  chmod(ra.dir.File("fd.req").c_str(), 0600);
  EXPECT_EQ(ReadBytes(ra.dir.File("fd.req")), Text("keep me"));
}

// A typed name is made as the locale spells it, so that ls shows it as typed.
TEST(Export, RequestFileNameInTheLocalesCharset) {
  const struct {
    const char* locale;
    const char* stored;
  } cases[] = {{"en_US.UTF-8", "caf\xc3\xa9.req"}, {"de_DE.ISO-8859-1", "caf\xe9.req"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    RaFixture ra(ExportFixture());
    ScopedCwd cwd(ra.dir.path);
    ScopedEnv locale("LC_ALL", c.locale);
    AppConsole console;
    console.Key(bios::AltR).Text("caf\x82.req").Keys({bios::Enter, bios::Enter, bios::Esc});
    RunProgram(console);
    EXPECT_EQ(ReadBytes(ra.dir.File(c.stored)), Text(kRequestFile));
    EXPECT_TRUE(console.EverShows(32, 12, "File created!"));
  }
}

// A name or path from a damaged or hostile FILES.RA: a CR, LF or 1Ah used to split
// the area's line in two (or end the file for a DOS reader); each is a blank now.
TEST(Export, ControlBytesInNamesAndPathsNeverSplitALine) {
  RaFixture ra({MakeArea("Evil\r\nD:\\FAKE 0 Injected\x1a!", "C:\\A\rB\\\n", 5),
                MakeArea(std::string("Tab\tNul\0Del\x7f", 12), "\x1b[2J\\", 7)});
  ScopedCwd cwd(ra.dir.path);
  AppConsole console;
  console.Keys({bios::AltF, bios::Enter})
      .Key(bios::AltR)
      .Text("fd.req")
      .Keys({bios::Enter, bios::Enter, bios::Esc});
  RunProgram(console);
  const std::string control = "C:\\A B\\ " + std::string(32, ' ') +
                              " 5      Evil__D:\\FAKE_0_Injected_!\r\n" + " [2J" +
                              std::string(36, ' ') + " 7      Tab_Nul_Del_\r\n";
  EXPECT_EQ(ReadBytes(ra.dir.File("GRIMSTOK.CTL")), Text(control));
  EXPECT_EQ(ReadBytes(ra.dir.File("fd.req")), Text("C:\\A B\\ \r\n [2J\r\n"));
}

// GRIMSTOK.CTL is made beside its name and renamed over it: whatever stood there is
// replaced, never opened or written through, and a replaced file keeps its mode.
TEST(Export, ControlFileReplacesWhatIsAtItsName) {
  struct Case {
    const char* what;
    const char* name;  // the name in the directory, in its case
    std::function<void(const std::string& at, const std::string& other)> prepare;
    mode_t mode;  // of the file afterwards
  };
  const mode_t fresh = 0666 & ~[] {
    const mode_t m = umask(0);
    umask(m);
    return m;
  }();
  const std::vector<Case> cases = {
      {"nothing", "GRIMSTOK.CTL", [](const std::string&, const std::string&) {}, fresh},
      {"a file of mode 0640, in another case", "grimstok.ctl",
       [](const std::string& at, const std::string&) {
         WriteBytes(at, Text("old"));
         chmod(at.c_str(), 0640);
       },
       0640},
      {"a link to another file", "GRIMSTOK.CTL",
       [](const std::string& at, const std::string& other) {
         WriteBytes(other, Text("not yours"));
         std::filesystem::create_symlink(other, at);
       },
       fresh},
      {"a dangling link", "GRIMSTOK.CTL",
       [](const std::string& at, const std::string& other) {
         std::filesystem::create_symlink(other, at);
       },
       fresh},
      {"a FIFO", "GRIMSTOK.CTL",
       [](const std::string& at, const std::string&) { mkfifo(at.c_str(), 0600); }, fresh},
      {"a link to /dev/zero", "GRIMSTOK.CTL",
       [](const std::string& at, const std::string&) {
         std::filesystem::create_symlink("/dev/zero", at);
       },
       fresh},
  };
  alarm(20);  // a FIFO opened by mistake would block: end the test program instead
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RaFixture ra(ExportFixture());
    ScopedCwd cwd(ra.dir.path);
    const std::string other = ra.dir.File("other");
    c.prepare(ra.dir.File(c.name), other);
    const bool otherExisted = std::filesystem::exists(other);
    AppConsole console;
    console.Keys({bios::AltF, bios::Esc, bios::Esc});
    RunProgram(console);
    EXPECT_TRUE(console.EverShows(31, 12, "GRIMSTOK.CTL created"));
    const std::string at = ra.dir.File(c.name);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(at)));
    EXPECT_EQ(ReadBytes(at), Text(kControlFile));
    struct stat st {};
    stat(at.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (otherExisted) {
      EXPECT_EQ(ReadBytes(other), Text("not yours")) << "the link's target is untouched";
    } else {
      EXPECT_FALSE(std::filesystem::exists(other)) << "a dangling link's target is not made";
    }
    size_t names = 0;
    for (auto& e : std::filesystem::directory_iterator(ra.dir.path)) {
      names += strcasecmp(e.path().filename().c_str(), "GRIMSTOK.CTL") == 0;
      EXPECT_NE(e.path().filename().string()[0], '.') << "no temp file is left";
    }
    EXPECT_EQ(names, 1u) << "one GRIMSTOK.CTL, in the case it had";
  }
  alarm(0);
}

// Where the directory may not be written, GRIMSTOK.CTL is written over itself, but
// only into a plain file of its own: never through a link, into a FIFO, or into a
// file another name shares. As nobody, in a directory of root's.
TEST(Export, ControlFileInADirectoryThatCannotBeWrittenIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: runs the export as another user";
  struct Case {
    const char* what;
    std::function<void(const std::string& at, const std::string& other)> prepare;
    const char* message;
    bool written;  // GRIMSTOK.CTL holds the new lines (in the same file)
  };
  const std::string longer(3000, 'o');
  const std::vector<Case> cases = {
      {"a longer file of the user's: cut to the new lines",
       [&](const std::string& at, const std::string&) {
         WriteBytes(at, Text(longer));
         chmod(at.c_str(), 0666);
       },
       "GRIMSTOK.CTL created", true},
      {"nothing there", [](const std::string&, const std::string&) {},
       "Cannot create file: Access denied", false},
      {"a link to a file the user may write",
       [](const std::string& at, const std::string& other) {
         std::filesystem::create_symlink(other, at);
       },
       "Cannot create file: Access denied", false},
      {"a second name of a file the user may write",
       [](const std::string& at, const std::string& other) {
         EXPECT_EQ(link(other.c_str(), at.c_str()), 0);
       },
       "Cannot create file: Access denied", false},
      {"a FIFO", [](const std::string& at, const std::string&) { mkfifo(at.c_str(), 0666); },
       "Cannot create file: Access denied", false},
      {"a file the user may not write",
       [](const std::string& at, const std::string&) { WriteBytes(at, Text("root's")); },
       "Cannot create file: Access denied", false},
  };
  alarm(20);  // a FIFO opened by mistake would block: end the test program instead
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RaFixture ra(ExportFixture());
    chmod(ra.dir.File("CONFIG.RA").c_str(), 0666);
    chmod(ra.FilesRa().c_str(), 0666);
    TempDir side;
    const std::string at = side.File("GRIMSTOK.CTL");
    const std::string other = ra.dir.File("victim");
    WriteBytes(other, Text("not yours"));
    chmod(other.c_str(), 0666);
    c.prepare(at, other);
    struct stat before {};
    const bool existed = lstat(at.c_str(), &before) == 0;
    const std::vector<uint8_t> old = existed && S_ISREG(before.st_mode) ? ReadBytes(at) : std::vector<uint8_t>{};
    chmod(side.path.c_str(), 0555);
    const pid_t child = fork();
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(250);
      ScopedCwd cwd(side.path);
      AppConsole console;
      console.Keys({bios::AltF, bios::Esc, bios::Esc});
      ClearAreaTable();
      const bool ended = RunScripted(console, RunMainSequence) == 0 && console.ScriptDone();
      const bool shown = console.EverShows(c.written ? 31 : 32, 12, c.message);
      _exit((ended ? 0 : 1) | (shown ? 0 : 2));
    }
    int status = 0;
    waitpid(child, &status, 0);
    chmod(side.path.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status)) << "the export died";
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "the program did not end normally";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "no box \"" << c.message << "\"";
    EXPECT_EQ(ReadBytes(other), Text("not yours"));
    struct stat after {};
    const bool exists = lstat(at.c_str(), &after) == 0;
    EXPECT_EQ(exists, existed);
    if (c.written) {
      EXPECT_EQ(ReadBytes(at), Text(kControlFile));
      EXPECT_EQ(after.st_ino, before.st_ino) << "in place: the same file";
    } else if (exists && S_ISREG(after.st_mode)) {
      EXPECT_EQ(ReadBytes(at), old);
    }
  }
  alarm(0);
}

// A failing side file used to end the program and lose every unsaved change: now a
// box says why, the old GRIMSTOK.CTL stays whole, and the work goes on.
TEST(Export, SideFileFailuresKeepTheOldFileAndTheProgramGoing) {
  struct Case {
    const char* what;
    bool control;  // GRIMSTOK.CTL, or a request file
    std::function<void(const std::string& at)> prepare;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"GRIMSTOK.CTL is a directory", true,
       [](const std::string& at) { std::filesystem::create_directory(at); },
       "Cannot create file: Access denied"},
      {"GRIMSTOK.CTL over a file-size limit", true,
       [](const std::string& at) { WriteBytes(at, Text("old and whole")); },
       "Cannot write file: File too large"},
      {"a request file over a file-size limit", false, [](const std::string&) {},
       "Cannot write, removed: File too large"},
  };
  IgnoreFileSizeSignal();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lines long enough that the limit below stops them part way.
    std::vector<AreaRecord> records(
        200, MakeArea("An area", "C:\\FILES\\" + std::string(29, 'X') + "\\", 1));
    records[0] = AreaRecord{};
    RaFixture ra(records);
    ScopedCwd cwd(ra.dir.path);
    const std::string at = ra.dir.File(c.control ? "GRIMSTOK.CTL" : "fd.req");
    c.prepare(at);
    const std::vector<uint8_t> before =
        std::filesystem::is_regular_file(at) ? ReadBytes(at) : std::vector<uint8_t>{};
    AppConsole console;
    console.When(28, 4, " File Areas ", [] {
      // After the load, so that only the side file meets the limit.
      rlimit limit{4096, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &limit);
    });
    if (c.control) {
      console.Keys({bios::Del, bios::AltF, bios::Enter, bios::Esc, kY});
    } else {
      console.Keys({bios::Del, bios::AltR})
          .Text("fd.req")
          .Keys({bios::Enter, bios::Enter, bios::Esc, kY});
    }
    console.When(32, 12, "Cannot", [] {
      rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &limit);
    });
    RunProgram(console);
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &unlimited);
    EXPECT_EQ(console.bells(), 2) << "the failure and the save question";
    EXPECT_TRUE(console.EverShows(32, 12, c.message));
    if (std::filesystem::is_directory(at)) continue;
    if (c.control) {
      EXPECT_EQ(ReadBytes(at), before) << "the old file stays whole";
    } else {
      EXPECT_FALSE(std::filesystem::exists(at)) << "the piece of a new file is removed";
    }
    const std::vector<uint8_t> saved = ra.Saved();
    EXPECT_EQ(std::string(saved.begin() + 1, saved.begin() + 1 + saved[0]), "An area")
        << "the deletion of area 1 was saved after all";
  }
}

// A full disk, for real: a small tmpfs mounted by the test, in a mount namespace of
// its own.
TEST(Export, FullDiskKeepsTheOldControlFile) {
  ZELO_PRIVATE_MOUNTS("mounts a 64 KB file system to fill it");
  TempDir mount;
  ASSERT_EQ(::mount("tmpfs", mount.path.c_str(), "tmpfs", 0, "size=64k"), 0)
      << "cannot mount a small tmpfs: " << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{mount.path};
  const std::vector<AreaRecord> records(200, MakeArea("An area", "C:\\FILES\\AREA\\", 1));
  RaFixture ra(records);
  ScopedCwd cwd(mount.path);
  const std::vector<uint8_t> old = Text("old GRIMSTOK.CTL, whole\r\n");
  WriteBytes(mount.path + "/GRIMSTOK.CTL", old);
  // Leave less room than the new file needs (200 lines of 58 bytes).
  std::vector<uint8_t> filler(64 * 1024 - 8 * 1024, 'f');
  WriteBytes(mount.path + "/filler", filler);
  AppConsole console;
  console.Keys({bios::AltF, bios::Enter, bios::Esc});
  RunProgram(console);
  EXPECT_TRUE(console.EverShows(32, 12, "Cannot write file: Disk full"));
  EXPECT_EQ(ReadBytes(mount.path + "/GRIMSTOK.CTL"), old);
  EXPECT_EQ(Entries(mount.path), 2u) << "no temp file is left";
}

}  // namespace
