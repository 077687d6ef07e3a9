#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "platform/termination_signals.h"

namespace {

struct HoldState {
  int depth = 0;
  bool blocked = false;  // the outermost hold blocked the signals
  sigset_t previous{};
};
HoldState hold;

constexpr std::string_view kTempMark = ".zelo-";
constexpr std::string_view kTempEnd = ".tmp";
constexpr size_t kTempRandom = 12;
constexpr size_t kTempSuffix = kTempMark.size() + kTempRandom + kTempEnd.size();
constexpr char kTempLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

struct Temp {
  int fd = -1;
  int lockFd = -1;  // the same open file, so that the lock outlives the checked close of fd
  std::string path;
};

ReplaceResult Failed(ReplaceResult result, ReplaceStep step, int error) {
  result.step = step;
  result.error = error;
  return result;
}

// Random letters from the kernel; where it cannot give them (very early boot), the
// clock and the process id still make a name no other writer picks.
void FillRandom(char* out, size_t count) {
  unsigned char bytes[kTempRandom];
  if (getrandom(bytes, count, GRND_NONBLOCK) != ssize_t(count)) {
    static unsigned counter = 0;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    unsigned long long seed = (unsigned long long)ts.tv_nsec * 2654435761ull ^
                              (unsigned long long)getpid() << 20 ^ ++counter * 40503u;
    for (size_t i = 0; i < count; ++i) {
      bytes[i] = (unsigned char)seed;
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      seed ^= seed >> 29;
    }
  }
  for (size_t i = 0; i < count; ++i) out[i] = kTempLetters[bytes[i] % 36];
}

// The dot keeps RA and the DOS tools beside it from taking it for one of their
// files; the name of the file is cut, never the mark, so that any name fits.
std::string TempName(const std::string& dir, const std::string& base) {
  std::string name = dir + "." + base.substr(0, NAME_MAX - 1 - kTempSuffix);
  name += kTempMark;
  char random[kTempRandom];
  FillRandom(random, kTempRandom);
  name.append(random, kTempRandom);
  name += kTempEnd;
  return name;
}

// mode 0666 lets the umask and the directory's default ACL decide, as for any new
// file; a replaced file's data is not shown to more eyes than the old file's while
// it is written (0600), and gets the old mode before the rename. The lock tells a
// cleaner at start that this temporary is still being written.
int CreateTemp(const std::string& dir, const std::string& base, mode_t mode, Temp& temp) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temp.path = TempName(dir, base);
    temp.fd = open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (temp.fd < 0) {
      if (errno != EEXIST) return errno;
      continue;
    }
    // A file system without flock cannot have a cleaner relying on it either.
    if (flock(temp.fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
      temp.lockFd = fcntl(temp.fd, F_DUPFD_CLOEXEC, 0);
      if (temp.lockFd >= 0) return 0;
      const int error = errno;
      unlink(temp.path.c_str());
      close(temp.fd);
      return error;
    }
    // Taken by a cleaner in the instant between: it removes the file, we take another.
    close(temp.fd);
    temp.fd = -1;
  }
  return EEXIST;
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    bytes.remove_prefix(size_t(n));
  }
  return 0;
}

// File systems that cannot sync (some FUSE and special ones) answer EINVAL: nothing
// more can be done there, and it is not a failure of the save.
int Sync(int fd) {
  if (fsync(fd) == 0 || errno == EINVAL) return 0;
  return errno;
}

void SplitPath(const std::string& path, std::string& dir, std::string& base) {
  const size_t slash = path.find_last_of('/');
  dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  base = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

TerminationSignalHold::TerminationSignalHold() {
  if (hold.depth++ > 0) return;
  // Handlers that only record a signal already keep it from cutting the write short;
  // blocking would reorder the signals and hide them from the quit's watchdog.
  hold.blocked = !TerminationSignalsDeferred();
  if (!hold.blocked) return;
  sigset_t set;
  sigemptyset(&set);
  for (int sig : TerminationSignals()) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, &hold.previous);
}

TerminationSignalHold::~TerminationSignalHold() {
  if (--hold.depth > 0 || !hold.blocked) return;
  // A signal that came meanwhile is delivered here, with the file whole.
  sigprocmask(SIG_SETMASK, &hold.previous, nullptr);
}

void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

bool IsReplaceTempName(std::string_view name) {
  if (name.size() < 1 + kTempSuffix || name.size() > NAME_MAX || name[0] != '.') return false;
  if (!name.ends_with(kTempEnd)) return false;
  const std::string_view tail = name.substr(name.size() - kTempSuffix);
  if (!tail.starts_with(kTempMark)) return false;
  for (char c : tail.substr(kTempMark.size(), kTempRandom)) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

ReplaceResult ReplaceFile(const std::string& path, std::string_view bytes,
                          const ReplaceOptions& options) {
  ReplaceResult result;
  result.target = path;
  struct stat old {};
  bool keepAttributes = false;
  if (lstat(path.c_str(), &old) == 0) {
    if (S_ISLNK(old.st_mode) && options.link == LinkAtName::Follow) {
      char resolved[PATH_MAX];
      if (!realpath(path.c_str(), resolved)) return Failed(result, ReplaceStep::Inspect, errno);
      result.target = resolved;
      if (stat(result.target.c_str(), &old) != 0) {
        return Failed(result, ReplaceStep::Inspect, errno);
      }
    }
    if (S_ISDIR(old.st_mode)) return Failed(result, ReplaceStep::Inspect, EISDIR);
    // A link, FIFO, socket or device replaced by a file has no mode worth keeping.
    keepAttributes = S_ISREG(old.st_mode);
  } else if (errno != ENOENT) {
    return Failed(result, ReplaceStep::Inspect, errno);
  }

  std::string dir, base;
  SplitPath(result.target, dir, base);
  TerminationSignalHold held;
  Temp temp;
  if (int error = CreateTemp(dir, base, keepAttributes ? 0600 : 0666, temp)) {
    return Failed(result, ReplaceStep::Create, error);
  }

  // Removed while still locked, so that no cleaner takes it for a dead one's.
  auto abandon = [&](ReplaceStep step, int error) {
    unlink(temp.path.c_str());
    if (temp.fd >= 0) close(temp.fd);
    close(temp.lockFd);
    return Failed(result, step, error);
  };

  if (int error = WriteAll(temp.fd, bytes)) return abandon(ReplaceStep::Write, error);
  if (keepAttributes) {
    struct stat now {};
    fstat(temp.fd, &now);
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        fchown(temp.fd, old.st_uid, old.st_gid) != 0) {
      if (options.ownerRequired) return abandon(ReplaceStep::Owner, errno);
      // The group alone may still be ours to give.
      if (now.st_gid != old.st_gid) (void)!fchown(temp.fd, uid_t(-1), old.st_gid);
    }
    // After the owner: chown may clear set-id bits.
    if (fchmod(temp.fd, old.st_mode & 07777) != 0) return abandon(ReplaceStep::Mode, errno);
  }
  if (int error = Sync(temp.fd)) return abandon(ReplaceStep::Sync, error);
  const int fd = temp.fd;
  temp.fd = -1;
  if (close(fd) != 0 && errno != EINTR) return abandon(ReplaceStep::Close, errno);
  if (rename(temp.path.c_str(), result.target.c_str()) != 0) {
    return abandon(ReplaceStep::Rename, errno);
  }
  result.replaced = true;
  close(temp.lockFd);

  const int dirFd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return Failed(result, ReplaceStep::SyncDirectory, errno);
  const int error = Sync(dirFd);
  close(dirFd);
  if (error != 0) return Failed(result, ReplaceStep::SyncDirectory, error);
  return result;
}

const char* ReplaceStepName(ReplaceStep step) {
  switch (step) {
    case ReplaceStep::None:
      return "done";
    case ReplaceStep::Inspect:
      return "stat";
    case ReplaceStep::Create:
      return "create";
    case ReplaceStep::Write:
      return "write";
    case ReplaceStep::Sync:
      return "fsync";
    case ReplaceStep::Owner:
      return "chown";
    case ReplaceStep::Mode:
      return "chmod";
    case ReplaceStep::Rename:
      return "rename";
    case ReplaceStep::SyncDirectory:
      return "fsync of the directory";
    case ReplaceStep::Close:
      return "close";
  }
  return "?";
}
