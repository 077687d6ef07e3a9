#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "platform/sparse_file.h"
#include "platform/termination_signals.h"

namespace {

struct HoldState {
  int depth = 0;
  bool blocked = false;  // the outermost hold blocked the signals
  sigset_t previous{};
};
HoldState hold;

constexpr std::string_view kTempEnd = ".tmp";
constexpr size_t kTempSuffix = kRunMark.size() + kRunLetters + kTempEnd.size();
constexpr char kRunLetterSet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr char kSelinuxLabel[] = "security.selinux";

struct Temp {
  int fd = -1;
  int lockFd = -1;   // the same open file, so that the lock outlives the checked close of fd
  std::string name;  // in the directory
};

// Moved, never copied: a failure path must not need memory.
ReplaceResult Failed(ReplaceResult& result, ReplaceStep step, int error) {
  result.step = step;
  result.error = error;
  const bool beforeTemp = step == ReplaceStep::Inspect || step == ReplaceStep::Create;
  result.failed = beforeTemp ? kCannotCreateFile : kCannotWriteFile;
  return std::move(result);
}


// mode 0666 lets the umask and the directory's default ACL decide, as for any new
// file; a replaced file's data is not shown to more eyes than the old file's while
// it is written (0600), and gets the old mode before the rename. The lock tells a
// cleaner at start that this temporary is still being written.
int CreateTemp(int dirFd, const std::string& base, mode_t mode, Temp& temp) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char name[NAME_MAX + 1];
    MakeReplaceTempName(base, name);
    temp.name = name;
    temp.fd = openat(dirFd, temp.name.c_str(),
                     O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, mode);
    if (temp.fd < 0) {
      if (errno != EEXIST) return errno;
      continue;
    }
    // A file system without flock cannot have a cleaner relying on it either.
    if (flock(temp.fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
      temp.lockFd = fcntl(temp.fd, F_DUPFD_CLOEXEC, 0);
      if (temp.lockFd >= 0) return 0;
      const int error = errno;
      unlinkat(dirFd, temp.name.c_str(), 0);
      close(temp.fd);
      return error;
    }
    // Taken by a cleaner in the instant between: it removes the file, we take another.
    close(temp.fd);
    temp.fd = -1;
  }
  return EEXIST;
}

void SplitPath(const std::string& path, std::string& dir, std::string& base) {
  const size_t slash = path.find_last_of('/');
  dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// --- extended attributes ----------------------------------------------------------

// The old file's attributes are read through an open descriptor where one could be
// had, else by name without following a link (a file we may not read).
struct AttributeSource {
  int fd = -1;
  std::string path;
};

ssize_t ListAttributes(const AttributeSource& from, char* names, size_t size) {
  return from.fd >= 0 ? flistxattr(from.fd, names, size)
                      : llistxattr(from.path.c_str(), names, size);
}

ssize_t GetAttribute(const AttributeSource& from, const char* name, void* value, size_t size) {
  return from.fd >= 0 ? fgetxattr(from.fd, name, value, size)
                      : lgetxattr(from.path.c_str(), name, value, size);
}

// What an attribute call answers, into a string sized to fit (the size can change
// between the two calls: asked again). 0, ENODATA for none, or the errno.
template <typename Call>
int ReadSized(Call call, std::string& out) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = call(nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? ENODATA : errno;
    out.resize(size_t(size));
    const ssize_t got = call(out.data(), out.size());
    if (got >= 0) {
      out.resize(size_t(got));
      return 0;
    }
    if (errno != ERANGE) return errno == ENOTSUP ? ENODATA : errno;
  }
  return ERANGE;
}

int ReadNames(const AttributeSource& from, std::string& names) {
  const int error = ReadSized(
      [&](char* buffer, size_t size) { return ListAttributes(from, buffer, size); }, names);
  if (error == ENODATA) names.clear();
  return error == ENODATA ? 0 : error;
}

int ReadValue(const AttributeSource& from, const char* name, std::string& value) {
  return ReadSized(
      [&](char* buffer, size_t size) { return GetAttribute(from, name, buffer, size); }, value);
}

int ReadValue(int fd, const char* name, std::string& value) {
  AttributeSource self;
  self.fd = fd;
  return ReadValue(self, name, value);
}

// Those that belong to the file rather than to its bytes or to the machine: the
// user's own, the access ACL, the SELinux label. Never the IMA or EVM measures (of
// the old bytes), capabilities (a grant to a program, not to be copied) or trusted.*.
bool Travels(std::string_view name) {
  return name.starts_with("user.") || name == kAccessAcl || name == kSelinuxLabel;
}

// Gives the temporary the old file's value of name (before: everything but the ACL,
// after the mode: the ACL, which fchmod rewrites). An equal value (a label the
// directory gives anyway) is not set again.
int CopyAttribute(const AttributeSource& from, const char* name, int to) {
  std::string value, present;
  const int error = ReadValue(from, name, value);
  if (error == ENODATA) return 0;  // gone since it was listed
  if (error != 0) return error;
  if (ReadValue(to, name, present) == 0 && present == value) return 0;
  if (fsetxattr(to, name, value.data(), value.size(), 0) != 0) return errno;
  return 0;
}

int CopyAttributes(const AttributeSource& from, int to, bool accessAcl) {
  try {
    std::string names;
    if (int error = ReadNames(from, names)) return error;
    bool oldHasAcl = false;
    for (size_t at = 0; at < names.size();) {
      const std::string name = names.c_str() + at;
      at += name.size() + 1;
      if (!Travels(name)) continue;
      if (name == kAccessAcl) {
        oldHasAcl = true;
        if (!accessAcl) continue;
      } else if (accessAcl) {
        continue;
      }
      if (int error = CopyAttribute(from, name.c_str(), to)) return error;
    }
    // One the directory's default ACL gave the new file: the old file had none.
    if (accessAcl && !oldHasAcl && fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA &&
        errno != ENOTSUP) {
      return errno;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

// One replace under way: what it writes, what it keeps, and what it holds open.
struct Replace {
  const ReplaceContent& content;
  const ReplaceOptions& options;
  bool keepAttributes = false;
  struct stat old {};
  AttributeSource source;
  int ownFd = -1;  // the old file, opened here for its attributes
  int dirFd = -1;
  Temp temp;

  Replace(const ReplaceContent& c, const ReplaceOptions& o) : content(c), options(o) {}
  Replace(const Replace&) = delete;
  Replace& operator=(const Replace&) = delete;
  ~Replace() {
    if (ownFd >= 0) close(ownFd);
    if (dirFd >= 0) close(dirFd);
  }

  // Removed while still locked, so that no cleaner takes it for a dead one's.
  ReplaceResult Abandon(ReplaceResult& result, ReplaceStep step, int error) {
    unlinkat(dirFd, temp.name.c_str(), 0);
    if (temp.fd >= 0) close(temp.fd);
    close(temp.lockFd);
    return Failed(result, step, error);
  }

  ReplaceResult WriteAndRename(const std::string& base, ReplaceResult& result) {
    if (int error = WriteAll(temp.fd, content.head.data(), content.head.size())) {
      return Abandon(result, ReplaceStep::Write, error);
    }
    if (content.tailFd >= 0) {
      if (int error =
              CopyFileFrom(content.tailFd, content.tailFrom, temp.fd, content.head.size())) {
        return Abandon(result, ReplaceStep::Write, error);
      }
    }
    if (keepAttributes) {
      if (int error = KeepAttributes()) return Abandon(result, failedStep, error);
    }
    if (int error = SyncFile(temp.fd)) return Abandon(result, ReplaceStep::Sync, error);
    // A network file system may report a write only at the close.
    const int fd = temp.fd;
    temp.fd = -1;
    if (close(fd) != 0 && errno != EINTR) return Abandon(result, ReplaceStep::Close, errno);
    if (renameat(dirFd, temp.name.c_str(), dirFd, base.c_str()) != 0) {
      return Abandon(result, ReplaceStep::Rename, errno);
    }
    result.replaced = true;
    close(temp.lockFd);

    const int syncFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (syncFd < 0) return Failed(result, ReplaceStep::SyncDirectory, errno);
    const int error = SyncFile(syncFd);
    close(syncFd);
    if (error != 0) return Failed(result, ReplaceStep::SyncDirectory, error);
    return std::move(result);
  }

  ReplaceStep failedStep = ReplaceStep::None;  // of a KeepAttributes failure

  // Owner and group, the attributes, the mode and the ACL, in the order in which
  // none undoes another. 0, or the errno with failedStep set.
  int KeepAttributes() {
    struct stat now {};
    fstat(temp.fd, &now);
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        fchown(temp.fd, old.st_uid, old.st_gid) != 0) {
      failedStep = ReplaceStep::Owner;
      if (options.ownerRequired) return errno;
      // The group alone may still be ours to give.
      if (now.st_gid != old.st_gid) (void)!fchown(temp.fd, uid_t(-1), old.st_gid);
    }
    // After the owner (chown drops some), before the mode (a 0444 file's own user may
    // not set user.* on it any more).
    failedStep = ReplaceStep::Attributes;
    if (int error = CopyAttributes(source, temp.fd, false)) return error;
    // After the owner: chown may clear set-id bits.
    failedStep = ReplaceStep::Mode;
    if (fchmod(temp.fd, old.st_mode & 07777) != 0) return errno;
    // After the mode, which sets the ACL's mask from the group bits.
    failedStep = ReplaceStep::Attributes;
    return CopyAttributes(source, temp.fd, true);
  }
};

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

void FillRunLetters(char* out) {
  unsigned char bytes[kRunLetters];
  if (getrandom(bytes, kRunLetters, GRND_NONBLOCK) != ssize_t(kRunLetters)) {
    static unsigned counter = 0;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    unsigned long long seed = (unsigned long long)ts.tv_nsec * 2654435761ull ^
                              (unsigned long long)getpid() << 20 ^ ++counter * 40503u;
    for (size_t i = 0; i < kRunLetters; ++i) {
      bytes[i] = (unsigned char)seed;
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      seed ^= seed >> 29;
    }
  }
  for (size_t i = 0; i < kRunLetters; ++i) out[i] = kRunLetterSet[bytes[i] % 36];
}

bool IsRunLetters(std::string_view letters) {
  if (letters.size() != kRunLetters) return false;
  for (char c : letters) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// The dot keeps RA and the DOS tools beside it from taking it for one of their
// files; the name of the file is cut, never the mark, so that any name fits.
void MakeReplaceTempName(std::string_view base, char (&out)[NAME_MAX + 1]) {
  const size_t keep = std::min(base.size(), size_t(NAME_MAX - 1 - kTempSuffix));
  char* at = out;
  *at++ = '.';
  std::memcpy(at, base.data(), keep);
  at += keep;
  std::memcpy(at, kRunMark.data(), kRunMark.size());
  at += kRunMark.size();
  FillRunLetters(at);
  at += kRunLetters;
  std::memcpy(at, kTempEnd.data(), kTempEnd.size());
  at[kTempEnd.size()] = 0;
}

int WriteAll(int fd, const void* bytes, size_t size) {
  const auto* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    at += n;
    size -= size_t(n);
  }
  return 0;
}

int SyncFile(int fd) {
  if (fsync(fd) == 0 || errno == EINVAL) return 0;
  return errno;
}

bool IsReplaceTempName(std::string_view name) {
  if (name.size() < 1 + kTempSuffix || name.size() > NAME_MAX || name[0] != '.') return false;
  if (!name.ends_with(kTempEnd)) return false;
  const std::string_view tail = name.substr(name.size() - kTempSuffix);
  return tail.starts_with(kRunMark) && IsRunLetters(tail.substr(kRunMark.size(), kRunLetters));
}

ReplaceResult ReplaceFile(const std::string& path, const ReplaceContent& content,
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
  Replace job{content, options};
  job.keepAttributes = keepAttributes;
  job.old = old;
  if (keepAttributes) {
    if (options.oldFd >= 0) {
      job.source.fd = options.oldFd;
      if (fstat(options.oldFd, &job.old) != 0) return Failed(result, ReplaceStep::Inspect, errno);
    } else {
      job.ownFd = open(result.target.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      struct stat opened {};
      if (job.ownFd >= 0 && fstat(job.ownFd, &opened) == 0 && opened.st_dev == old.st_dev &&
          opened.st_ino == old.st_ino) {
        job.source.fd = job.ownFd;
      } else {
        job.source.path = result.target;
      }
    }
  }

  job.dirFd = open(dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (job.dirFd < 0) return Failed(result, ReplaceStep::Create, errno);
  TerminationSignalHold held;
  if (int error = CreateTemp(job.dirFd, base, keepAttributes ? 0600 : 0666, job.temp)) {
    return Failed(result, ReplaceStep::Create, error);
  }
  try {
    return job.WriteAndRename(base, result);
  } catch (const std::bad_alloc&) {
    return job.Abandon(result, ReplaceStep::Write, ENOMEM);
  }
}

bool InPlaceMayWork(const ReplaceResult& result) {
  switch (result.step) {
    case ReplaceStep::Create:
      return result.error == EACCES || result.error == EPERM;
    case ReplaceStep::Owner:
    case ReplaceStep::Attributes:
      return true;
    case ReplaceStep::Rename:
      return result.error == EACCES || result.error == EPERM || result.error == EBUSY ||
             result.error == EXDEV;
    default:
      return false;
  }
}

IoResult WriteFileInPlace(int fd, std::string_view head, bool cutToSize) {
  TerminationSignalHold held;
  const auto failed = [](int error) { return IoResult{error, kCannotWriteFile}; };
  if (!head.empty() && fallocate(fd, 0, 0, off_t(head.size())) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS) {
    return failed(errno);
  }
  for (size_t done = 0; done < head.size();) {
    const ssize_t n = pwrite(fd, head.data() + done, head.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    if (n == 0) return failed(ENOSPC);
    done += size_t(n);
  }
  if (cutToSize && ftruncate(fd, off_t(head.size())) != 0) return failed(errno);
  if (const int error = SyncFile(fd)) return failed(error);
  return {};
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
    case ReplaceStep::Attributes:
      return "setxattr";
    case ReplaceStep::Rename:
      return "rename";
    case ReplaceStep::SyncDirectory:
      return "fsync of the directory";
    case ReplaceStep::Close:
      return "close";
  }
  return "?";
}
