// What a save guards against: a FILES.RA this user may not write any more, a second
// zelo saving the same board, a file of any size (its tail and holes), and a memory
// limit. Each case that changes the user, the mounts or the limits runs in a child.
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

#include "platform/failure_reason.h"
#include "tests/support/app_console.h"

namespace {

using Records = std::vector<AreaRecord>;
constexpr uid_t kNobody = 65534;
const KeyStroke kY{'Y', 0}, kN{'N', 0};

std::vector<uint8_t> Bytes(const Records& records) { return RecordsToBytes(records); }

struct stat StatOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st;
}

// A save's outcome as a small number: 0 saved in place, 1 replaced, 2 changed on
// disk, 3 + errno failed.
int Outcome(const SaveResult& result) {
  switch (result.status) {
    case SaveStatus::Saved:
      return result.inPlace ? 0 : 1;
    case SaveStatus::ChangedOnDisk:
      return 2;
    case SaveStatus::Failed:
      break;
  }
  return 3 + result.error;
}

// Runs body in a child process and returns its exit status (-1 when it died).
int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body() & 0xFF);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool SetImmutable(const std::string& path, bool on) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

// --- a file this user may not write ------------------------------------------------

TEST(SaveAreas, AFileThisUserMayNotWriteIsNotReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: switches to another user and mounts";
  struct Case {
    const char* what;
    // After the load, as root: takes the right to write away (false: cannot be done here).
    std::function<bool(const std::string& dir)> takeAway;
    bool asNobody;  // then saves as nobody
    bool nobodysFile;
    int outcome;
  };
  const std::vector<Case> cases = {
      {"made 0444 by its owner", [](const std::string& d) {
         return chmod((d + "/FILES.RA").c_str(), 0444) == 0;
       }, true, true, 3 + EACCES},
      {"an ACL entry takes write away",
       [](const std::string& d) {
         return std::system(("setfacl -m u:nobody:r '" + d + "/FILES.RA'").c_str()) == 0;
       },
       true, false, 3 + EACCES},
      {"its disk mounted read-only",
       [](const std::string& d) {
         return unshare(CLONE_NEWNS) == 0 &&
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                mount(d.c_str(), d.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                mount(nullptr, d.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
       },
       false, false, 3 + EROFS},
      {"made immutable", [](const std::string& d) { return SetImmutable(d + "/FILES.RA", true); },
       false, false, 3 + EPERM},
      // As Linux allows: root writes a 0444 file, at load and at save alike.
      {"0444, and zelo runs as root", [](const std::string& d) {
         return chmod((d + "/FILES.RA").c_str(), 0444) == 0;
       }, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Records start = NumberedAreas(3);
    WriteRaDirectory(dir, start);
    // The directory is the user's, the file writable at load: a rename would succeed.
    ASSERT_EQ(chown(dir.path.c_str(), kNobody, kNobody), 0);
    chmod(dir.File("FILES.RA").c_str(), 0666);
    if (c.nobodysFile) {
      ASSERT_EQ(chown(dir.File("FILES.RA").c_str(), kNobody, kNobody), 0);
    }
    const int outcome = InChild([&] {
      LoadAndChange(dir.path);
      if (!c.takeAway(dir.path)) return 250;
      if (c.asNobody && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) return 251;
      return Outcome(SaveAreas());
    });
    SetImmutable(dir.File("FILES.RA"), false);
    if (outcome == 250 && std::string(c.what) == "made immutable") {
      std::printf("skipped: this file system has no immutable flag\n");
      continue;
    }
    ASSERT_NE(outcome, 250) << "could not take the right away";
    EXPECT_EQ(outcome, c.outcome) << "want \"" << FailureReason(c.outcome - 3) << "\"";
    Records changed = Table200(start);
    changed[0] = Blanked(start[0]);
    EXPECT_EQ(RecordDifferences(ReadBytes(dir.File("FILES.RA")),
                                c.outcome < 3 ? Bytes(changed) : Bytes(start)),
              "");
    if (c.outcome == 1) {
      EXPECT_EQ(StatOf(dir.File("FILES.RA")).st_mode & 07777, 0444u);
    }
    EXPECT_TRUE(NoDotFiles(dir.path));
  }
}

// --- a second zelo -------------------------------------------------------------------

// Another program holding FILES.RA's lock; what it does with it, in a child.
struct LockHolder {
  pid_t pid = -1;
  LockHolder(const std::string& files, const std::function<void(int fd)>& whileLocked) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid = fork();
    if (pid == 0) {
      const int fd = open(files.c_str(), O_RDWR);
      flock(fd, LOCK_EX);
      (void)!write(ready[1], "L", 1);
      whileLocked(fd);
      _exit(0);
    }
    char c;
    (void)!read(ready[0], &c, 1);
    close(ready[0]);
    close(ready[1]);
  }
  ~LockHolder() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

bool LockIsFree(const std::string& files) {
  const int fd = open(files.c_str(), O_RDONLY);
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(SaveAreas, WaitsForAnotherSaveAndNeverWritesOverWhatItSaved) {
  const Records start = NumberedAreas(4);
  const std::vector<uint8_t> theirs = Bytes(NumberedAreas(6));
  Records mine = Table200(start);
  mine[0] = Blanked(start[0]);
  struct Case {
    const char* what;
    std::function<void(const std::string& files, int fd)> holder;
    int outcome;                 // of the first save
    bool theirsOnDisk;           // afterwards
  };
  const std::vector<Case> cases = {
      {"the other save ends within the wait", [](const std::string&, int) { Pause(300); }, 1,
       false},
      {"the lock stays taken", [](const std::string&, int) { Pause(60000); }, 3 + EWOULDBLOCK,
       false},
      // It replaced FILES.RA while the save waited on the old file's lock: the save must
      // lock the new file and see the change, not write over it.
      {"the other save replaced the file meanwhile",
       [&](const std::string& files, int) {
         Pause(200);
         WriteBytes(files + ".new", theirs);
         rename((files + ".new").c_str(), files.c_str());
         Pause(100);
       },
       2, true},
      // The same bytes saved again by the other: nothing of anyone's is lost.
      {"the other save wrote the same bytes",
       [&](const std::string& files, int) {
         WriteBytes(files + ".new", Bytes(start));
         rename((files + ".new").c_str(), files.c_str());
       },
       1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteRaDirectory(dir, start);
    const std::string files = dir.File("FILES.RA");
    LoadAndChange(dir.path);
    SaveResult result;
    {
      LockHolder other(files, [&](int fd) { c.holder(files, fd); });
      result = SaveAreas();
    }
    EXPECT_EQ(Outcome(result), c.outcome);
    EXPECT_TRUE(LockIsFree(files)) << "the save gave its lock back";
    if (c.theirsOnDisk) {
      EXPECT_EQ(ReadBytes(files), theirs) << "nothing written before the question";
      ASSERT_TRUE(SaveAreas(true)) << "Yes overwrites the change it was asked about";
      EXPECT_TRUE(LockIsFree(files));
    }
    if (c.outcome == 3 + EWOULDBLOCK) {
      EXPECT_EQ(ReadBytes(files), Bytes(start));
      ASSERT_TRUE(SaveAreas()) << "once the lock is free the save goes through";
    }
    EXPECT_EQ(RecordDifferences(ReadBytes(files), Bytes(mine)), "");
    EXPECT_TRUE(NoDotFiles(dir.path));
  }
}

TEST(SaveFailure, LockedByAnotherProgramSaysSoAndKeepsTheEdits) {
  const Records start = NumberedAreas(5);
  RaFixture ra(start);
  AppConsole console;
  std::unique_ptr<LockHolder> other;
  console.When(28, 4, " File Areas ", [&] {
    other = std::make_unique<LockHolder>(ra.FilesRa(), [](int) { Pause(60000); });
  });
  console.When(32, 12, "Cannot save FILES.RA", [&] { other.reset(); });
  console.Keys({bios::Ins, bios::Esc, kY, bios::Enter, bios::Esc, kY});
  RunProgram(console);
  EXPECT_TRUE(console.EverShows(32, 12, "Cannot save FILES.RA: Locked by other program"));
  Records want = {Blanked(AreaRecord{})};
  want.insert(want.end(), start.begin(), start.end());
  EXPECT_EQ(RecordDifferences(ra.Saved(), Bytes(Table200(want))), "") << "the retry saved";
}

// The Yes is for the change it was asked about: changed once more while the question
// showed, the file is asked about again.
TEST(ChangedOnDisk, AYesHoldsForTheChangeItWasAskedAboutOnly) {
  const Records start = NumberedAreas(5);
  const std::vector<uint8_t> first = Bytes(NumberedAreas(6)), second = Bytes(NumberedAreas(7));
  RaFixture ra(start);
  AppConsole console;
  console.When(28, 4, " File Areas ", [&] { WriteBytes(ra.FilesRa(), first); });
  console.When(27, 12, "FILES.RA has changed on disk since", [&] {
    WriteBytes(ra.FilesRa(), second);
  });
  // Each answer after the time in which a question drops keys (a held key's repeats).
  constexpr int kGuardMs = 700;
  console.Keys({bios::Ins, bios::Esc, kY}).Wait(kGuardMs).Key(kY).Wait(kGuardMs).Keys(
      {kN, bios::Esc, kN});
  RunProgram(console);
  EXPECT_EQ(ra.Saved(), second);
  EXPECT_EQ(console.bells(), 4) << "save question, changed question twice, save question";
}

// --- a file of any size ----------------------------------------------------------------

// A FILES.RA of 300 records spread over size bytes: records past 200 here and there,
// holes between them, the last one at the very end.
std::vector<std::pair<uint64_t, AreaRecord>> WriteSparseFilesRa(const std::string& files,
                                                               uint64_t size) {
  const Records head = NumberedAreas(200);
  WriteBytes(files, Bytes(head));
  std::vector<std::pair<uint64_t, AreaRecord>> far;
  const int fd = open(files.c_str(), O_RDWR);
  for (uint64_t at : {uint64_t(200 * 126), uint64_t(1 << 20) / 126 * 126, size / 2 / 126 * 126,
                      size - 126}) {
    const AreaRecord record = MakeArea("Far " + std::to_string(at), "C:\\FAR\\", 1);
    (void)!pwrite(fd, &record, sizeof record, off_t(at));
    far.emplace_back(at, record);
  }
  close(fd);
  return far;
}

TEST(SaveAreas, AFileOfAnySizeKeepsItsTailAndItsHoles) {
  constexpr uint64_t kSize = uint64_t(64) << 20;
  const uint64_t size = kSize - kSize % 126;  // whole records only
  TempDir dir;
  WriteRaDirectory(dir, {});
  const std::string files = dir.File("FILES.RA");
  const auto far = WriteSparseFilesRa(files, size);
  const struct stat before = StatOf(files);
  ASSERT_LT(before.st_blocks * 512, 1 << 20) << "the file system keeps no holes";

  LoadAndChange(dir.path);
  EXPECT_EQ(LoadedAreaFile.size, size);
  ASSERT_TRUE(SaveAreas());
  const struct stat after = StatOf(files);
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced";
  EXPECT_EQ(uint64_t(after.st_size), size);
  EXPECT_LE(after.st_blocks, before.st_blocks + 16) << "the holes were written out";
  const int fd = open(files.c_str(), O_RDONLY);
  for (const auto& [at, record] : far) {
    AreaRecord got{};
    ASSERT_EQ(pread(fd, &got, sizeof got, off_t(at)), ssize_t(sizeof got));
    EXPECT_EQ(std::memcmp(&got, &record, sizeof got), 0) << "the record at " << at;
  }
  uint8_t first = 1;
  ASSERT_EQ(pread(fd, &first, 1, 0), 1);
  EXPECT_EQ(first, 0) << "area 1 was blanked";
  close(fd);
}

// The hash of a file with holes must see a byte changed anywhere, a hole's included,
// and nothing where nothing changed.
TEST(SaveAreas, AChangeAnywhereInALargeFileIsSeen) {
  constexpr uint64_t kSize = uint64_t(16) << 20;
  const uint64_t size = kSize - kSize % 126;
  struct Case {
    const char* what;
    uint64_t at;  // the byte changed, or none
    bool changed;
  };
  const Case cases[] = {
      {"nothing changed", 0, false},
      {"a byte in a hole", size / 3, true},
      {"a byte of a far record", size - 100, true},
      {"a byte among the 200 records", 500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteRaDirectory(dir, {});
    const std::string files = dir.File("FILES.RA");
    WriteSparseFilesRa(files, size);
    LoadAndChange(dir.path);
    if (c.changed) {
      const int fd = open(files.c_str(), O_RDWR);
      uint8_t byte = 0;
      (void)!pread(fd, &byte, 1, off_t(c.at));
      byte ^= 0x40;
      (void)!pwrite(fd, &byte, 1, off_t(c.at));
      close(fd);
    }
    EXPECT_EQ(SaveAreas().status, c.changed ? SaveStatus::ChangedOnDisk : SaveStatus::Saved);
  }
}

// --- a memory limit --------------------------------------------------------------------

#if !defined(__SANITIZE_ADDRESS__)
// The process's address space now (VmSize), in bytes.
size_t AddressSpaceInUse() {
  FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  size_t kb = 0;
  while (status && std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmSize: %zu kB", &kb) == 1) break;
  }
  if (status) std::fclose(status);
  return kb * 1024;
}
#endif

TEST(SaveAreas, AMemoryLimitIsAFailedSaveNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
#else
  TempDir dir;
  const Records start = NumberedAreas(3);
  WriteRaDirectory(dir, start);
  const int outcome = InChild([&] {
    LoadAndChange(dir.path);
    // A limit a little above what the process has, every byte of it taken before the
    // save.
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = AddressSpaceInUse() + (64u << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 250;
    static void* balloon[65536];
    size_t blocks = 0;
    for (size_t block = 1 << 20; block >= 16; block /= 2) {
      while (blocks < std::size(balloon) && (balloon[blocks] = std::malloc(block)) != nullptr) {
        ++blocks;
      }
    }
    const SaveResult failed = SaveAreas();
    while (blocks > 0) std::free(balloon[--blocks]);
    const SaveResult retried = SaveAreas();
    return Outcome(failed) * 10 + Outcome(retried);
  });
  ASSERT_NE(outcome, -1) << "the save aborted";
  EXPECT_EQ(outcome / 10, 3 + ENOMEM) << "want \"" << FailureReason(ENOMEM) << "\"";
  EXPECT_EQ(outcome % 10, 1) << "with memory back, the save goes through";
  Records changed = Table200(start);
  changed[0] = Blanked(start[0]);
  EXPECT_EQ(RecordDifferences(ReadBytes(dir.File("FILES.RA")), Bytes(changed)), "");
  EXPECT_TRUE(NoDotFiles(dir.path));
#endif
}

}  // namespace
