#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "platform/console.h"
#include "platform/visible_text.h"

namespace {

// What a DOS program could expect to get from the heap in conventional memory.
constexpr size_t kDefaultHeapBudget = 512 * 1024;

struct DosState {
  int lastIoResult = 0;
  int lastErrno = 0;  // what the DOS number cannot tell (ENOSPC, EDQUOT and EFBIG are all 101)
  size_t heapBudget = kDefaultHeapBudget;
  size_t heapInUse = 0;
  std::string runtimeErrorReport;
  ExitHandler exitHandler;
  std::set<int> openFiles;  // closed at the end of the process, as DOS does
};

DosState state;

int DosErrorFromErrno(int error, int otherwise) {
  switch (error) {
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return kDosAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDosDiskWrite;
    default:
      return otherwise;
  }
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The one entry of dir whose name equals name ignoring case, or empty.
std::string FindCaseBlind(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// DOS tells a missing file from a missing directory; errno does not.
int OpenError(const std::string& path, int error) {
  if (error == ENOENT) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kDosPathNotFound;
  }
  return DosErrorFromErrno(error, kDosAccessDenied);
}

// Runs a failed operation's consequence: reported to the caller, or the end.
void Fail(OnIoError mode, int code, int error, const char* operation, const std::string& dosPath) {
  state.lastErrno = error;
  if (mode == OnIoError::Report) {
    state.lastIoResult = code;
    return;
  }
  RunError(code, std::string(operation) + "(" + dosPath + ")");
}

void Succeed(OnIoError mode) {
  if (mode == OnIoError::Report) state.lastIoResult = 0;
  state.lastErrno = 0;
}

// An operation that always reports.
void Report(int code, int error) {
  state.lastIoResult = code;
  state.lastErrno = error;
}

bool WriteAll(int fd, const void* data, size_t size, int& error) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      return false;
    }
    p += n;
    size -= size_t(n);
  }
  return true;
}

size_t ReadAll(int fd, void* data, size_t size, int& error) {
  char* p = static_cast<char*>(data);
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, p + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    got += size_t(n);
  }
  return got;
}

int Track(int fd) {
  if (fd >= 0) state.openFiles.insert(fd);
  return fd;
}

int CloseFd(int& fd, bool sync) {
  int error = 0;
  if (fd < 0) return 0;
  state.openFiles.erase(fd);
  if (sync && fsync(fd) != 0 && errno != EINVAL && errno != EROFS) error = errno;
  if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  fd = -1;
  return error;
}

constexpr int kNotRegular = -2;

// Opens an existing file that must be a plain file. O_NONBLOCK because a FIFO at the
// name would block the open until a writer came, and a device may wait for its
// hardware; either is then refused without a read or write. Returns the descriptor,
// -1 with errno, or kNotRegular.
int OpenRegularFile(const std::string& path, int access, struct stat& st) {
  st = {};
  int fd = Track(open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    CloseFd(fd, false);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    return kNotRegular;
  }
  // Plain files ignore the flag, but nothing later should depend on that.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::string GetEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? value : "";
}

std::string ResolveDosPath(std::string_view dosPath) {
  std::string path(dosPath);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.empty() || Exists(path)) return path;
  // Walk the components; each one missing as written may exist in another case.
  std::string resolved = path[0] == '/' ? "/" : "";
  size_t pos = path[0] == '/' ? 1 : 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty()) continue;
    std::string candidate = resolved + part;
    if (!Exists(candidate)) {
      std::string match = FindCaseBlind(resolved, part);
      if (!match.empty()) candidate = resolved + match;
    }
    resolved = candidate;
    if (slash < path.size()) resolved += '/';
  }
  return resolved;
}

void OpenExistingRecordFile(RecordFile& file, std::string_view dosPath, size_t recordSize) {
  file = RecordFile{};
  file.dosPath = std::string(dosPath);
  file.recordSize = recordSize;
  const std::string path = ResolveDosPath(dosPath);
  struct stat st;
  int fd = OpenRegularFile(path, O_RDWR, st);
  if (fd < 0) {
    const int error = errno;
    return Report(fd == kNotRegular ? kDosAccessDenied : OpenError(path, error), error);
  }
  file.fd = fd;
  file.size = uint64_t(st.st_size);
  Report(0, 0);
}

void ReadRecord(RecordFile& file, void* record, OnIoError mode) {
  int error = 0;
  const size_t got = ReadAll(file.fd, record, file.recordSize, error);
  file.position += got;
  if (got != file.recordSize) {
    return Fail(mode, DosErrorFromErrno(error, kDosDiskRead), error, "ReadRecord", file.dosPath);
  }
  Succeed(mode);
}

void WriteRecord(RecordFile& file, const void* record, OnIoError mode) {
  int error = 0;
  if (!WriteAll(file.fd, record, file.recordSize, error)) {
    return Fail(mode, DosErrorFromErrno(error, kDosDiskWrite), error, "WriteRecord", file.dosPath);
  }
  file.written = true;
  file.position += file.recordSize;
  file.size = std::max(file.size, file.position);
  Succeed(mode);
}

void SeekRecord(RecordFile& file, uint64_t record) {
  file.position = record * file.recordSize;
  lseek(file.fd, off_t(file.position), SEEK_SET);
}

bool AtEndOfFile(RecordFile& file) { return file.fd < 0 || file.position >= file.size; }

void ReserveFileSpace(RecordFile& file, uint64_t bytes) {
  if (fallocate(file.fd, 0, 0, off_t(bytes)) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
    return Report(DosErrorFromErrno(errno, kDosDiskWrite), errno);
  }
  Report(0, 0);
}

void CloseFile(RecordFile& file, OnIoError mode) {
  if (int error = CloseFd(file.fd, file.written)) {
    return Fail(mode, DosErrorFromErrno(error, kDosDiskWrite), error, "CloseFile", file.dosPath);
  }
  Succeed(mode);
}

void CreateTextFile(TextFile& file, std::string_view dosPath, OnIoError mode) {
  file = TextFile{};
  file.dosPath = std::string(dosPath);
  const std::string path = ResolveDosPath(dosPath);
  // Not O_TRUNC: only a plain file may be cut, and that is known after the open.
  int fd = Track(open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  if (fd < 0) {
    const int error = errno;
    return Fail(mode, OpenError(path, error), error, "CreateTextFile", file.dosPath);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    CloseFd(fd, false);
    return Fail(mode, kDosAccessDenied, S_ISDIR(st.st_mode) ? EISDIR : EACCES, "CreateTextFile",
                file.dosPath);
  }
  if (ftruncate(fd, 0) != 0) {
    const int error = errno;
    CloseFd(fd, false);
    return Fail(mode, DosErrorFromErrno(error, kDosAccessDenied), error, "CreateTextFile",
                file.dosPath);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file.fd = fd;
  Succeed(mode);
}

void CreateNewTextFile(TextFile& file, std::string_view dosPath) {
  file = TextFile{};
  file.dosPath = std::string(dosPath);
  const std::string path = ResolveDosPath(dosPath);
  // O_EXCL: whatever is at the name (a file of any mode, a directory, a FIFO, a
  // link, even a dangling one) is never opened, truncated or followed.
  int fd = Track(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd < 0) {
    const int error = errno;
    const int code = error == EEXIST ? kDosFileExists : OpenError(path, error);
    // The reason in words must not say "File not found" of a file being made.
    return Report(code, code == kDosPathNotFound ? ENOTDIR : error);
  }
  file.fd = fd;
  file.path = path;
  Report(0, 0);
}

void RemoveNewTextFile(TextFile& file) {
  CloseFd(file.fd, false);
  if (!file.path.empty()) unlink(file.path.c_str());
  file.path.clear();
}

void OpenTextFileForRead(TextFile& file, std::string_view dosPath) {
  file = TextFile{};
  file.dosPath = std::string(dosPath);
  const std::string path = ResolveDosPath(dosPath);
  struct stat st;
  int fd = OpenRegularFile(path, O_RDONLY, st);
  if (fd < 0) {
    const int error = errno;
    return Report(fd == kNotRegular ? kDosAccessDenied : OpenError(path, error), error);
  }
  file.fd = fd;
  Report(0, 0);
}

void WriteTextLine(TextFile& file, std::string_view bytes, OnIoError mode) {
  std::string line(bytes);
  line += "\r\n";
  int error = 0;
  if (!WriteAll(file.fd, line.data(), line.size(), error)) {
    return Fail(mode, DosErrorFromErrno(error, kDosDiskWrite), error, "WriteTextLine", file.dosPath);
  }
  Succeed(mode);
}

void CloseFile(TextFile& file, OnIoError mode) {
  if (int error = CloseFd(file.fd, true)) {
    return Fail(mode, DosErrorFromErrno(error, kDosDiskWrite), error, "CloseFile", file.dosPath);
  }
  Succeed(mode);
}

int LastIoErrno() { return state.lastErrno; }

int LastIoResult() {
  const int result = state.lastIoResult;
  state.lastIoResult = 0;
  return result;
}

void* HeapAlloc(size_t size) {
  if (size > LargestFreeBlock()) return nullptr;
  void* block = std::malloc(size ? size : 1);
  if (block) state.heapInUse += size;
  return block;
}

void HeapFree(void* block, size_t size) {
  if (!block) return;
  std::free(block);
  state.heapInUse -= std::min(size, state.heapInUse);
}

size_t LargestFreeBlock() {
  return state.heapBudget > state.heapInUse ? state.heapBudget - state.heapInUse : 0;
}

void SetHeapBudget(size_t bytes) { state.heapBudget = bytes + state.heapInUse; }
size_t HeapBytesInUse() { return state.heapInUse; }

namespace {

void CloseAllFiles() {
  for (int fd : state.openFiles) close(fd);
  state.openFiles.clear();
}

}  // namespace

void ExitProgram(int code) {
  CloseAllFiles();
  std::fflush(stdout);
  if (ConsoleBackend* backend = AttachedBackend()) {
    // Only text that says something stays behind in the shell: the line ends of a
    // normal end are not worth printing.
    const std::string& text = ConsoleTranscript();
    const bool meaningful = text.find_first_not_of("\r\n\a ") != std::string::npos;
    // The screen the program ended on is what a terminal without an alternate
    // screen keeps, and the shell goes on below its cursor.
    if (!meaningful) ConsolePresentLast();
    backend->Shutdown(meaningful ? text : std::string());
  }
  if (state.exitHandler) state.exitHandler(code);
  std::exit(code);
}

void RunError(int code, std::string_view place) {
  CloseAllFiles();
  state.runtimeErrorReport =
      "Runtime error " + std::to_string(code) + " at " + std::string(place) + ".";
  if (ConsoleBackend* backend = AttachedBackend()) backend->Shutdown(std::string());
  std::fflush(stdout);
  // The place names a path from outside: shown, never obeyed.
  std::fprintf(stderr, "%s\n", VisibleText(state.runtimeErrorReport).c_str());
  if (state.exitHandler) state.exitHandler(code);
  std::exit(code);
}

const std::string& LastRuntimeErrorReport() { return state.runtimeErrorReport; }

void SetExitHandler(ExitHandler handler) { state.exitHandler = std::move(handler); }
