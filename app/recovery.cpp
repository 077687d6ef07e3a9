#include "app/recovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/area_table.h"
#include "app/boxes.h"
#include "platform/quit_hook.h"
#include "platform/replace_file.h"
#include "platform/visible_text.h"

namespace {

constexpr char kMagic[8] = {'Z', 'E', 'L', 'O', 'R', 'C', 'V', 1};
constexpr size_t kTableBytes = size_t(kAreaCount) * sizeof(AreaRecord);
constexpr size_t kSnapshotFields = 6;
constexpr size_t kFileBytes = sizeof kMagic + kSnapshotFields * 8 + kTableBytes + 8;

struct RecoveryState {
  bool loaded = false;  // the operator took the edits in: the file goes at the end
  // Fixed before any crash can come, for the write from a signal handler.
  char path[4096] = {};
  char crashTemp[4096] = {};
  uint8_t crashBytes[kFileBytes] = {};
};
RecoveryState state;

uint64_t GetWord(const std::string& in, size_t at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | uint8_t(in[at + size_t(i)]);
  return value;
}

void PutWordAt(uint8_t* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(value >> (8 * i));
}

// Magic, the snapshot of the FILES.RA the edits came from, the 200 records, and a
// hash of all that, so that a file cut short or damaged is never offered. Allocates
// nothing: a crash handler uses it too.
void EncodeInto(uint8_t* out) {
  std::memcpy(out, kMagic, sizeof kMagic);
  size_t at = sizeof kMagic;
  const AreaFileSnapshot& s = LoadedAreaFile;
  for (uint64_t field : {s.device, s.inode, s.size, uint64_t(s.modifiedNs), uint64_t(s.changedNs),
                         s.hash}) {
    PutWordAt(out + at, field);
    at += 8;
  }
  std::memcpy(out + at, &AreaTable[1], kTableBytes);
  at += kTableBytes;
  PutWordAt(out + at, ContentHash(out, at));
}

std::string Encode() {
  std::string out(kFileBytes, '\0');
  EncodeInto(reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

bool CopyPath(char* to, size_t size, const std::string& from) {
  if (from.size() >= size) return false;
  std::memcpy(to, from.c_str(), from.size() + 1);
  return true;
}

// From a crash signal's handler: system calls only, a fixed temporary name beside
// the recovery file (made exclusively, never through a link), renamed over it.
void WriteRecoveryFileFromCrash() {
  if (ChangedFlag != 1 || state.path[0] == 0 || state.crashTemp[0] == 0) return;
  const int saved = errno;
  EncodeInto(state.crashBytes);
  unlink(state.crashTemp);  // a leftover of an earlier crash; a link is removed, not followed
  const int fd = open(state.crashTemp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    size_t done = 0;
    while (done < kFileBytes) {
      const ssize_t n = write(fd, state.crashBytes + done, kFileBytes - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
    const bool whole = done == kFileBytes && (fsync(fd) == 0 || errno == EINVAL);
    close(fd);
    if (!whole || rename(state.crashTemp, state.path) != 0) unlink(state.crashTemp);
  }
  errno = saved;
}

bool Decode(const std::string& in, AreaFileSnapshot& snapshot, std::string& records) {
  if (in.size() != kFileBytes || std::memcmp(in.data(), kMagic, sizeof kMagic) != 0) return false;
  if (GetWord(in, kFileBytes - 8) != ContentHash(in.data(), kFileBytes - 8)) return false;
  size_t at = sizeof kMagic;
  auto next = [&] {
    const uint64_t value = GetWord(in, at);
    at += 8;
    return value;
  };
  snapshot.device = next();
  snapshot.inode = next();
  snapshot.size = next();
  snapshot.modifiedNs = int64_t(next());
  snapshot.changedNs = int64_t(next());
  snapshot.hash = next();
  records = in.substr(at, kTableBytes);
  return true;
}

// The recovery file's bytes, or false: only a regular file is read, and opening
// never blocks (a FIFO planted at the name).
bool ReadRecovery(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) == kFileBytes;
  if (ok) {
    bytes.resize(kFileBytes);
    size_t got = 0;
    while (ok && got < kFileBytes) {
      const ssize_t n = read(fd, bytes.data() + got, kFileBytes - got);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) got += size_t(n);
    }
  }
  close(fd);
  return ok;
}

}  // namespace

std::string RecoveryFilePath() {
  const std::string& files = AreaFileOnDisk();
  if (files.empty()) return {};
  const size_t slash = files.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : files.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? files : files.substr(slash + 1);
  return dir + "." + base + ".recovery";
}

void InstallRecoveryHooks() {
  const std::string path = RecoveryFilePath();
  const size_t slash = path.find_last_of('/');
  const std::string crashTemp =
      path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".crash";
  if (!CopyPath(state.path, sizeof state.path, path) ||
      !CopyPath(state.crashTemp, sizeof state.crashTemp, crashTemp)) {
    state.path[0] = state.crashTemp[0] = 0;
  }
  SetQuitHook([](int) { return KeepUnsavedEdits(); });
  SetCrashHook(WriteRecoveryFileFromCrash);
}

bool WriteRecoveryFile() {
  const std::string path = RecoveryFilePath();
  if (ChangedFlag != 1 || path.empty()) return false;
  return ReplaceFile(path, Encode(), {LinkAtName::Replace, false}).replaced;
}

std::string KeepUnsavedEdits() {
  if (ChangedFlag != 1) return {};
  if (!WriteRecoveryFile()) return "The unsaved changes could not be written.";
  return "The unsaved changes are in " + VisibleText(RecoveryFilePath()) + ".";
}

void OfferRecovery() {
  state.loaded = false;
  const std::string path = RecoveryFilePath();
  std::string bytes, records;
  AreaFileSnapshot snapshot;
  if (path.empty() || !ReadRecovery(path, bytes) || !Decode(bytes, snapshot, records)) return;
  if (!ConfirmLoadRecovery()) {
    unlink(path.c_str());
    return;
  }
  std::memcpy(&AreaTable[1], records.data(), kTableBytes);
  LoadedAreaFile = snapshot;
  ChangedFlag = 1;
  state.loaded = true;
}

void RemoveLoadedRecoveryFile() {
  if (!state.loaded) return;
  state.loaded = false;
  unlink(RecoveryFilePath().c_str());
}
