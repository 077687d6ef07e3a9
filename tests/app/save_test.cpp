// Saving FILES.RA: where the new bytes go (replaced whole, or in place where that
// cannot be done), what the file keeps, the question when someone else changed it,
// and every failure (box with the reason, file as it was, edits kept, retry works).
// Recovery files: recovery_test.cpp.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "app/recovery.h"
#include "platform/replace_file.h"
#include "tests/support/app_console.h"

namespace {

using Records = std::vector<AreaRecord>;
constexpr uid_t kNobody = 65534;
const KeyStroke kY{'Y', 0}, kN{'N', 0}, kSmallY{'y', 0};
// The changed-on-disk question takes only keys pressed this long after it shows.
constexpr int kGuardMs = 700;

std::vector<uint8_t> Bytes(const Records& records) { return RecordsToBytes(records); }

struct stat StatOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// --- where the bytes go -----------------------------------------------------------

TEST(SaveAreas, ReplacesTheFileAndKeepsWhatTheSysopSetUp) {
  const Records start = NumberedAreas(201);  // record 201 lies past the table
  struct Case {
    const char* what;
    std::function<std::string(const TempDir&)> setUp;  // returns the file that must hold the data
    std::function<void(const TempDir&, const struct stat& before)> check;
  };
  const std::vector<Case> cases = {
      {"a symlink stays, its target is replaced",
       [&](const TempDir& d) {
         mkdir(d.File("data").c_str(), 0755);
         WriteBytes(d.File("data/areas.dat"), Bytes(start));
         unlink(d.File("FILES.RA").c_str());
         EXPECT_EQ(symlink("data/areas.dat", d.File("FILES.RA").c_str()), 0);
         return d.File("data/areas.dat");
       },
       [](const TempDir& d, const struct stat&) {
         EXPECT_TRUE(S_ISLNK(StatOf(d.File("FILES.RA")).st_mode));
         EXPECT_TRUE(NoDotFiles(d.File("data")));
       }},
      {"a second hard link shares the new data (written in place)",
       [&](const TempDir& d) {
         EXPECT_EQ(link(d.File("FILES.RA").c_str(), d.File("BACKUP.RA").c_str()), 0);
         return d.File("BACKUP.RA");
       },
       [](const TempDir& d, const struct stat& before) {
         EXPECT_EQ(StatOf(d.File("FILES.RA")).st_ino, before.st_ino);
         EXPECT_EQ(StatOf(d.File("FILES.RA")).st_nlink, 2u);
       }},
      {"mode 0640 and owner nobody are kept",
       [&](const TempDir& d) {
         if (!RootFor("gives FILES.RA to another owner")) return std::string();
         chmod(d.File("FILES.RA").c_str(), 0640);
         EXPECT_EQ(chown(d.File("FILES.RA").c_str(), kNobody, kNobody), 0);
         return d.File("FILES.RA");
       },
       [](const TempDir& d, const struct stat& before) {
         const struct stat after = StatOf(d.File("FILES.RA"));
         EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not written over";
         EXPECT_EQ(after.st_mode & 07777, 0640u);
         EXPECT_EQ(after.st_uid, kNobody);
         EXPECT_EQ(after.st_gid, kNobody);
       }},
      {"a file mounted over FILES.RA refuses the rename: written in place",
       [&](const TempDir& d) {
         if (const std::string skipped = PrivateMounts("bind-mounts a file over FILES.RA");
             !skipped.empty()) {
           std::printf("%s (skipped)\n", skipped.c_str());
           return std::string();
         }
         WriteBytes(d.File("mounted.dat"), Bytes(start));
         EXPECT_EQ(mount(d.File("mounted.dat").c_str(), d.File("FILES.RA").c_str(), nullptr,
                         MS_BIND, nullptr),
                   0)
             << "bind mount: " << std::strerror(errno);
         return d.File("mounted.dat");
       },
       [](const TempDir& d, const struct stat&) { umount(d.File("FILES.RA").c_str()); }},
      {"a lower-case files.ra is replaced under its own name",
       [&](const TempDir& d) {
         std::filesystem::rename(d.File("FILES.RA"), d.File("files.ra"));
         return d.File("files.ra");
       },
       [](const TempDir& d, const struct stat&) {
         EXPECT_NE(access(d.File("FILES.RA").c_str(), F_OK), 0) << "never a second FILES.RA";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteRaDirectory(dir, start);
    const std::string data = c.setUp(dir);
    if (data.empty()) continue;  // a part this user cannot set up, said above
    const struct stat before = StatOf(data);
    LoadAndChange(dir.path);
    const SaveResult result = SaveAreas();
    ASSERT_TRUE(result) << "error " << result.error;
    Records changed = start;
    changed[0] = Blanked(start[0]);  // record 201 still follows the 200
    const std::vector<uint8_t> want = Bytes(changed);
    EXPECT_EQ(RecordDifferences(ReadBytes(data), want), "");
    EXPECT_EQ(ChangedFlag, 0) << "nothing is left unsaved";
    EXPECT_TRUE(NoDotFiles(dir.path)) << "a clean save leaves no temporary";
    c.check(dir, before);
  }
}

// --- as an unprivileged user: modes and owners count ------------------------------

// The outcome as an exit status: 0 saved in place, 1 saved replaced, 2 + errno failed.
int SaveAsNobody(const std::string& dir) {
  LoadAndChange(dir);
  if (access((dir + "/MAKE-READ-ONLY").c_str(), F_OK) == 0) chmod((dir + "/FILES.RA").c_str(), 0444);
  const SaveResult result = SaveAreas();
  if (result) return result.inPlace ? 0 : 1;
  return 2 + result.error;
}

TEST(SaveAreas, WhereTheFileCannotBeReplacedItIsWrittenInPlace) {
  ZELO_NEEDS_ROOT("gives FILES.RA and its folder to other users");
  struct Case {
    const char* what;
    mode_t dirMode;
    uid_t fileOwner;
    bool readOnly;  // the file is made read-only after loading
    int outcome;
  };
  const Case cases[] = {
      {"directory not writable", 0555, kNobody, false, 0},
      {"owner cannot be kept", 0755, 0, false, 0},
      {"directory and file not writable: Access denied, nothing written", 0555, kNobody, true,
       2 + EACCES},
      {"all allowed: replaced", 0755, kNobody, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Records start = NumberedAreas(3);
    WriteRaDirectory(dir, start);
    chmod(dir.File("FILES.RA").c_str(), 0666);
    ASSERT_EQ(chown(dir.File("FILES.RA").c_str(), c.fileOwner, c.fileOwner), 0);
    ASSERT_EQ(chown(dir.path.c_str(), kNobody, kNobody), 0);
    if (c.readOnly) {
      WriteBytes(dir.File("MAKE-READ-ONLY"), {});
      ASSERT_EQ(chown(dir.File("FILES.RA").c_str(), kNobody, kNobody), 0);
    }
    chmod(dir.path.c_str(), c.dirMode);
    EXPECT_EQ(RunUnprivileged(SaveAsNobody, dir.path), c.outcome);
    chmod(dir.path.c_str(), 0755);
    Records changed = Table200(start);
    changed[0] = Blanked(start[0]);
    EXPECT_EQ(RecordDifferences(ReadBytes(dir.File("FILES.RA")),
                                c.outcome < 2 ? Bytes(changed) : Bytes(start)),
              "");
    EXPECT_EQ(StatOf(dir.File("FILES.RA")).st_uid, c.readOnly ? kNobody : c.fileOwner);
    EXPECT_TRUE(NoDotFiles(dir.path));
  }
}

// --- changed on disk -------------------------------------------------------------

TEST(SaveAreas, OnlyDifferentBytesCountAsChanged) {
  const Records start = NumberedAreas(4);
  struct Case {
    const char* what;
    std::function<void(const std::string& files)> meanwhile;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"nobody touched it", [](const std::string&) {}, false},
      {"the same bytes written again under a new inode",
       [&](const std::string& f) {
         unlink(f.c_str());
         WriteBytes(f, Bytes(start));
       },
       false},
      {"one byte changed, same size and times",
       [&](const std::string& f) {
         const struct stat before = StatOf(f);
         std::vector<uint8_t> bytes = Bytes(start);
         bytes[300] ^= 1;
         WriteBytes(f, bytes);
         const timespec times[2] = {before.st_atim, before.st_mtim};
         utimensat(AT_FDCWD, f.c_str(), times, 0);
       },
       true},
      // Within one tick of the file times: size and times may all stay the same.
      {"rewritten in place at once with other bytes",
       [&](const std::string& f) {
         FILE* file = std::fopen(f.c_str(), "r+b");
         std::fputc('X', file);
         std::fclose(file);
       },
       true},
      {"grown by a record", [&](const std::string& f) { WriteBytes(f, Bytes(NumberedAreas(5))); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteRaDirectory(dir, start);
    LoadAndChange(dir.path);
    c.meanwhile(dir.File("FILES.RA"));
    const std::vector<uint8_t> theirs = ReadBytes(dir.File("FILES.RA"));
    const SaveResult result = SaveAreas();
    EXPECT_EQ(result.status, c.changed ? SaveStatus::ChangedOnDisk : SaveStatus::Saved);
    if (c.changed) {
      EXPECT_EQ(ReadBytes(dir.File("FILES.RA")), theirs) << "nothing written before the question";
      ASSERT_TRUE(SaveAreas(true));
      EXPECT_EQ(ReadBytes(dir.File("FILES.RA"))[0], 0) << "overwritten when told to";
    }
  }
}

// Another program saved while zelo ran; the question decides.
TEST(ChangedOnDisk, QuestionAndOnlyYOverwrites) {
  const Records start = NumberedAreas(5);
  const std::vector<uint8_t> theirs = Bytes(NumberedAreas(7));
  struct Case {
    const char* what;
    std::vector<KeyStroke> answers;  // to the changed question; the last one decides
    bool overwritten;
  };
  const std::vector<Case> cases = {
      {"Y", {kY}, true},
      {"y", {kSmallY}, true},
      {"N", {kN}, false},
      {"Esc", {bios::Esc}, false},
      {"Enter", {bios::Enter}, false},
      {"other keys are ignored, then N", {{'x', 0}, bios::F1, kN}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RaFixture ra(start);
    AppConsole console;
    console.When(28, 4, " File Areas ", [&] { WriteBytes(ra.FilesRa(), theirs); });
    console.Keys({bios::Ins, bios::Esc, kY}).Wait(kGuardMs);
    for (const KeyStroke& k : c.answers) console.Key(k);
    // After No the list is back: Esc asks to save again, No leaves.
    if (!c.overwritten) console.Keys({bios::Esc, kN});
    RunProgram(console);
    if (c.overwritten) {
      EXPECT_EQ(RecordDifferences(ra.Saved(), InsertedAtOne(start)), "");
    } else {
      EXPECT_EQ(ra.Saved(), theirs);
    }
    EXPECT_EQ(console.bells(), c.overwritten ? 2 : 3) << "each question rings";
  }

  // The box as it stands: over the list, in the style of the other questions.
  RaFixture ra(start);
  AppConsole console(true);
  console.When(28, 4, " File Areas ", [&] { WriteBytes(ra.FilesRa(), theirs); });
  console.Keys({bios::Ins, bios::Esc, kY}).Wait(kGuardMs);
  console.Click(0);  // a click answers No here
  console.Keys({bios::Esc, kN});
  RunProgram(console);
  EXPECT_EQ(ra.Saved(), theirs);
  const Snapshot& box = console.First(27, 12, "FILES.RA has changed on disk since");
  Canvas want;
  want.picture = box;
  want.SingleFrame(25, 10, 62, 15, Colour(0, 7));
  want.Put(27, 12, "FILES.RA has changed on disk since", Colour(0, 7));
  want.Put(27, 13, "it was loaded, overwrite (y/N) ?", Colour(0, 7));
  EXPECT_EQ(Differences(box, want.picture), "");
  EXPECT_EQ(box.cursorColumn, 60);
  EXPECT_EQ(box.cursorRow, 13);
  EXPECT_TRUE(box.CursorVisible());
}

TEST(ChangedOnDisk, NoQuestionWhenNobodyChangedTheFile) {
  const Records start = NumberedAreas(5);
  RaFixture ra(start);
  AppConsole console;
  // Touched and rewritten with the same bytes: not a change.
  console.When(28, 4, " File Areas ", [&] {
    unlink(ra.FilesRa().c_str());
    WriteBytes(ra.FilesRa(), Bytes(start));
  });
  console.Keys({bios::Ins, bios::Esc, kY});
  RunProgram(console);
  EXPECT_FALSE(console.EverShows(27, 12, "FILES.RA has changed"));
  EXPECT_EQ(RecordDifferences(ra.Saved(), InsertedAtOne(start)), "");
}

// --- failures: box with the reason, file as it was, edits kept, retry works -------

// An RA directory on its own small file system, so that a full disk, a read-only
// disk and a limit can be made and taken away again.
struct FaultCase {
  const char* what;
  const char* reason;
  const char* disk;  // tmpfs size
  std::function<void(const std::string& dir)> inChild;   // before the program starts
  std::function<void(const std::string& dir)> onList;    // once the list shows
  std::function<void(const std::string& dir)> fix;       // while the failure box shows
  int records = 199;  // in FILES.RA at start
  bool asNobody = false;  // the child becomes nobody: root only
};

// Takes every free byte of the file system at dir.
void FillDisk(const std::string& dir) {
  const std::vector<uint8_t> block(4096, 'f');
  FILE* filler = std::fopen((dir + "/FILLER").c_str(), "wb");
  while (filler && std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
         std::fflush(filler) == 0) {
  }
  if (filler) std::fclose(filler);
}

bool Remount(const std::string& dir, const char* options) {
  return mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT, options) == 0;
}

// Failed checks as bits of the exit status: the child runs the program so that
// limits, mounts and a changed user end with it.
enum FaultCheck { kNoBox = 1, kWrongReason = 2, kFileTouched = 4, kRetryLost = 8, kTempLeft = 16,
                  kNoEnd = 32 };

int RunFaultCase(const FaultCase& c, const std::string& dir, const Records& start) {
  c.inChild(dir);
  int failed = kNoBox;
  AppConsole console;
  console.When(28, 4, " File Areas ", [&] { c.onList(dir); });
  console.When(32, 12, "Cannot save FILES.RA", [&] {
    failed &= ~kNoBox;
    const std::string text = std::string("Cannot save FILES.RA: ") + c.reason;
    if (RowText(12, 32, 31 + int(text.size())) != text) failed |= kWrongReason;
    if (ReadBytes(dir + "/FILES.RA") != Bytes(start)) failed |= kFileTouched;
    if (!NoDotFiles(dir)) failed |= kTempLeft;
    c.fix(dir);
  });
  // Insert, save (fails), close the box, back on the list: save again.
  console.Keys({bios::Ins, bios::Esc, kY, bios::Enter, bios::Esc, kY});
  ClearAreaTable();
  if (RunScripted(console, RunMainSequence) != 0 || !console.ScriptDone()) failed |= kNoEnd;
  if (ReadBytes(dir + "/FILES.RA") != InsertedAtOne(start)) failed |= kRetryLost;
  return failed;
}

TEST(SaveFailure, EachCauseSaysWhyKeepsTheFileAndTheEditsAndRetryWorks) {
  ZELO_PRIVATE_MOUNTS("mounts small file systems to fill them and turn them read-only");
  const auto none = [](const std::string&) {};
  const std::vector<FaultCase> cases = {
      // 40k holds the old file, not a second copy beside it.
      {"full disk", "Disk full", "size=40k", none, none,
       [](const std::string& d) { Remount(d, "size=1m"); }},
      {"file-size limit (ulimit -f)", "File too large", "size=1m",
       [](const std::string&) {
         IgnoreFileSizeSignal();
         rlimit limit{};
         getrlimit(RLIMIT_FSIZE, &limit);
         limit.rlim_cur = 20000;
         setrlimit(RLIMIT_FSIZE, &limit);
       },
       none,
       [](const std::string&) {
         rlimit limit{};
         getrlimit(RLIMIT_FSIZE, &limit);
         limit.rlim_cur = limit.rlim_max;
         setrlimit(RLIMIT_FSIZE, &limit);
       }},
      {"disk turned read-only", "Disk is read-only", "size=1m", none,
       [](const std::string& d) { Remount(d, "ro"); },
       [](const std::string& d) { Remount(d, "rw"); }},
      // In place (a second hard link), a short file cannot grow: the reservation fails
      // before a byte is written.
      {"no room to grow in place", "Disk full", "size=40k", none,
       [](const std::string& d) {
         link((d + "/FILES.RA").c_str(), (d + "/BACKUP.RA").c_str());
         FillDisk(d);
       },
       [](const std::string& d) { unlink((d + "/FILLER").c_str()); }, 5},
      {"file and directory not writable (as nobody)", "Access denied", "size=1m",
       [](const std::string&) {
         if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(250);
       },
       [](const std::string& d) {
         chmod(d.c_str(), 0555);
         chmod((d + "/FILES.RA").c_str(), 0444);
       },
       [](const std::string& d) { chmod((d + "/FILES.RA").c_str(), 0644); }, 199, true},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asNobody && !RootFor("runs the save as another user")) continue;
    // 199 records: nearly the whole 25,200 bytes already, a second copy does not fit a
    // small disk.
    const Records start = NumberedAreas(c.records);
    TempDir dir;
    ASSERT_EQ(mount("tmpfs", dir.path.c_str(), "tmpfs", 0, (std::string(c.disk) + ",mode=0755").c_str()), 0)
        << std::strerror(errno);
    WriteRaDirectory(dir, start);
    chown(dir.path.c_str(), kNobody, kNobody);
    chown(dir.File("FILES.RA").c_str(), kNobody, kNobody);
    chown(dir.File("CONFIG.RA").c_str(), kNobody, kNobody);
    ScopedEnv ra("RA", dir.path.c_str());
    const pid_t child = fork();
    if (child == 0) _exit(RunFaultCase(c, dir.path, start));
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died: status " << status;
    const int failed = WEXITSTATUS(status);
    EXPECT_EQ(failed & kNoBox, 0) << "no failure box";
    EXPECT_EQ(failed & kWrongReason, 0) << "the box does not say " << c.reason;
    EXPECT_EQ(failed & kFileTouched, 0) << "FILES.RA changed by the failed save";
    EXPECT_EQ(failed & kTempLeft, 0) << "a temporary file was left";
    EXPECT_EQ(failed & kRetryLost, 0) << "the retry did not write the edits";
    EXPECT_EQ(failed & kNoEnd, 0) << "the program did not end normally";
    EXPECT_NE(failed, 250) << "could not become nobody";
    umount2(dir.path.c_str(), MNT_DETACH);
  }
}

}  // namespace
