/*
 * Sets up what a test runs in: a scratch directory with record files, changed environment
 * variables, another current directory, or a child process without root rights. Records go from
 * MakeArea through RecordsToBytes and WriteBytes to disk. The scoped types change process-wide
 * state in the constructor and undo it in the destructor, so a ScopedCwd into a TempDir belongs
 * after it and leaves first.
 */
#include "tests/support/fixtures.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zelo-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path = pattern;
  chmod(path.c_str(), 0755);  // reachable when a test drops its privileges
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken rights away; give them back so the tree can go.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
    // A directory gets its rights back while it is the current entry, before the loop's next step
    // descends into it.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path, ignored);
}

AreaRecord MakeArea(const std::string& name, const std::string& path, uint16_t download,
                    uint16_t upload, uint16_t list) {
  AreaRecord area;
  // Bytes no operation may touch get a pattern, so that their travel is visible.
  auto* raw = reinterpret_cast<uint8_t*>(&area);
  // Must run before the setters, as it overwrites the whole record. Values run from 0xA0 to 0xBF
  // and repeat every 32 bytes: byte 33 gets 0xA1.
  for (size_t i = 0; i < sizeof area; ++i) raw[i] = uint8_t(0xA0 + i % 32);
  SetAreaName(area, ShortString(name));
  SetAreaPath(area, ShortString(path));
  area.Attrib = 0xA8 | 0x01;  // bits 3..7 set as a marker, new files on
  area.DownloadSecurity = download;
  area.UploadSecurity = upload;
  area.ListSecurity = list;
  // In hex, upload gets 11 22 33 44, download 0F 1E 3C 78, list 01 02 04 08: all differ, so a
  // swapped byte shows.
  for (int i = 0; i < 4; ++i) {
    area.UploadFlags[i] = uint8_t(0x11 * (i + 1));
    area.DownloadFlags[i] = uint8_t(0x0F << i);
    area.ListFlags[i] = uint8_t(1 << i);
  }
  return area;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> RecordsToBytes(const std::vector<AreaRecord>& records) {
  std::vector<uint8_t> bytes(records.size() * sizeof(AreaRecord));
  if (!records.empty()) std::memcpy(bytes.data(), records.data(), bytes.size());
  return bytes;
}

void WriteRaDirectory(const TempDir& dir, const std::vector<AreaRecord>& records) {
  std::vector<uint8_t> config(kConfigRecordSize, 0);
  config[0] = 0x01;
  WriteBytes(dir.File("CONFIG.RA"), config);
  WriteBytes(dir.File("FILES.RA"), RecordsToBytes(records));
}

ScopedEnv::ScopedEnv(const char* variable, const char* value) : name(variable) {
  const char* previous = std::getenv(variable);
  had = previous != nullptr;
  // Copied before the change below, which may invalidate the pointer from getenv; had tells an
  // unset variable from an empty one.
  if (had) old = previous;
  if (value) {
    setenv(variable, value, 1);
  } else {
    unsetenv(variable);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had) {
    setenv(name.c_str(), old.c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

ScopedCwd::ScopedCwd(const std::string& dir) : old(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() { std::filesystem::current_path(old); }

int RunUnprivileged(int (*body)(const std::string& arg), const std::string& arg) {
  if (geteuid() != 0) return body(arg);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The group goes first: after setuid the process has no right to change it.
    if (chdir("/") != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(250);
    // _exit skips the exit handlers and stdio buffers inherited from the parent. Only results 0 to
    // 255 come back unchanged; -1 arrives as 255.
    _exit(body(arg) & 0xFF);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
