// Replacing a file whole: what the name holds afterwards, what it keeps of the old
// file, and that every failure leaves the old file and no temporary behind.
#include "platform/replace_file.h"

#include "platform/failure_reason.h"

#include <dirent.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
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
    // Only hidden names count: a replace's temporary starts with a dot, and the files these tests
    // make do not.
    if (name[0] == '.' && name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

// lstat reports a link itself and not what it leads to, which the link checks below depend on. For
// a missing name the zeroed struct gives 0, which is no file type.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode;
}

TEST(ReplaceFile, NewFileGetsTheUmaskModeAndNoTemporaryStays) {
  TempDir dir;
  const mode_t previous = umask(027);
  const ReplaceResult result = ReplaceFile(dir.File("GRIMSTOK.CTL"), "new\r\n");
  // Put back before the first assertion, which could leave the test early with the changed umask
  // still in force.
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
  // Only root can give a file away. For another user this sets the owner the file already has.
  ASSERT_EQ(chown(path.c_str(), owner, geteuid() == 0 ? 65534 : getegid()), 0);
  // The second option makes keeping the owner a condition: a replace that cannot do so fails at
  // ReplaceStep::Owner.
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
  // The target is relative, so it has to be resolved from the link's folder, not from the one the
  // test runs in.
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

// The two cases stop at different steps. In the first no temporary can be made at all; in the
// second one can, and it has to be cleared away when the owner, root, cannot be given to it.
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
    // Anyone may read and write the file itself, so a refusal comes from the folder or the owner
    // and not from this mode.
    chmod(path.c_str(), 0666);
    // As root the replace runs as another user, so the folder is handed over first. Otherwise the
    // 0755 folder of the second case would already refuse the temporary, and the owner step would
    // never be reached.
    if (geteuid() == 0) {
      ASSERT_EQ(chown(dir.path.c_str(), 65534, 65534), 0);
      if (!c.fileOfRoot) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
      }
    }
    // Set only after FILES.RA exists, since mode 0555 would also keep an ordinary user from making
    // it.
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
  // Without the owner option the same situation, root's file in nobody's folder, has to succeed.
  // The folder's owner may rename over a file that is not his, so the new content takes the name
  // under a different owner.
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
  // 60000 bytes alone would fit in the 65536, but not beside the 30000 of the old file, which has
  // to stay until the new one is complete. Emptying the old file first would let the write pass
  // and lose the data on a later failure.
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
  // The size limit cannot be raised again by an ordinary process once the hard limit is lowered,
  // so it is set in a child. _exit ends the child here, before it can return into the test runner
  // and carry on as a second copy of it.
  if (child == 0) {
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which kills the process by default. Only with the
    // signal ignored does write return EFBIG for the replace to report.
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

// --- names ------------------------------------------------------------------------

// The names created in dir while body runs.
std::vector<std::string> NamesCreatedDuring(const std::string& dir,
                                            const std::function<void()>& body) {
  // Non-blocking, because the loop below reads until the queue is empty: read then fails and ends
  // it, where a blocking one would wait for ever.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // The watch stands before body runs, and the kernel queues the events until they are read
  // afterwards. A rename into the folder is not IN_CREATE, so putting the temporary under its
  // final name adds no entry.
  inotify_add_watch(watch, dir.c_str(), IN_CREATE);
  body();
  std::vector<std::string> names;
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* p = buffer; p < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      if (event->len > 0) names.emplace_back(event->name);
      // Records vary in length: len counts the name with its padding nulls, so the next header
      // starts right after it. A fixed step would land inside a name.
      p += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  return names;
}

TEST(ReplaceFile, TemporaryNamesFitWhateverTheFilesName) {
  // A temporary adds 23 characters to the name: the leading dot, 6 for .zelo-, 12 random ones and
  // 4 for .tmp. With NAME_MAX at 255 a name of 232 just fits whole, while 233 is the first that
  // has to be shortened.
  for (size_t length : {size_t(1), size_t(8), size_t(232), size_t(233), size_t(NAME_MAX)}) {
    SCOPED_TRACE(length);
    TempDir dir;
    // As FILES.RA's link target may be named: any length a name can have.
    const std::string path = dir.File(std::string(length, 'f'));
    WriteBytes(path, Bytes("old"));
    ReplaceResult result;
    const std::vector<std::string> made =
        NamesCreatedDuring(dir.path, [&] { result = ReplaceFile(path, "new"); });
    ASSERT_TRUE(result.Ok()) << ReplaceStepName(result.step) << " " << result.error;
    EXPECT_EQ(ReadBytes(path), Bytes("new"));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(IsReplaceTempName(made[0])) << made[0];
    EXPECT_LE(made[0].size(), size_t(NAME_MAX));
    EXPECT_EQ(made[0].substr(0, 1 + std::min<size_t>(length, 8)),
              "." + std::string(std::min<size_t>(length, 8), 'f'))
        << "the name starts with the file's, so a sysop can tell whose it is";
    EXPECT_TRUE(DotFiles(dir.path).empty());
  }
}

// A name matches only as a whole: leading dot, .zelo-, exactly twelve lower-case letters or
// digits, .tmp with nothing after it, and no longer than a file name can be.
TEST(IsReplaceTempName, OnlyThePatternOfAReplace) {
  const std::string longBase(232, 'x');
  struct Case {
    std::string name;
    bool is;
  };
  const std::vector<Case> cases = {
      {".FILES.RA.zelo-a1b2c3d4e5f6.tmp", true},
      {"." + longBase + ".zelo-000000000000.tmp", true},
      {".GRIMSTOK.CTL.zelo-zzzzzzzzzzzz.tmp", true},
      {"..zelo-abcdefghijkl.tmp", true},  // the shortest: a name of one dot
      // A sysop's own files beside FILES.RA are never taken for one.
      {".FILES.RA.backup", false},
      {".FILES.RA.recovery", false},
      {"FILES.RA.zelo-a1b2c3d4e5f6.tmp", false},       // no leading dot
      {".FILES.RA.zelo-a1b2c3d4e5f.tmp", false},       // 11 letters
      {".FILES.RA.zelo-a1b2c3d4e5f6a.tmp", false},     // 13 letters
      {".FILES.RA.zelo-A1B2C3D4E5F6.tmp", false},      // capitals
      {".FILES.RA.zelo-a1b2c3d4e5f6.tmp~", false},
      {".FILES.RA.zelo-a1b2c3d4e5f6", false},
      {".FILES.RA.zelo_a1b2c3d4e5f6.tmp", false},
      {".FILES.RA.zelo-a1b2c3-4e5f6.tmp", false},
      {"." + longBase + "y.zelo-000000000000.tmp~", false},
      {"." + std::string(300, 'x') + ".zelo-000000000000.tmp", false},  // longer than a name
  };
  for (const Case& c : cases) EXPECT_EQ(IsReplaceTempName(c.name), c.is) << c.name;
}

// --- extended attributes and ACLs ----------------------------------------------------

// What a command prints, or "FAILED: ..." when it cannot run.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return "FAILED: popen";
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // The exit status decides, not the text, so a missing tool, for which the shell returns an
  // error, also comes back as FAILED.
  if (pclose(pipe) != 0) return "FAILED: " + command + ": " + out;
  return out;
}

// The file's ACL and every attribute of the kinds that travel with it, as the tools
// show them (the name line left out: the dump names the path).
std::string AttributesOf(const std::string& path) {
  std::string acl = Output("getfacl --absolute-names --omit-header '" + path + "'");
  std::string xattrs = Output("getfattr --absolute-names -d -m '^user\\.' '" + path + "'");
  const size_t line = xattrs.find('\n');
  // getfattr prints its name line only when there are attributes to show; without any the output
  // is empty and nothing is cut.
  if (xattrs.rfind("# file:", 0) == 0 && line != std::string::npos) xattrs.erase(0, line + 1);
  return acl + "--\n" + xattrs;
}

// The assertion leaves only this helper, not the test that called it. A caller that must not go on
// after a failure needs a check of its own.
void RunCommand(const std::string& command) {
  const std::string out = Output(command);
  ASSERT_EQ(out.rfind("FAILED", 0), std::string::npos) << out;
}

TEST(ReplaceFile, KeepsTheOldFilesAclsAndUserAttributes) {
  struct Case {
    const char* what;
    const char* onFile;  // commands with %F for the file, run before the replace
    const char* onDir;   // with %D for the directory
  };
  const Case cases[] = {
      {"a named user's ACL on a 0640 file (the mask is not the group's bits)",
       "chmod 0640 %F && setfacl -m u:nobody:rw %F", ""},
      {"user attributes, one of them binary",
       "setfattr -n user.bbs -v board1 %F && setfattr -n user.blob -v 0x00ff10 %F", ""},
      {"both, with a group entry", "chmod 0600 %F && setfacl -m g:nogroup:r,u:nobody:rwx %F && "
       "setfattr -n user.origin -v 'copied from DOS' %F", ""},
      // The new file would inherit the directory's default ACL: the old one had none.
      {"no ACL on the file, a default ACL on the directory", "chmod 0644 %F",
       "setfacl -d -m u:nobody:rwx %D"},
      {"an ACL on the file and another default on the directory", "setfacl -m u:nobody:r %F",
       "setfacl -d -m g:nogroup:rwx %D"},
  };
  // Puts the quoted path in place of each mark, so chmod 0644 %F becomes chmod 0644
  // '/dir/FILES.RA'. The search starts over after each replacement, so a path must not contain a
  // mark itself or the loop would not end.
  auto expand = [](std::string text, const std::string& file, const std::string& dir) {
    for (const auto& [mark, path] : {std::pair{"%F", file}, std::pair{"%D", dir}}) {
      for (size_t at; (at = text.find(mark)) != std::string::npos;) {
        text.replace(at, 2, "'" + path + "'");
      }
    }
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Under the test's temporary folder on the disk (tmpfs may lack user attributes).
    TempDir dir;
    const std::string path = dir.File("FILES.RA");
    WriteBytes(path, Bytes("old"));
    // FILES.RA has to exist before the folder gets its default ACL, as files made later inherit
    // it. Only the replace's temporary is then exposed to it, which is what these cases are about.
    if (*c.onDir) RunCommand(expand(c.onDir, path, dir.path));
    RunCommand(expand(c.onFile, path, dir.path));
    const std::string before = AttributesOf(path);
    ASSERT_EQ(before.find("FAILED"), std::string::npos) << before;
    struct stat old {};
    stat(path.c_str(), &old);
    const ReplaceResult result = ReplaceFile(path, "new", {LinkAtName::Follow, true});
    ASSERT_TRUE(result.Ok()) << ReplaceStepName(result.step) << " " << result.error;
    struct stat now {};
    stat(path.c_str(), &now);
    // Both files exist at the same time during a replace, so the new one cannot have been given
    // the old inode number.
    EXPECT_NE(now.st_ino, old.st_ino) << "replaced, not written in place";
    EXPECT_EQ(now.st_mode, old.st_mode);
    EXPECT_EQ(ReadBytes(path), Bytes("new"));
    EXPECT_EQ(AttributesOf(path), before);
  }
}

// A grant to a program, or the measure of the old bytes, is not the file's to keep.
TEST(ReplaceFile, NeverCopiesCapabilities) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: sets a file capability";
  TempDir dir;
  const std::string path = dir.File("FILES.RA");
  WriteBytes(path, Bytes("old"));
  // CAP_NET_BIND_SERVICE, permitted (struct vfs_cap_data, revision 2).
  RunCommand("setfattr -n security.capability -v 0x0000000200040000000000000000000000000000 '" +
             path + "' && setfattr -n user.kept -v yes '" + path + "'");
  const std::string before = Output("getfattr -d -m - '" + path + "'");
  // Had the capability never been set, its absence after the replace would prove nothing. In the
  // same way user.kept shows at the end that attributes were copied and this one was left out.
  ASSERT_NE(before.find("security.capability"), std::string::npos) << before;
  ASSERT_TRUE(ReplaceFile(path, "new", {LinkAtName::Follow, true}).Ok());
  const std::string now = Output("getfattr -d -m - '" + path + "'");
  EXPECT_EQ(now.find("security.capability"), std::string::npos) << now;
  EXPECT_NE(now.find("user.kept"), std::string::npos) << now;
}

// The longest text here, for EWOULDBLOCK, has 23 characters. The loop also covers 0 and numbers
// that are no errno, so FailureReason has to return a string for these too and never null.
TEST(FailureReason, NamesTheCauseAndFitsTheSaveBox) {
  EXPECT_STREQ(FailureReason(ENOSPC), "Disk full");
  EXPECT_STREQ(FailureReason(EFBIG), "File too large");
  EXPECT_STREQ(FailureReason(EIO), "Disk write error");
  EXPECT_STREQ(FailureReason(EACCES), "Access denied");
  EXPECT_STREQ(FailureReason(EWOULDBLOCK), "Locked by other program");
  // "Cannot save FILES.RA: " leaves 24 of the 46 characters a message box holds.
  for (int error = 0; error < 256; ++error) EXPECT_LE(strlen(FailureReason(error)), 24u) << error;
}

// Global because the handler is a plain function pointer and its lambda can capture nothing;
// volatile sig_atomic_t is a type a handler may write.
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
      // Raised inside both holds, the signal has to stay pending through the end of the inner one.
      // It is delivered once the outer hold ends, before the count is compared with 1.
      raise(SIGUSR1);
    }
    EXPECT_EQ(usr1Seen, 0) << "the inner hold ended, the outer one still holds";
  }
  EXPECT_EQ(usr1Seen, 1);
  sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
