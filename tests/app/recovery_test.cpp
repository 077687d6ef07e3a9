// Recovery files: each run writes its own (0600), every one of this user for this
// FILES.RA is offered newest first, a No removes only the very file that was read,
// another user's files, links and FIFOs are never offered nor touched, what a kill
// left is cleaned up or offered, and where the RA directory cannot take the file the
// state directory does.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <algorithm>

#include "app/recovery.h"
#include "tests/support/app_console.h"

namespace {

using Records = std::vector<AreaRecord>;
constexpr uid_t kNobody = 65534;
const KeyStroke kY{'Y', 0}, kN{'N', 0};
constexpr int kGuardMs = 700;  // the offer takes only keys pressed this long after it shows

std::vector<uint8_t> Bytes(const Records& records) { return RecordsToBytes(records); }

// ".FILES.RA.zelo-" + 12 of [a-z0-9] + ".recovery"
bool IsRecoveryBeside(const std::string& name) {
  const std::string head = ".FILES.RA.zelo-", tail = ".recovery";
  if (name.size() != head.size() + 12 + tail.size() || !name.starts_with(head) ||
      !name.ends_with(tail)) {
    return false;
  }
  return std::all_of(name.begin() + long(head.size()), name.end() - long(tail.size()),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> RecoveryFiles(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& name : Names(dir)) {
    if (IsRecoveryBeside(name)) found.push_back(name);
  }
  return found;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// A session that makes edits and is then ended by a hang-up: the quit hook writes
// the recovery file (called here where the hook would run).
void SessionEndedByHangUp(std::initializer_list<KeyStroke> edits) {
  AppConsole console;
  console.When(27, 12, "Changed have been made", [] { ASSERT_TRUE(WriteRecoveryFile()); });
  console.Keys(edits).Keys({bios::Esc, kN});
  RunProgram(console);
}

TEST(Recovery, EachRunWritesItsOwnFileAndEveryOneIsOfferedNewestFirst) {
  ScopedEnv tz("TZ", "UTC");
  tzset();
  const Records start = NumberedAreas(5);
  RaFixture ra(start);
  const time_t before = time(nullptr);
  SessionEndedByHangUp({bios::Ins});  // older: an area inserted
  // Out of the way while the second run starts, which would offer it.
  const std::string older = ra.dir.File(RecoveryFiles(ra.dir.path).at(0));
  std::filesystem::rename(older, ra.dir.File("aside"));
  SessionEndedByHangUp({bios::Del, kY});  // newer: area 1 deleted
  std::filesystem::rename(ra.dir.File("aside"), older);
  const std::vector<std::string> files = RecoveryFiles(ra.dir.path);
  ASSERT_EQ(files.size(), 2u) << "one file per run";
  for (const std::string& name : files) {
    EXPECT_EQ(StatOf(ra.dir.File(name)).st_mode & 07777, 0600u) << name;
  }
  EXPECT_EQ(ra.Saved(), Bytes(start));

  // N to the newest removes it alone; Y to the older loads it; the save writes it.
  AppConsole console;
  console.Wait(kGuardMs).Key(kN).Wait(kGuardMs).Keys({kY, bios::Esc, kY});
  RunProgram(console);
  EXPECT_EQ(RecordDifferences(ra.Saved(), InsertedAtOne(start)), "");
  EXPECT_EQ(RecoveryFiles(ra.dir.path), std::vector<std::string>{}) << "both served";

  const Snapshot& box = console.First(27, 12, "Changes that were not saved when");
  Canvas want;
  want.picture = box;
  want.SingleFrame(25, 10, 60, 16, Colour(0, 7));
  want.Put(27, 12, "Changes that were not saved when", Colour(0, 7));
  want.Put(27, 14, "load (Y/n) ?", Colour(0, 7));
  const std::string when = box.Row(13, 27, 58);
  want.Put(27, 13, when, Colour(0, 7));
  EXPECT_EQ(Differences(box, want.picture), "");
  EXPECT_EQ(box.cursorColumn, 40);
  EXPECT_EQ(box.cursorRow, 14);
  // The time it was written, in the local time zone.
  char today[16];
  std::strftime(today, sizeof today, "%Y-%m-%d", gmtime(&before));
  const std::string prefix = std::string("zelo ended, ") + today + " ";
  const bool clock = when.size() == prefix.size() + 9 && when[prefix.size() + 2] == ':' &&
                     when[prefix.size() + 5] == ':' && when.back() == ',';
  EXPECT_TRUE(when.starts_with(prefix) && clock) << when;
  tzset();
}

TEST(Recovery, ChangedCheckComparesWithTheFileTheEditsCameFrom) {
  const Records start = NumberedAreas(5);
  RaFixture ra(start);
  SessionEndedByHangUp({bios::Ins});
  // RA's own program saved between the sessions.
  const std::vector<uint8_t> theirs = Bytes(NumberedAreas(6));
  WriteBytes(ra.FilesRa(), theirs);
  AppConsole console;
  console.Wait(kGuardMs).Keys({kY, bios::Esc, kY}).Wait(kGuardMs).Keys({kN, bios::Esc, kN});
  RunProgram(console);
  EXPECT_TRUE(console.EverShows(27, 12, "FILES.RA has changed on disk since"));
  EXPECT_EQ(ra.Saved(), theirs);
}

// The name may have been taken over meanwhile (another instance, the sysop): only the
// file that was read goes.
TEST(Recovery, OnlyTheVeryFileThatWasReadIsRemoved) {
  struct Case {
    const char* what;
    std::initializer_list<KeyStroke> answers;
  };
  const Case cases[] = {
      {"No at the offer", {kN, bios::Esc}},
      {"Yes, then the save", {kY, bios::Esc, kY}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RaFixture ra(NumberedAreas(5));
    SessionEndedByHangUp({bios::Ins});
    const std::string path = ra.dir.File(RecoveryFiles(ra.dir.path).at(0));
    AppConsole console;
    console.When(27, 12, "Changes that were not saved when", [&] {
      // The same name, another file (the old one kept, so that its inode number is
      // not given to the new one).
      WriteBytes(path + ".new", ReadBytes(path));
      ASSERT_EQ(link(path.c_str(), (path + ".old").c_str()), 0);
      ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
    });
    console.Wait(kGuardMs).Keys(c.answers);
    RunProgram(console);
    EXPECT_EQ(access(path.c_str(), F_OK), 0) << "the file that took the name stays";
  }
}

TEST(Recovery, WhatIsNotThisUsersWholeRecoveryFileIsNeverOfferedNorTouched) {
  RaFixture ra(NumberedAreas(5));
  SessionEndedByHangUp({bios::Ins});
  const std::string valid = ra.dir.File(RecoveryFiles(ra.dir.path).at(0));
  const std::vector<uint8_t> bytes = ReadBytes(valid);
  unlink(valid.c_str());
  const std::string other = ra.dir.File(".FILES.RA.zelo-000000000000.recovery");
  struct Planted {
    const char* what;
    std::function<void()> make;
    bool needsRoot;
  };
  const std::vector<Planted> planted = {
      {"another user's", [&] {
         WriteBytes(other, bytes);
         ASSERT_EQ(chown(other.c_str(), kNobody, kNobody), 0);
       }, true},
      {"a link to a whole one", [&] {
         WriteBytes(ra.dir.File("elsewhere"), bytes);
         ASSERT_EQ(symlink("elsewhere", other.c_str()), 0);
       }, false},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(other.c_str(), 0600), 0); }, false},
      {"cut short", [&] {
         WriteBytes(other, std::vector<uint8_t>(bytes.begin(), bytes.end() - 1));
       }, false},
      {"one byte changed", [&] {
         std::vector<uint8_t> changed = bytes;
         changed[100] ^= 1;
         WriteBytes(other, changed);
       }, false},
  };
  for (const Planted& p : planted) {
    SCOPED_TRACE(p.what);
    if (p.needsRoot && !RootFor("gives a recovery file to another owner")) continue;
    p.make();
    const struct stat was = StatOf(other);
    AppConsole console;
    console.Key(bios::Esc);  // no question: Esc on the list ends at once
    RunProgram(console);
    EXPECT_FALSE(console.EverShows(27, 12, "Changes that were not saved"));
    const struct stat now = StatOf(other);
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
    unlink(other.c_str());
  }
}

// What kills left: temporaries of zelo's own pattern that no running zelo holds are
// removed, or offered when they are whole recovery files; nothing else is touched.
TEST(Recovery, LeftoversOfKilledWritesAreRemovedOrOffered) {
  const Records start = NumberedAreas(5);
  RaFixture ra(start);
  SessionEndedByHangUp({bios::Ins});
  const std::string written = ra.dir.File(RecoveryFiles(ra.dir.path).at(0));
  const std::vector<uint8_t> recovery = ReadBytes(written);
  unlink(written.c_str());
  const std::vector<uint8_t> junk(25200, 'J');
  const std::string dead = ".FILES.RA.zelo-abcdefghijkl.tmp";
  const std::string bigDead = ".FILES.RA.zelo-bigbigbigbig.tmp";  // a save of a long FILES.RA
  const std::string wholeRecovery = "..FILES.RA.zelo-aaaaaaaaaaaa.recovery.zelo-bbbbbbbbbbbb.tmp";
  const std::string held = ".FILES.RA.zelo-heldheldheld.tmp";
  const std::string theirs = ".FILES.RA.zelo-nobodynobody.tmp";
  const std::vector<std::string> sysops = {".FILES.RA.backup", ".FILES.RA.tmp",
                                           "FILES.RA.zelo-abcdefghijkl.tmp",
                                           ".FILES.RA.zelo-ABCDEFGHIJKL.tmp"};
  WriteBytes(ra.dir.File(dead), junk);
  WriteBytes(ra.dir.File(bigDead), std::vector<uint8_t>(200000, 'B'));
  WriteBytes(ra.dir.File(wholeRecovery), recovery);
  WriteBytes(ra.dir.File(held), junk);
  const int holder = open(ra.dir.File(held).c_str(), O_RDONLY);
  ASSERT_EQ(flock(holder, LOCK_EX), 0) << "as a running zelo holds what it writes";
  const bool root = geteuid() == 0;
  if (root) {
    WriteBytes(ra.dir.File(theirs), junk);
    ASSERT_EQ(chown(ra.dir.File(theirs).c_str(), kNobody, kNobody), 0);
  }
  for (const std::string& name : sysops) WriteBytes(ra.dir.File(name), junk);

  AppConsole console;
  console.Wait(kGuardMs).Keys({kY, bios::Esc, kY});
  RunProgram(console);
  close(holder);
  EXPECT_EQ(RecordDifferences(ra.Saved(), InsertedAtOne(start)), "")
      << "the whole recovery temporary was offered and loaded";
  EXPECT_NE(access(ra.dir.File(dead).c_str(), F_OK), 0) << "a dead one's temporary removed";
  EXPECT_NE(access(ra.dir.File(bigDead).c_str(), F_OK), 0) << "whatever its size";
  EXPECT_NE(access(ra.dir.File(wholeRecovery).c_str(), F_OK), 0) << "served, removed";
  EXPECT_EQ(ReadBytes(ra.dir.File(held)), junk) << "one a running zelo holds stays";
  if (root) {
    EXPECT_EQ(ReadBytes(ra.dir.File(theirs)), junk) << "another user's stays";
  }
  for (const std::string& name : sysops) {
    EXPECT_EQ(ReadBytes(ra.dir.File(name)), junk) << name << " is not zelo's";
  }
}

TEST(Recovery, StateDirectoryIsXdgStateHomeOnlyWhenOwnedElseTheHomeOfThePasswordFile) {
  const passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  const std::string home = std::string(me->pw_dir) + "/.local/state/zelo";
  TempDir mine;
  ScopedEnv notHome("HOME", "/nowhere");  // never what decides
  {
    ScopedEnv xdg("XDG_STATE_HOME", mine.path.c_str());
    EXPECT_EQ(RecoveryStateDirectory(), mine.path + "/zelo");
  }
  {
    ScopedEnv xdg("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(RecoveryStateDirectory(), home) << "a relative one is ignored";
  }
  {
    ScopedEnv xdg("XDG_STATE_HOME", nullptr);
    EXPECT_EQ(RecoveryStateDirectory(), home);
  }
  if (geteuid() == 0) {
    TempDir theirs;
    ASSERT_EQ(chown(theirs.path.c_str(), kNobody, kNobody), 0);
    ScopedEnv xdg("XDG_STATE_HOME", theirs.path.c_str());
    EXPECT_EQ(RecoveryStateDirectory(), home) << "another user's is not taken";
  }
}

// As nobody, in an RA directory nobody may not write: the first run's hang-up writes
// to the state directory, the next start offers it from there.
int StateDirectoryAsNobody(const std::string& stateHome) {
  int failed = 0;
  {
    AppConsole console;
    console.When(27, 12, "Changed have been made", [&] {
      const std::string said = KeepUnsavedEdits();
      if (said != "The unsaved changes are in " + RecoveryFileWritten() + ".") failed |= 1;
    });
    console.Keys({bios::Ins, bios::Esc, kN});
    RunProgram(console);
  }
  const std::string dir = stateHome + "/zelo";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  if (names.size() != 1 || !RecoveryFileWritten().starts_with(dir + "/")) return failed | 2;
  if ((StatOf(dir).st_mode & 07777) != 0700) failed |= 4;
  if ((StatOf(dir + "/" + names[0]).st_mode & 07777) != 0600) failed |= 8;
  {
    AppConsole console;
    console.Wait(kGuardMs).Keys({kY, bios::Esc, kN});
    RunProgram(console);
    if (!console.EverShows(27, 12, "Changes that were not saved when")) failed |= 16;
  }
  if (!std::filesystem::is_empty(dir)) failed |= 32;  // served: removed at the end
  // With no state directory to be had either, the sysop is told so.
  ScopedEnv noState("XDG_STATE_HOME", nullptr);  // nobody's home does not exist
  {
    AppConsole console;
    console.When(27, 12, "Changed have been made", [&] {
      if (KeepUnsavedEdits() != "The unsaved changes could not be written anywhere.") failed |= 64;
    });
    console.Keys({bios::Ins, bios::Esc, kN});
    RunProgram(console);
  }
  return failed;
}

TEST(Recovery, WhereTheRaDirectoryIsNotWritableTheStateDirectoryTakesIt) {
  ZELO_NEEDS_ROOT("runs zelo as nobody beside root's files");
  ASSERT_NE(getpwuid(kNobody), nullptr);
  ASSERT_NE(access(getpwuid(kNobody)->pw_dir, F_OK), 0) << "nobody's home must not exist";
  RaFixture ra(NumberedAreas(5));
  chmod(ra.FilesRa().c_str(), 0666);
  chmod(ra.dir.File("CONFIG.RA").c_str(), 0666);
  chmod(ra.dir.path.c_str(), 0555);
  TempDir stateHome;
  ASSERT_EQ(chown(stateHome.path.c_str(), kNobody, kNobody), 0);
  ScopedEnv xdg("XDG_STATE_HOME", stateHome.path.c_str());
  EXPECT_EQ(RunUnprivileged(StateDirectoryAsNobody, stateHome.path), 0);
  EXPECT_EQ(RecoveryFiles(ra.dir.path), std::vector<std::string>{});
  chmod(ra.dir.path.c_str(), 0755);
}

}  // namespace
