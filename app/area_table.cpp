#include "app/area_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "app/palette.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/replace_file.h"
#include "platform/visible_text.h"

AreaRecord AreaTable[kAreaCount + 1];
uint8_t ChangedFlag = 0;
ShortString RaDirectory;
AreaFileSnapshot LoadedAreaFile;

namespace {

constexpr int kAreaRecordSize = sizeof(AreaRecord);
constexpr size_t kTableBytes = size_t(kAreaCount) * kAreaRecordSize;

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

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return Nanoseconds(ts);
}

// File times tick coarsely (a few milliseconds): a file changed just before the
// snapshot may be changed again without its times moving, so only older times are
// trusted to say "the same" (as git does with its index).
bool SameIdentity(const AreaFileSnapshot& a, const AreaFileSnapshot& b) {
  constexpr int64_t kTimeTicks = 2000000000;
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs &&
         b.changedNs < snapshotTakenNs - kTimeTicks;
}

// The file at path as it is now: its status and every byte; 0 or the errno. Never
// blocks: something else put at the name (a FIFO) is refused, not waited on.
int ReadCurrentFile(const std::string& path, struct stat& st, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
  }
  char buffer[65536];
  while (error == 0) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    bytes.append(buffer, size_t(n));
  }
  close(fd);
  return error;
}

// The 200 records, then whatever followed them in the file as it is now.
std::string NewFileBytes(const std::string& current) {
  std::string bytes(reinterpret_cast<const char*>(&AreaTable[1]), kTableBytes);
  if (current.size() > kTableBytes) bytes.append(current, kTableBytes, std::string::npos);
  return bytes;
}

// Where the file cannot be replaced: written over itself, as the DOS program did,
// but with the space taken first (a full disk cannot stop it halfway) and the
// termination signals held. Only the 200 records are written; what follows them is
// already there.
int WriteInPlace(const std::string& path, const std::string& bytes) {
  TerminationSignalHold held;
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  if (fallocate(fd, 0, 0, off_t(kTableBytes)) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
    error = errno;
  }
  for (size_t done = 0; error == 0 && done < kTableBytes;) {
    const ssize_t n = write(fd, bytes.data() + done, kTableBytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
    } else {
      done += size_t(n);
    }
  }
  if (error == 0 && fsync(fd) != 0 && errno != EINVAL) error = errno;
  if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

// The failures of a replace after which writing in place can still succeed.
bool InPlaceMayWork(const ReplaceResult& result) {
  switch (result.step) {
    case ReplaceStep::Create:  // the directory is not writable
      return result.error == EACCES || result.error == EPERM;
    case ReplaceStep::Owner:
      return true;
    case ReplaceStep::Rename:  // refused (sticky directory, a mount point)
      return result.error == EACCES || result.error == EPERM || result.error == EBUSY ||
             result.error == EXDEV;
    default:
      return false;
  }
}

// What the file holds now is what the table holds: a later save compares with it.
SaveResult Saved(const std::string& path, const std::string& bytes, bool inPlace) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) TakeIdentity(st, LoadedAreaFile);
  snapshotTakenNs = NowNs();
  LoadedAreaFile.size = bytes.size();
  LoadedAreaFile.hash = ContentHash(bytes.data(), bytes.size());
  ChangedFlag = 0;
  SaveResult result;
  result.status = SaveStatus::Saved;
  result.inPlace = inPlace;
  return result;
}

SaveResult Failure(int error) {
  SaveResult result;
  result.error = error;
  return result;
}

ShortString AreaFilePath() { return RaDirectory + "FILES.RA"; }

ShortString NotFoundMessage() {
  return ShortString("\n\rError: ") + QuotedInMessage(RaDirectory + "FILES.RA") + " not found";
}

}  // namespace

ShortString AreaName(const AreaRecord& area) { return ShortString::FromField(area.Name, kNameCapacity); }
ShortString AreaPath(const AreaRecord& area) { return ShortString::FromField(area.Path, kPathCapacity); }
void SetAreaName(AreaRecord& area, const ShortString& name) { name.ToField(area.Name, kNameCapacity); }
void SetAreaPath(AreaRecord& area, const ShortString& path) { path.ToField(area.Path, kPathCapacity); }

void ClearAreaTable() {
  std::memset(AreaTable, 0, sizeof(AreaTable));
  LoadedAreaFile = AreaFileSnapshot{};
  areaFileOnDisk.clear();
}

uint64_t ContentHash(const void* bytes, size_t size, uint64_t hash) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 0x100000001b3ull;
  return hash;
}

const std::string& AreaFileOnDisk() { return areaFileOnDisk; }

void LoadAreas() {
  RecordFile file;
  OpenExistingRecordFile(file, AreaFilePath().View(), kAreaRecordSize);
  if (LastIoResult() != 0) StopWithMessage(NotFoundMessage());
  areaFileOnDisk = ResolveDosPath(AreaFilePath().View());
  LoadedAreaFile = AreaFileSnapshot{};
  struct stat st {};
  if (fstat(file.fd, &st) == 0) TakeIdentity(st, LoadedAreaFile);
  snapshotTakenNs = NowNs();
  uint64_t hash = ContentHash(nullptr, 0);
  AreaRecord buffer;
  int count = 0;
  while (!AtEndOfFile(file)) {
    ReadRecord(file, &buffer);
    hash = ContentHash(&buffer, sizeof buffer, hash);
    // The table has room for 200 areas; later records stay in the file untouched.
    if (++count <= kAreaCount) std::memcpy(&AreaTable[count], &buffer, sizeof buffer);
  }
  LoadedAreaFile.hash = hash;
  CloseFile(file);
}

SaveResult SaveAreas(bool overwriteChanged) {
  const std::string path =
      areaFileOnDisk.empty() ? ResolveDosPath(AreaFilePath().View()) : areaFileOnDisk;
  // A save never creates FILES.RA: one that went away is a failure to report.
  struct stat st {};
  std::string current;
  if (int error = ReadCurrentFile(path, st, current)) return Failure(error);

  AreaFileSnapshot now;
  TakeIdentity(st, now);
  if (!overwriteChanged && !SameIdentity(now, LoadedAreaFile)) {
    now.hash = ContentHash(current.data(), current.size());
    if (now.size != LoadedAreaFile.size || now.hash != LoadedAreaFile.hash) {
      SaveResult result;
      result.status = SaveStatus::ChangedOnDisk;
      return result;
    }
  }

  const std::string bytes = NewFileBytes(current);
  // A second hard link would keep the old data under its other name.
  if (st.st_nlink <= 1) {
    const ReplaceResult replaced = ReplaceFile(path, bytes, {LinkAtName::Follow, true});
    // After a failed directory sync the new file is already in place; a second
    // save could not do better.
    if (replaced.replaced) return Saved(path, bytes, false);
    if (!InPlaceMayWork(replaced)) return Failure(replaced.error);
  }
  if (int failed = WriteInPlace(path, bytes)) return Failure(failed);
  return Saved(path, bytes, true);
}

void BlankArea(int slot) {
  AreaTable[slot].Name[0] = 0;
  AreaTable[slot].Attrib = 0;
  AreaTable[slot].Path[0] = 0;
}

ShortString QuotedInMessage(const ShortString& text) {
  return ShortString(CaretControls(text.View()));
}

void StopWithMessage(const ShortString& text) {
  SetTextAttribute(MakeAttribute(kPlainText));
  ConsoleClear();
  ConsoleWriteLine(text.View());
  ExitProgram(1);
}
