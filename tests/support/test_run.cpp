#include "tests/support/test_run.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Taken before main, before any test can enter a user namespace.
const bool startedAsRoot = geteuid() == 0;
bool mountsPrivate = false;

std::string CaseName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info ? std::string(info->test_suite_name()) + "." + info->name() : "?";
}

bool WriteFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool whole = write(fd, text.data(), text.size()) == ssize_t(text.size());
  close(fd);
  return whole;
}

// The mounts of a new namespace start as peers of the old ones: unless made private,
// a mount made here would show up on the host as well.
std::string MakeMountsPrivate() {
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) return "";
  return std::string("cannot make the mounts private: ") + std::strerror(errno) +
         (errno == EINVAL ? " (/ is not a mount point, as in a chroot)" : "");
}

// Root of a user namespace of its own, with the caller's ids mapped to 0.
std::string EnterUserNamespace() {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    return std::string("no user namespace: ") + std::strerror(errno);
  }
  if (!WriteFile("/proc/self/setgroups", "deny") ||
      !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return std::string("cannot map the user namespace: ") + std::strerror(errno);
  }
  return MakeMountsPrivate();
}

}  // namespace

bool StartedAsRoot() { return startedAsRoot; }

void RecordSkip(const std::string& kind, const std::string& what, const std::string& reason) {
  const char* dir = std::getenv("ZELO_TEST_RUN_DIR");
  if (!dir || !*dir) return;
  const std::string path = std::string(dir) + "/skipped";
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write per line: cases running side by side append whole lines.
  const std::string line = kind + "\t" + what + "\t" + reason + "\n";
  if (write(fd, line.data(), line.size()) < 0) {
    // The list is a courtesy; the skip itself is in the test's output.
  }
  close(fd);
}

std::string NeedsRoot(const std::string& why) {
  if (startedAsRoot) return "";
  const std::string line = "needs root: " + why;
  RecordSkip("root", CaseName(), line);
  return line;
}

std::string PrivateMounts(const std::string& why) {
  if (mountsPrivate) return "";
  if (startedAsRoot) {
    std::string failed;
    if (unshare(CLONE_NEWNS) != 0) {
      failed = std::string("no mount namespace: ") + std::strerror(errno);
    } else {
      failed = MakeMountsPrivate();
    }
    if (!failed.empty()) {
      const std::string line = "cannot run here, even as root: " + failed + " (" + why + ")";
      RecordSkip("unavailable", CaseName(), line);
      return line;
    }
  } else if (::testing::UnitTest::GetInstance()->test_to_run_count() > 1) {
    // The namespace would stay for the cases after this one, which would then run as
    // root of it, past the file modes they test.
    const std::string line = "needs root: " + why +
                             " (without root it runs alone, as ctest runs each case)";
    RecordSkip("root", CaseName(), line);
    return line;
  } else if (const std::string failed = EnterUserNamespace(); !failed.empty()) {
    const std::string line = "needs root: " + why + " (" + failed + ")";
    RecordSkip("root", CaseName(), line);
    return line;
  }
  mountsPrivate = true;
  return "";
}

bool RootFor(const std::string& why) {
  if (startedAsRoot) return true;
  const std::string line = "needs root: " + why;
  RecordSkip("root", CaseName() + " (part)", line);
  std::printf("%s (skipped)\n", line.c_str());
  return false;
}
