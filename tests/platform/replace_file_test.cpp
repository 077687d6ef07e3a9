// Replacing a file whole: what the name holds afterwards, what it keeps of the old
// file, and that every failure leaves the old file and no temporary behind.
#include "platform/replace_file.h"

#include "platform/failure_reason.h"

#include <dirent.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Names in dir other than the ones the test made: a temporary left behind shows here.
std::vector<std::string> DotFiles(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name[0] == '.' && name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode;
}

TEST(ReplaceFile, NewFileGetsTheUmaskModeAndNoTemporaryStays) {
  TempDir dir;
  const mode_t previous = umask(027);
  const ReplaceResult result = ReplaceFile(dir.File("GRIMSTOK.CTL"), "new\r\n");
  umask(previous);
  ASSERT_TRUE(result.Ok()) << ReplaceStepName(result.step) << " " << result.error;
  EXPECT_EQ(ReadBytes(dir.File("GRIMSTOK.CTL")), Bytes("new\r\n"));
  EXPECT_EQ(ModeOf(dir.File("GRIMSTOK.CTL")) & 07777, 0640u) << "0666 less the umask, not 0600";
  EXPECT_TRUE(DotFiles(dir.path).empty());
}

TEST(ReplaceFile, ExistingFileKeepsModeAndOwner) {
  TempDir dir;
  const std::string path = dir.File("FILES.RA");
  WriteBytes(path, Bytes("old"));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // As root the owner can be anyone; a file of nobody's shows it is kept.
  const uid_t owner = geteuid() == 0 ? 65534 : geteuid();
  ASSERT_EQ(chown(path.c_str(), owner, geteuid() == 0 ? 65534 : getegid()), 0);
  const ReplaceResult result = ReplaceFile(path, "new", {LinkAtName::Follow, true});
  ASSERT_TRUE(result.Ok()) << ReplaceStepName(result.step) << " " << result.error;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(ReadBytes(path), Bytes("new"));
}

TEST(ReplaceFile, FollowKeepsTheLinkAndReplacesItsTarget) {
  TempDir dir;
  mkdir(dir.File("real").c_str(), 0755);
  WriteBytes(dir.File("real/files.dat"), Bytes("old"));
  ASSERT_EQ(symlink("real/files.dat", dir.File("FILES.RA").c_str()), 0);
  const ReplaceResult result = ReplaceFile(dir.File("FILES.RA"), "new", {LinkAtName::Follow});
  ASSERT_TRUE(result.Ok()) << ReplaceStepName(result.step) << " " << result.error;
  EXPECT_TRUE(S_ISLNK(ModeOf(dir.File("FILES.RA"))));
  EXPECT_EQ(ReadBytes(dir.File("real/files.dat")), Bytes("new"));
  EXPECT_TRUE(DotFiles(dir.File("real")).empty()) << "the temporary is made beside the target";
}

TEST(ReplaceFile, ReplaceNeverOpensOrFollowsWhatStandsAtTheName) {
  TempDir dir;
  WriteBytes(dir.File("victim"), Bytes("keep"));
  ASSERT_EQ(symlink("victim", dir.File("LINK.CTL").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.File("FIFO.CTL").c_str(), 0644), 0);  // opening it would block
  for (const char* name : {"LINK.CTL", "FIFO.CTL"}) {
    SCOPED_TRACE(name);
    const ReplaceResult result = ReplaceFile(dir.File(name), "ctl", {LinkAtName::Replace});
    ASSERT_TRUE(result.Ok()) << ReplaceStepName(result.step) << " " << result.error;
    EXPECT_TRUE(S_ISREG(ModeOf(dir.File(name))));
    EXPECT_EQ(ReadBytes(dir.File(name)), Bytes("ctl"));
  }
  EXPECT_EQ(ReadBytes(dir.File("victim")), Bytes("keep"));
}

// Step and errno in one exit status (both are small here).
int StepAndError(ReplaceStep step, int error) { return int(step) * 16 + (error < 16 ? error : 15); }

// Run as nobody: as root, modes stop nothing.
int ReplaceAsNobody(const std::string& path) {
  const ReplaceResult result = ReplaceFile(path, "new", {LinkAtName::Follow, true});
  return StepAndError(result.step, result.error);
}

TEST(ReplaceFile, FailuresLeaveTheOldFileAndNoTemporary) {
  struct Case {
    const char* what;
    mode_t dirMode;
    bool fileOfRoot;  // root owns FILES.RA, the directory is nobody's
    ReplaceStep step;
    int error;
  };
  const Case cases[] = {
      {"directory not writable", 0555, false, ReplaceStep::Create, EACCES},
      {"owner cannot be kept", 0755, true, ReplaceStep::Owner, EPERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.fileOfRoot && !RootFor("gives the folder to another user, the file staying root's")) {
      continue;
    }
    const std::string path = dir.File("FILES.RA");
    WriteBytes(path, Bytes("old"));
    chmod(path.c_str(), 0666);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(dir.path.c_str(), 65534, 65534), 0);
      if (!c.fileOfRoot) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
      }
    }
    chmod(dir.path.c_str(), c.dirMode);
    EXPECT_EQ(RunUnprivileged(ReplaceAsNobody, path), StepAndError(c.step, c.error));
    chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(ReadBytes(path), Bytes("old"));
    EXPECT_TRUE(DotFiles(dir.path).empty());
  }
}

TEST(ReplaceFile, OwnerNotRequiredStillReplaces) {
  ZELO_NEEDS_ROOT("gives the folder to another user, so the file's owner cannot be kept");
  TempDir dir;
  const std::string path = dir.File("GRIMSTOK.CTL");
  WriteBytes(path, Bytes("old"));
  ASSERT_EQ(chown(dir.path.c_str(), 65534, 65534), 0);
  const int result = RunUnprivileged(
      [](const std::string& p) { return ReplaceFile(p, "new").Ok() ? 0 : 1; }, path);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadBytes(path), Bytes("new"));
}

TEST(ReplaceFile, FullDiskFailsAtWriteAndKeepsTheOldFile) {
  ZELO_PRIVATE_MOUNTS("mounts a 64 KB file system to fill it");
  TempDir dir;
  ASSERT_EQ(mount("tmpfs", dir.path.c_str(), "tmpfs", 0, "size=64k"), 0) << strerror(errno);
  const std::string path = dir.File("FILES.RA");
  WriteBytes(path, std::vector<uint8_t>(30000, 'o'));
  const std::string big(60000, 'n');  // old and new cannot both fit
  const ReplaceResult result = ReplaceFile(path, big, {LinkAtName::Follow, true});
  EXPECT_EQ(result.step, ReplaceStep::Write);
  EXPECT_EQ(result.error, ENOSPC);
  EXPECT_FALSE(result.replaced);
  EXPECT_EQ(ReadBytes(path), std::vector<uint8_t>(30000, 'o'));
  EXPECT_TRUE(DotFiles(dir.path).empty());
  umount(dir.path.c_str());
}

TEST(ReplaceFile, FileSizeLimitIsEfbigNotDeath) {
  TempDir dir;
  const std::string path = dir.File("FILES.RA");
  WriteBytes(path, Bytes("old"));
  const pid_t child = fork();
  if (child == 0) {
    IgnoreFileSizeSignal();
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const ReplaceResult result = ReplaceFile(path, std::string(25200, 'n'));
    _exit(result.step == ReplaceStep::Write && result.error == EFBIG ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(ReadBytes(path), Bytes("old"));
  EXPECT_TRUE(DotFiles(dir.path).empty());
}

TEST(FailureReason, NamesTheCauseAndFitsTheSaveBox) {
  EXPECT_STREQ(FailureReason(ENOSPC), "Disk full");
  EXPECT_STREQ(FailureReason(EFBIG), "File too large");
  EXPECT_STREQ(FailureReason(EIO), "Disk write error");
  EXPECT_STREQ(FailureReason(EACCES), "Access denied");
  // "Cannot save FILES.RA: " leaves 24 of the 46 characters a message box holds.
  for (int error = 0; error < 256; ++error) EXPECT_LE(strlen(FailureReason(error)), 24u) << error;
}

volatile sig_atomic_t usr1Seen = 0;

TEST(TerminationSignalHold, SignalsWaitForTheOutermostHold) {
  struct sigaction action {}, previous{};
  action.sa_handler = [](int) { usr1Seen = usr1Seen + 1; };
  sigaction(SIGUSR1, &action, &previous);
  usr1Seen = 0;
  {
    TerminationSignalHold outer;
    {
      TerminationSignalHold inner;
      raise(SIGUSR1);
    }
    EXPECT_EQ(usr1Seen, 0) << "the inner hold ended, the outer one still holds";
  }
  EXPECT_EQ(usr1Seen, 1);
  sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
