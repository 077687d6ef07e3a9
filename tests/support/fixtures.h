// Fixture RA directories in a fresh temporary directory per test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/area_table.h"
#include "tests/support/test_run.h"

struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;  // no trailing slash
  std::string File(const std::string& name) const { return path + "/" + name; }
};

// A record with the given name, path and levels; other bytes carry a recognisable
// pattern so that tests can see them travel.
AreaRecord MakeArea(const std::string& name, const std::string& path, uint16_t download = 10,
                    uint16_t upload = 20, uint16_t list = 5);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> RecordsToBytes(const std::vector<AreaRecord>& records);

// A CONFIG.RA of 3186 bytes and a FILES.RA of the given records in dir.
void WriteRaDirectory(const TempDir& dir, const std::vector<AreaRecord>& records);

// Sets RA for the test (restored by the destructor).
struct ScopedEnv {
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  std::string name;
  std::string old;
  bool had;
};

// Makes dir the current directory for the test (the old one back in the destructor):
// the side files land in the current directory, so each test gets its own.
struct ScopedCwd {
  explicit ScopedCwd(const std::string& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;
  std::filesystem::path old;
};

// Runs body as an unprivileged user and returns its result: as root, file modes do
// not stop an open, so a test of a read-only file forks and drops to "nobody".
// body must not rely on gtest assertions (they would be lost in the child), and must
// reach only what nobody may: absolute paths under a TempDir (the child starts in /,
// since the clone's folder may be closed to other users).
int RunUnprivileged(int (*body)(const std::string& arg), const std::string& arg);
