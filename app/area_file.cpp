#include "app/area_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "app/area_table.h"
#include "platform/dos.h"
#include "platform/replace_file.h"
#include "platform/sparse_file.h"

ShortString RaDirectory;
AreaFileSnapshot LoadedAreaFile;

namespace {

constexpr int kAreaRecordSize = sizeof(AreaRecord);
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
// How long a save waits for another zelo's save of the same file to end.
constexpr int64_t kLockWaitNs = 5000000000;
constexpr int64_t kLockPollNs = 20000000;

std::string areaFileOnDisk;

int64_t Nanoseconds(const timespec& ts) { return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec; }

void TakeIdentity(const struct stat& st, AreaFileSnapshot& snapshot) {
  snapshot.device = st.st_dev;
  snapshot.inode = st.st_ino;
  snapshot.size = uint64_t(st.st_size);
  snapshot.modifiedNs = Nanoseconds(st.st_mtim);
  snapshot.changedNs = Nanoseconds(st.st_ctim);
}

// When the snapshot was taken (wall clock, as file times are).
int64_t snapshotTakenNs = 0;

// The changed file that the last ChangedOnDisk answer was about, and when it was seen:
// a Yes to the question overwrites that one, not whatever is there by then.
AreaFileSnapshot changedSeen;
int64_t changedSeenTakenNs = 0;

int64_t NowNs(clockid_t clock = CLOCK_REALTIME) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return Nanoseconds(ts);
}

// File times tick coarsely (a few milliseconds): a file changed just before the
// snapshot may be changed again without its times moving, so only older times are
// trusted to say "the same" (as git does with its index).
bool SameIdentity(const AreaFileSnapshot& a, const AreaFileSnapshot& b, int64_t takenNs) {
  constexpr int64_t kTimeTicks = 2000000000;
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs &&
         b.changedNs < takenNs - kTimeTicks;
}

// ContentHash of count zero bytes after hash: FNV-1a's step on a zero byte is a
// multiplication alone, so a hole of any length costs a few multiplications.
uint64_t ZeroBytesHash(uint64_t hash, uint64_t count) {
  for (uint64_t factor = kFnvPrime; count != 0; count >>= 1, factor *= factor) {
    if (count & 1) hash *= factor;
  }
  return hash;
}

// ContentHash of fd's bytes from offset to its end, going on from hash, read in
// pieces with the holes passed over; 0 or the errno.
int HashFileFrom(int fd, uint64_t offset, uint64_t& hash) {
  const SparseVisitor visit{[&](const char* bytes, size_t size) {
                              hash = ContentHash(bytes, size, hash);
                              return 0;
                            },
                            [&](uint64_t size) {
                              hash = ZeroBytesHash(hash, size);
                              return 0;
                            }};
  return VisitFileFrom(fd, offset, visit);
}

// An open FILES.RA; closing it gives up the lock.
struct LockedFile {
  int fd = -1;
  LockedFile() = default;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile() {
    if (fd >= 0) close(fd);
  }
};

void SleepNs(int64_t ns) {
  const timespec pause{time_t(ns / 1000000000), long(ns % 1000000000)};
  nanosleep(&pause, nullptr);
}

// FILES.RA opened for reading and writing, as at load: a file this user may not
// write (mode, ACL, read-only disk, immutable) is not replaced either, although the
// directory would allow a rename over it. Then locked against a second zelo, and
// only kept when the name still leads to the locked file: one that waited while the
// other replaced it locks the new one. 0, EWOULDBLOCK when the lock stayed taken,
// or the errno. Never blocks on a FIFO put at the name.
int OpenLocked(const std::string& path, LockedFile& file, struct stat& st) {
  const int64_t deadline = NowNs(CLOCK_MONOTONIC) + kLockWaitNs;
  for (;;) {
    if (file.fd >= 0) close(file.fd);
    file.fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.fd < 0) return errno;
    if (fstat(file.fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    fcntl(file.fd, F_SETFL, fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
    while (flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      // A file system without flock: the changed-on-disk check is all there is, as
      // against RA's own programs, which lock nothing.
      if (errno != EWOULDBLOCK) break;
      if (NowNs(CLOCK_MONOTONIC) >= deadline) return EWOULDBLOCK;
      SleepNs(kLockPollNs);
    }
    struct stat named {};
    if (stat(path.c_str(), &named) != 0) return errno;
    if (named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
      return fstat(file.fd, &st) == 0 ? 0 : errno;  // as it is now, after the wait
    }
    if (NowNs(CLOCK_MONOTONIC) >= deadline) return EWOULDBLOCK;
  }
}

// Whether the file open at fd still holds the bytes snapshot describes (taken at
// takenNs); now gets its identity and hash. 0 or the errno of a read.
int CompareWithSnapshot(int fd, const struct stat& st, const AreaFileSnapshot& snapshot,
                        int64_t takenNs, AreaFileSnapshot& now, bool& same) {
  TakeIdentity(st, now);
  if (SameIdentity(now, snapshot, takenNs)) {
    now.hash = snapshot.hash;
    same = true;
    return 0;
  }
  now.hash = ContentHash(nullptr, 0);
  if (int error = HashFileFrom(fd, 0, now.hash)) return error;
  same = now.size == snapshot.size && now.hash == snapshot.hash;
  return 0;
}

std::string_view TableBytes() {
  return {reinterpret_cast<const char*>(&AreaTable[1]), kTableBytes};
}

// What the file holds now is what the table holds, then the old file's bytes past
// it (oldFd: the file as it was, or the file itself written in place): a later save
// compares with that.
SaveResult Saved(const std::string& path, int oldFd, bool inPlace) {
  struct stat st {}, old {};
  if (stat(path.c_str(), &st) == 0) TakeIdentity(st, LoadedAreaFile);
  snapshotTakenNs = NowNs();
  fstat(oldFd, &old);
  LoadedAreaFile.size = std::max<uint64_t>(kTableBytes, uint64_t(old.st_size));
  const std::string_view table = TableBytes();
  LoadedAreaFile.hash = ContentHash(table.data(), table.size());
  // A tail that cannot be read again only makes a later save ask first.
  (void)HashFileFrom(oldFd, kTableBytes, LoadedAreaFile.hash);
  ChangedFlag = 0;
  SaveResult result;
  result.status = SaveStatus::Saved;
  result.inPlace = inPlace;
  return result;
}

SaveResult Failure(int error) {
  SaveResult result;
  result.error = error;
  result.failed = "Cannot save FILES.RA";
  return result;
}

ShortString AreaFilePath() { return RaDirectory + "FILES.RA"; }

SaveResult Save(bool overwriteChanged) {
  const std::string path =
      areaFileOnDisk.empty() ? ResolveDosPath(AreaFilePath().View()) : areaFileOnDisk;
  // A save never creates FILES.RA: one that went away is a failure to report.
  LockedFile file;
  struct stat st {};
  if (int error = OpenLocked(path, file, st)) return Failure(error);

  AreaFileSnapshot now;
  bool same = false;
  const int error =
      overwriteChanged
          ? CompareWithSnapshot(file.fd, st, changedSeen, changedSeenTakenNs, now, same)
          : CompareWithSnapshot(file.fd, st, LoadedAreaFile, snapshotTakenNs, now, same);
  if (error != 0) return Failure(error);
  if (!same) {
    // The question waits with the lock given up; its Yes is checked again.
    changedSeen = now;
    changedSeenTakenNs = NowNs();
    SaveResult result;
    result.status = SaveStatus::ChangedOnDisk;
    return result;
  }

  // The 200 records, then whatever followed them in the file as it is now.
  const ReplaceContent content{TableBytes(), file.fd, kTableBytes};
  // A second hard link would keep the old data under its other name.
  if (st.st_nlink <= 1) {
    const ReplaceResult replaced = ReplaceFile(path, content, {LinkAtName::Follow, true, file.fd});
    // After a failed directory sync the new file is already in place; a second
    // save could not do better.
    if (replaced.replaced) return Saved(path, file.fd, false);
    if (!InPlaceMayWork(replaced)) return Failure(replaced.error);
  }
  // Written over itself, as the DOS program did, but with the space taken first and
  // the termination signals held. Only the 200 records are written; what follows
  // them is already there.
  const IoResult written = WriteFileInPlace(file.fd, TableBytes(), false);
  if (written.Failed()) return Failure(written.error);
  return Saved(path, file.fd, true);
}

}  // namespace

void ClearAreaTable() {
  std::memset(AreaTable, 0, sizeof(AreaTable));
  LoadedAreaFile = AreaFileSnapshot{};
  changedSeen = AreaFileSnapshot{};
  areaFileOnDisk.clear();
}

uint64_t ContentHash(const void* bytes, size_t size, uint64_t hash) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * kFnvPrime;
  return hash;
}

const std::string& AreaFileOnDisk() { return areaFileOnDisk; }

bool LoadAreaFile() {
  RecordFile file;
  OpenExistingRecordFile(file, AreaFilePath().View(), kAreaRecordSize);
  if (LastIoResult() != 0) return false;
  areaFileOnDisk = ResolveDosPath(AreaFilePath().View());
  LoadedAreaFile = AreaFileSnapshot{};
  struct stat st {};
  if (fstat(file.fd, &st) == 0) TakeIdentity(st, LoadedAreaFile);
  snapshotTakenNs = NowNs();
  uint64_t hash = ContentHash(nullptr, 0);
  AreaRecord buffer;
  int count = 0;
  while (count < kAreaCount && !AtEndOfFile(file)) {
    ReadRecord(file, &buffer);
    hash = ContentHash(&buffer, sizeof buffer, hash);
    std::memcpy(&AreaTable[++count], &buffer, sizeof buffer);
  }
  // The table has room for 200 areas; later records stay in the file untouched, and
  // only their hash is taken, in pieces, so that a file of any size loads in the
  // same memory and a hole is not read.
  if (!AtEndOfFile(file)) {
    if (HashFileFrom(file.fd, file.position, hash) != 0) {
      RunError(kDosDiskRead, "ReadRecord(" + file.dosPath + ")");
    }
    // A short last record ends the load as reading every record would have.
    if (file.size % kAreaRecordSize != 0) {
      SeekRecord(file, file.size / kAreaRecordSize);
      ReadRecord(file, &buffer);
    }
  }
  LoadedAreaFile.hash = hash;
  CloseFile(file);
  return true;
}

SaveResult SaveAreas(bool overwriteChanged) {
  // A memory limit is a failed save like any other, never the end of the edits.
  try {
    return Save(overwriteChanged);
  } catch (const std::bad_alloc&) {
    return Failure(ENOMEM);
  }
}
