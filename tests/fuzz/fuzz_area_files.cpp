// Loading CONFIG.RA and FILES.RA from arbitrary bytes: a clean load, a start-up
// message (exit 1) or the runtime error report for a partial record (exit 100),
// and nothing else.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <string>

#include "app/area_file.h"
#include "app/area_table.h"
#include "app/main_sequence.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace {

struct Exit {
  int code;
};

// Nothing is ever typed: loading must not wait for input.
class NoInput : public ConsoleBackend {
 public:
  void Present(const VideoView&) override {}
  void WaitForInput(int, size_t, std::vector<InputEvent>&) override { std::abort(); }
  uint64_t NowMs() override { return 0; }
  void SleepMs(int) override {}
  void Bell() override {}
  bool MouseSupported() override { return false; }
  bool Monochrome() override { return false; }
  void Shutdown(const std::string&) override {}
};

std::string directory;

void Put(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = directory + "/" + name;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, data, size) != ssize_t(size)) std::abort();
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Memory-backed when possible: every input writes two files. A test run's own
  // temporary folder (TMPDIR) comes first, so that nothing is left outside it.
  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/dev/shm") + "/zelo-fuzz-XXXXXX";
  std::string fallback = "/tmp/zelo-fuzz-XXXXXX";
  const char* made = mkdtemp(pattern.data());
  if (!made) made = mkdtemp(fallback.data());
  if (!made) std::abort();
  directory = made;
  // libFuzzer ends with exit() after -runs or -max_total_time.
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  });
  setenv("RA", directory.c_str(), 1);
  SetExitHandler([](int code) { throw Exit{code}; });
  // The runtime error report goes to standard output; a million of them are noise.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

// The first two bytes say how much of the rest is CONFIG.RA; the remainder is FILES.RA.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t configSize = (size_t(data[0]) << 8 | data[1]) % (size - 1);
  // Most inputs should get past the check; a whole record is the interesting case.
  if (data[0] & 0x80) configSize = kConfigRecordSize;
  std::string config(configSize, '\0');
  for (size_t i = 0; i < configSize && 2 + i < size; ++i) config[i] = char(data[2 + i]);
  const size_t filesAt = std::min(size, 2 + (data[0] & 0x80 ? 0 : configSize));
  Put("CONFIG.RA", reinterpret_cast<const uint8_t*>(config.data()), config.size());
  Put("FILES.RA", data + filesAt, size - filesAt);

  static NoInput console;
  ConsoleAttach(&console);
  ClearAreaTable();
  int code = 0;
  try {
    CheckRaSetup();
    LoadAreas();
  } catch (const Exit& exit) {
    code = exit.code;
  }
  const size_t filesSize = size - filesAt;
  const bool configOk = configSize >= size_t(kConfigRecordSize);
  const int expected = !configOk ? 1 : filesSize % sizeof(AreaRecord) != 0 ? 100 : 0;
  if (code != expected) std::abort();
  // The table holds what the file held, never more than 200 areas.
  if (code == 0 && filesSize >= sizeof(AreaRecord) &&
      std::memcmp(&AreaTable[1], data + filesAt, sizeof(AreaRecord)) != 0) {
    std::abort();
  }
  return 0;
}
