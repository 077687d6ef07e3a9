#include "app/recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "app/area_file.h"
#include "app/area_table.h"
#include "app/boxes.h"
#include "platform/failure_reason.h"
#include "platform/quit_hook.h"
#include "platform/replace_file.h"
#include "platform/visible_text.h"

namespace {

constexpr char kMagic[8] = {'Z', 'E', 'L', 'O', 'R', 'C', 'V', 2};
constexpr size_t kSnapshotFields = 6;
constexpr size_t kMaxPath = PATH_MAX;
// Magic, time written, snapshot, path length (2 bytes), path, records, hash.
constexpr size_t kFixedBytes = sizeof kMagic + 8 + kSnapshotFields * 8 + 2 + kTableBytes + 8;
constexpr size_t kMaxFileBytes = kFixedBytes + kMaxPath;

constexpr std::string_view kRecoveryEnd = ".recovery";
constexpr size_t kRecoverySuffix = kRunMark.size() + kRunLetters + kRecoveryEnd.size();

// A place a recovery file may go: its directory, its name there, and the
// directories to make first (the state directory's; none beside FILES.RA). Plain
// arrays, fixed before any crash can come, for the write from a signal handler.
struct Place {
  char dir[kMaxPath] = {};
  char name[NAME_MAX + 1] = {};
  char makeFirst[kMaxPath] = {};  // a path whose every missing directory is made, 0700
  size_t homeLength = 0;          // of makeFirst: what exists already (the home)
  char shown[4 * (kMaxPath + NAME_MAX) + 2] = {};  // dir/name as the shell may be shown it
};

struct RecoveryState {
  char unique[kRunLetters + 1] = {};
  Place beside, inState;
  char resolved[kMaxPath] = {};  // FILES.RA's absolute path, as the file records it
  uint8_t bytes[kMaxFileBytes] = {};
  std::string written;  // where the last write went
  // The recovery file this run loaded: removed once it has served.
  bool loaded = false;
  char loadedPath[kMaxPath] = {};
  dev_t loadedDevice = 0;
  ino_t loadedInode = 0;
};
RecoveryState state;

// --- names ------------------------------------------------------------------------

// stem + ".zelo-" + 12 letters and digits + ".recovery"; the stem compared without
// regard to case beside FILES.RA (a DOS name), exactly in the state directory.
bool IsRecoveryName(std::string_view name, std::string_view stem, bool caseBlind) {
  if (name.size() != stem.size() + kRecoverySuffix || !name.ends_with(kRecoveryEnd)) {
    return false;
  }
  const std::string_view head = name.substr(0, stem.size());
  const bool sameStem =
      caseBlind ? strncasecmp(head.data(), stem.data(), stem.size()) == 0 : head == stem;
  const std::string_view tail = name.substr(stem.size());
  return sameStem && tail.starts_with(kRunMark) &&
         IsRunLetters(tail.substr(kRunMark.size(), kRunLetters));
}

// Beside FILES.RA: "." + its name, cut so that the whole fits NAME_MAX.
std::string BesideStem(const std::string& base) {
  return "." + base.substr(0, NAME_MAX - 1 - kRecoverySuffix);
}

// In the state directory: FILES.RA's absolute path as one name. Letters, digits,
// "-", "_" and "." (not leading) stay, "/" becomes "!", every other byte "%XX"; a
// name too long keeps its start and a hash of the whole path.
std::string StateStem(std::string_view path) {
  std::string stem;
  for (size_t i = path.starts_with("/") ? 1 : 0; i < path.size(); ++i) {
    const unsigned char c = uint8_t(path[i]);
    if (c == '/') {
      stem += '!';
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || (c == '.' && !stem.empty())) {
      stem += char(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      stem += '%';
      stem += kHex[c >> 4];
      stem += kHex[c & 15];
    }
  }
  constexpr size_t kRoom = NAME_MAX - kRecoverySuffix;
  if (stem.size() > kRoom) {
    static const char kHex[] = "0123456789abcdef";
    uint64_t hash = ContentHash(path.data(), path.size());
    std::string tail = "~";
    for (int i = 0; i < 16; ++i, hash >>= 4) tail += kHex[hash & 15];
    stem = stem.substr(0, kRoom - tail.size()) + tail;
  }
  return stem;
}

bool CopyTo(char* to, size_t size, std::string_view from) {
  if (from.size() >= size) return false;
  std::memcpy(to, from.data(), from.size());
  to[from.size()] = 0;
  return true;
}

void SplitPath(const std::string& path, std::string& dir, std::string& base) {
  const size_t slash = path.find_last_of('/');
  dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  base = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool OwnedDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// --- the file's bytes ---------------------------------------------------------------

void PutWordAt(uint8_t* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(value >> (8 * i));
}

uint64_t GetWordAt(const uint8_t* in) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | in[i];
  return value;
}

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Into state.bytes; returns the size. Allocates nothing: a crash handler uses it too.
size_t Encode() {
  uint8_t* out = state.bytes;
  std::memcpy(out, kMagic, sizeof kMagic);
  size_t at = sizeof kMagic;
  PutWordAt(out + at, uint64_t(NowNs()));
  at += 8;
  const AreaFileSnapshot& s = LoadedAreaFile;
  for (uint64_t field : {s.device, s.inode, s.size, uint64_t(s.modifiedNs), uint64_t(s.changedNs),
                         s.hash}) {
    PutWordAt(out + at, field);
    at += 8;
  }
  const size_t pathSize = std::strlen(state.resolved);
  out[at++] = uint8_t(pathSize);
  out[at++] = uint8_t(pathSize >> 8);
  std::memcpy(out + at, state.resolved, pathSize);
  at += pathSize;
  std::memcpy(out + at, &AreaTable[1], kTableBytes);
  at += kTableBytes;
  PutWordAt(out + at, ContentHash(out, at));
  return at + 8;
}

struct Recovery {
  std::string dir, name;  // where it is
  dev_t device = 0;
  ino_t inode = 0;
  int64_t writtenNs = 0;
  std::string path;  // of the FILES.RA it was made for
  AreaFileSnapshot snapshot;
  std::string records;
};

bool Decode(const std::string& in, Recovery& r) {
  if (in.size() < kFixedBytes || std::memcmp(in.data(), kMagic, sizeof kMagic) != 0) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(in.data());
  if (GetWordAt(bytes + in.size() - 8) != ContentHash(bytes, in.size() - 8)) return false;
  size_t at = sizeof kMagic;
  auto next = [&] {
    const uint64_t value = GetWordAt(bytes + at);
    at += 8;
    return value;
  };
  r.writtenNs = int64_t(next());
  r.snapshot.device = next();
  r.snapshot.inode = next();
  r.snapshot.size = next();
  r.snapshot.modifiedNs = int64_t(next());
  r.snapshot.changedNs = int64_t(next());
  r.snapshot.hash = next();
  const size_t pathSize = size_t(bytes[at]) | size_t(bytes[at + 1]) << 8;
  at += 2;
  if (in.size() != kFixedBytes + pathSize) return false;
  r.path = in.substr(at, pathSize);
  r.records = in.substr(at + pathSize, kTableBytes);
  return true;
}

// --- writing: system calls only (a crash handler uses it) -----------------------------

// Every missing directory of place.makeFirst below its home, 0700; the last one,
// if it is ours, is kept at 0700. Never through a link at that last name.
int MakeStateDirectories(Place& place) {
  char* path = place.makeFirst;
  if (path[0] == 0) return 0;
  for (size_t i = place.homeLength + 1; i < sizeof place.makeFirst && path[i] != 0; ++i) {
    if (path[i] != '/') continue;
    path[i] = 0;
    const int made = mkdir(path, 0700);
    path[i] = '/';
    if (made != 0 && errno != EEXIST) return errno;
  }
  if (mkdir(path, 0700) != 0 && errno != EEXIST) return errno;
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  int error = fstat(fd, &st) != 0 ? errno : 0;
  if (error == 0 && st.st_uid != geteuid()) error = EACCES;
  if (error == 0 && (st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) error = errno;
  close(fd);
  return error;
}

// A temporary beside the name (the replace's own pattern, IsReplaceTempName, so
// that a start after a kill finds it), locked while it is written, 0600, synced, renamed over the name,
// then the directory synced. A failure is kCannotWriteFile with the errno; no
// temporary is left.
IoResult WriteAt(Place& place, const uint8_t* bytes, size_t size) {
  const auto failed = [](int error) { return IoResult{error, kCannotWriteFile}; };
  if (place.dir[0] == 0 || place.name[0] == 0) return failed(ENOENT);
  if (int error = MakeStateDirectories(place)) return failed(error);
  const int dirFd = open(place.dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return failed(errno);
  char temp[NAME_MAX + 1];
  MakeReplaceTempName(place.name, temp);

  int error = 0;
  const int fd = openat(dirFd, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = errno;
  } else {
    (void)flock(fd, LOCK_EX | LOCK_NB);  // made just now: nobody else holds it
    if (fchmod(fd, 0600) != 0) error = errno;  // whatever the umask left
    if (error == 0) error = WriteAll(fd, bytes, size);
    if (error == 0) error = SyncFile(fd);
    if (error == 0 && renameat(dirFd, temp, dirFd, place.name) != 0) error = errno;
    if (error != 0) unlinkat(dirFd, temp, 0);
    close(fd);
    if (error == 0) error = SyncFile(dirFd);
  }
  close(dirFd);
  return error != 0 ? failed(error) : IoResult{};
}

// Removes what is at dir/name only when it is still the file with that identity.
void RemoveIfSame(const char* path, dev_t device, ino_t inode) {
  struct stat st {};
  if (lstat(path, &st) == 0 && st.st_dev == device && st.st_ino == inode) unlink(path);
}

// Beside FILES.RA, or else in the state directory: the place, or the failure beside
// (what stopped the first choice).
IoResult WriteEncoded(const Place** where) {
  const size_t size = Encode();
  const IoResult beside = WriteAt(state.beside, state.bytes, size);
  if (!beside.Failed()) {
    *where = &state.beside;
    return {};
  }
  if (!WriteAt(state.inState, state.bytes, size).Failed()) {
    *where = &state.inState;
    return {};
  }
  return beside;
}

void Say(const char* text) { (void)!write(STDERR_FILENO, text, std::strlen(text)); }

// The terminal is given back already; the shell is told as on any other way out.
void WriteRecoveryFileFromCrash() {
  if (ChangedFlag != 1 || state.unique[0] == 0) return;
  const int saved = errno;
  const Place* where = nullptr;
  if (!WriteEncoded(&where).Failed()) {
    RemoveLoadedRecoveryFile();
    Say("zelo: FILES.RA was not written. The unsaved changes are in ");
    Say(where->shown);
    Say(".\n");
  } else {
    Say("zelo: FILES.RA was not written. The unsaved changes could not be written anywhere.\n");
  }
  errno = saved;
}

// --- reading -------------------------------------------------------------------------

// A regular file of this user (never through a link, never waiting on a FIFO), with
// its identity, read whole when it is of a recovery file's size (else bytes stays
// empty). With lockFd, only if its flock is free, and the lock is then held until
// the caller closes *lockFd.
bool ReadOwn(int dirFd, const std::string& name, std::string& bytes, struct stat& st,
             int* lockFd = nullptr) {
  bytes.clear();
  const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
  if (ok && lockFd) ok = flock(fd, LOCK_EX | LOCK_NB) == 0;
  const size_t size = size_t(st.st_size);
  if (ok && size >= kFixedBytes && size <= kMaxFileBytes) {
    bytes.assign(size, '\0');
    size_t got = 0;
    while (got < size) {
      const ssize_t n = read(fd, bytes.data() + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    bytes.resize(got);
  }
  if (ok && lockFd) {
    *lockFd = fd;
  } else {
    close(fd);
  }
  return ok;
}

// The recovery files in dir for this FILES.RA; the temporaries of killed saves there
// are removed, or, when whole recovery files, taken as such. beside: every recovery
// file there is this board's; in the state directory only one that names it.
void Collect(const std::string& dir, std::string_view stem, bool beside,
             std::vector<Recovery>& found) {
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  DIR* listing = fdopendir(dup(dirFd));
  if (!listing) {
    close(dirFd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) names.emplace_back(entry->d_name);
  closedir(listing);
  for (const std::string& name : names) {
    const bool temp = IsReplaceTempName(name);
    if (!temp && !IsRecoveryName(name, stem, beside)) continue;
    std::string bytes;
    struct stat st {};
    int lockFd = -1;
    // A temporary that a running zelo writes is locked: left alone.
    if (!ReadOwn(dirFd, name, bytes, st, temp ? &lockFd : nullptr)) continue;
    Recovery r;
    const bool whole = Decode(bytes, r);
    if (temp && !whole) {
      struct stat now {};
      if (fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
          now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
        unlinkat(dirFd, name.c_str(), 0);
      }
    }
    if (lockFd >= 0) close(lockFd);
    if (!whole || (!beside && r.path != state.resolved)) continue;
    r.dir = dir;
    r.name = name;
    r.device = st.st_dev;
    r.inode = st.st_ino;
    found.push_back(std::move(r));
  }
  close(dirFd);
}

ShortString WrittenAt(int64_t ns) {
  const time_t seconds = time_t(ns / 1000000000);
  tm local{};
  char text[32] = "?";
  if (localtime_r(&seconds, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return ShortString(text);
}

// The state directory, and how much of its path must exist already (what zelo
// makes is below: "zelo" in XDG_STATE_HOME, ".local/state/zelo" in the home).
struct StateDirectory {
  std::string path;
  size_t existing = 0;
};

StateDirectory FindStateDirectory() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  std::string base, below;
  if (xdg != nullptr && OwnedDirectory(xdg)) {
    base = xdg;
    below = "/zelo";
  } else if (const passwd* user = getpwuid(geteuid()); user && user->pw_dir && *user->pw_dir) {
    base = user->pw_dir;
    below = "/.local/state/zelo";
  } else {
    return {};
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base == "/") base.clear();
  return {base + below, base.size()};
}

}  // namespace

std::string RecoveryStateDirectory() { return FindStateDirectory().path; }

void InstallRecoveryHooks() {
  state.loaded = false;
  state.written.clear();
  state.beside = Place{};
  state.inState = Place{};
  state.resolved[0] = 0;
  FillRunLetters(state.unique);
  state.unique[kRunLetters] = 0;
  const std::string& files = AreaFileOnDisk();
  std::string dir, base;
  SplitPath(files, dir, base);
  const std::string suffix = std::string(kRunMark) + state.unique + std::string(kRecoveryEnd);
  // Absolute, so that the shell is told a path that holds wherever it stands.
  char absolute[PATH_MAX];
  if (!files.empty() && realpath(dir.c_str(), absolute)) dir = absolute;
  if (!files.empty() && CopyTo(state.beside.dir, sizeof state.beside.dir, dir)) {
    CopyTo(state.beside.name, sizeof state.beside.name, BesideStem(base) + suffix);
  }
  char resolved[PATH_MAX];
  if (!files.empty() && realpath(files.c_str(), resolved)) {
    CopyTo(state.resolved, sizeof state.resolved, resolved);
  }
  const StateDirectory stateDir = FindStateDirectory();
  if (state.resolved[0] != 0 && !stateDir.path.empty() &&
      CopyTo(state.inState.dir, sizeof state.inState.dir, stateDir.path) &&
      CopyTo(state.inState.makeFirst, sizeof state.inState.makeFirst, stateDir.path)) {
    CopyTo(state.inState.name, sizeof state.inState.name, StateStem(state.resolved) + suffix);
    state.inState.homeLength = stateDir.existing;
  }
  for (Place* place : {&state.beside, &state.inState}) {
    if (place->name[0] == 0) continue;
    CopyTo(place->shown, sizeof place->shown,
           VisibleText(std::string(place->dir) + "/" + place->name));
  }
  SetQuitHook([](int) { return KeepUnsavedEdits(); });
  SetCrashHook(WriteRecoveryFileFromCrash);
}

bool WriteRecoveryFile() {
  state.written.clear();
  if (ChangedFlag != 1 || state.unique[0] == 0) return false;
  const Place* where = nullptr;
  if (WriteEncoded(&where).Failed()) return false;
  state.written = std::string(where->dir) + "/" + where->name;
  RemoveLoadedRecoveryFile();
  return true;
}

const std::string& RecoveryFileWritten() { return state.written; }

std::string KeepUnsavedEdits() {
  if (ChangedFlag != 1) return {};
  if (!WriteRecoveryFile()) return "The unsaved changes could not be written anywhere.";
  return "The unsaved changes are in " + VisibleText(state.written) + ".";
}

namespace {

// Every recovery file of this user for this FILES.RA, newest first, what killed
// writes left cleaned up on the way.
std::vector<Recovery> FindRecoveries() {
  std::vector<Recovery> found;
  if (state.unique[0] == 0) return found;
  std::string dir, base;
  SplitPath(AreaFileOnDisk(), dir, base);
  Collect(state.beside.dir, BesideStem(base), true, found);
  if (state.inState.dir[0] != 0) {
    Collect(state.inState.dir, StateStem(state.resolved), false, found);
  }
  std::stable_sort(found.begin(), found.end(), [](const Recovery& a, const Recovery& b) {
    return a.writtenNs > b.writtenNs;
  });
  return found;
}

}  // namespace

int RecoveryFilesFound() { return int(FindRecoveries().size()); }

void OfferRecovery() {
  state.loaded = false;
  for (const Recovery& r : FindRecoveries()) {
    const std::string path = r.dir + "/" + r.name;
    if (!ConfirmLoadRecovery(WrittenAt(r.writtenNs))) {
      RemoveIfSame(path.c_str(), r.device, r.inode);
      continue;
    }
    std::memcpy(&AreaTable[1], r.records.data(), kTableBytes);
    LoadedAreaFile = r.snapshot;
    ChangedFlag = 1;
    state.loaded = CopyTo(state.loadedPath, sizeof state.loadedPath, path);
    state.loadedDevice = r.device;
    state.loadedInode = r.inode;
    return;
  }
}

void RemoveLoadedRecoveryFile() {
  if (!state.loaded) return;
  state.loaded = false;
  RemoveIfSame(state.loadedPath, state.loadedDevice, state.loadedInode);
}
