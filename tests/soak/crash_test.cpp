// The crash test: a child saves a changed table over and over (and, in the last
// test, writes its recovery file between the saves) while the test ends
// it at seeded random moments, with SIGKILL (nothing can be held off) or with two
// SIGTERMs (both wait until the save is done). Every time,
// FILES.RA must be byte for byte the old file or the new one, never a mix.
//
// After each kill a restart's clean-up must leave no stray temporary, and every
// recovery file there must be whole.
//
// ZELO_CRASH_KILLS sets the kills per test (default 40; `make soak` runs 300);
// ZELO_CRASH_SEED replays one seed.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "app/area_file.h"
#include "app/area_table.h"
#include "app/main_sequence.h"
#include "app/recovery.h"
#include "platform/replace_file.h"
#include "platform/terminal/terminal_signals.h"
#include "tests/support/fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

// Two tables whose files differ in every record, and 201 records each, so that the
// bytes past the table travel too.
struct Versions {
  std::vector<uint8_t> a, b;
  std::vector<AreaRecord> tableA, tableB;
  Versions() {
    for (int i = 1; i <= 201; ++i) {
      tableA.push_back(MakeArea("Old " + std::to_string(i), "C:\\OLD\\", uint16_t(i)));
      tableB.push_back(MakeArea("New area " + std::to_string(i), "D:\\NEW\\", uint16_t(i + 1)));
    }
    a = RecordsToBytes(tableA);
    b = a;  // record 201 is not in the table: it stays A's in both
    std::memcpy(b.data(), tableB.data(), 200 * sizeof(AreaRecord));
  }
};

// The child: loads A, then saves B, A, B, ... until it is ended. Tells the parent
// through ready once the first save is about to begin.
[[noreturn]] void SaveForever(const std::string& dir, const Versions& v, int ready, bool signals,
                              bool recovery = false) {
  if (signals) {
    // The quit handlers need a terminal to restore; a pty stands in for it.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (SignalsInstall(slave) < 0) _exit(90);
  }
  ClearAreaTable();
  RaDirectory = ShortString(dir + "\\");
  LoadAreas();
  if (recovery) InstallRecoveryHooks();
  (void)!write(ready, "r", 1);
  for (unsigned round = 0;; ++round) {
    const std::vector<AreaRecord>& next = round % 2 == 0 ? v.tableB : v.tableA;
    std::memcpy(&AreaTable[1], next.data(), 200 * sizeof(AreaRecord));
    ChangedFlag = 1;
    if (recovery && !WriteRecoveryFile()) _exit(92);
    if (!SaveAreas()) _exit(91);
    // What the terminal backend does at its next wait: two requests that came during
    // one save arrive as one.
    if (signals && SignalsTake().quit != 0) SignalsDie(SignalsTake().quit);
  }
}

// How long one save takes here, so that the kill moments spread over whole saves.
std::chrono::microseconds TimeOfOneSave(const std::string& dir) {
  ClearAreaTable();
  RaDirectory = ShortString(dir + "\\");
  LoadAreas();
  const auto start = Clock::now();
  for (int i = 0; i < 5; ++i) {
    ChangedFlag = 1;
    EXPECT_TRUE(SaveAreas());
  }
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start) / 5;
}

// What a restart finds: its clean-up (as at start) leaves no temporary that is not a
// whole recovery file, and every recovery file is whole. Then everything is removed
// for the next round.
struct Leftovers {
  int removed = 0;  // temporaries a restart removed
  int offered = 0;  // whole recovery temporaries it kept to offer
};

int Temporaries(const std::string& dir) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (IsReplaceTempName(entry.path().filename().string())) ++count;
  }
  return count;
}

void RestartAndClean(const std::string& dir, int kill, unsigned seed, Leftovers& seen) {
  const int before = Temporaries(dir);
  ClearAreaTable();
  RaDirectory = ShortString(dir + "\\");
  LoadAreas();
  InstallRecoveryHooks();
  const int whole = RecoveryFilesFound();
  const int kept = Temporaries(dir);
  seen.removed += before - kept;
  seen.offered += kept;
  int recoveryNames = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name[0] != '.') continue;
    const bool temp = name.ends_with(".tmp");
    const bool recovery = name.ends_with(".recovery") || (temp && name.starts_with(".."));
    EXPECT_TRUE(recovery) << "kill " << kill << " (seed " << seed << "): stray " << name;
    if (recovery) ++recoveryNames;
  }
  // A run's file and, killed between its fsync and its rename, a whole temporary.
  EXPECT_EQ(whole, recoveryNames) << "kill " << kill << " (seed " << seed << "): a torn recovery file";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string()[0] == '.') std::filesystem::remove(entry.path());
  }
}

void RemoveTemporaries(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string()[0] == '.') std::filesystem::remove(entry.path());
  }
}

// Runs kills rounds; end(child, rng) ends the child and returns its wait status.
void CrashRounds(bool signals, int (*end)(pid_t, std::mt19937&, std::chrono::microseconds),
                 bool recovery = false) {
  const Versions v;
  TempDir dir;
  WriteRaDirectory(dir, v.tableA);
  const std::chrono::microseconds save = TimeOfOneSave(dir.path);
  const int kills = EnvInt("ZELO_CRASH_KILLS", 40);
  const unsigned seed = unsigned(EnvInt("ZELO_CRASH_SEED", 20261224));
  std::mt19937 rng(seed);
  int sawOld = 0, sawNew = 0;
  Leftovers leftovers;
  for (int kill = 0; kill < kills; ++kill) {
    WriteBytes(dir.File("FILES.RA"), v.a);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    if (child == 0) SaveForever(dir.path, v, pipeFds[1], signals, recovery);
    char byte;
    ASSERT_EQ(read(pipeFds[0], &byte, 1), 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    const int status = end(child, rng, save);
    const std::vector<uint8_t> now = ReadBytes(dir.File("FILES.RA"));
    const bool whole = now == v.a || now == v.b;
    ASSERT_TRUE(whole) << "kill " << kill << " (seed " << seed << "): FILES.RA is neither old "
                       << "nor new, " << now.size() << " bytes";
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) >= 90 && WEXITSTATUS(status) <= 92)
        << "the child failed to save or to write its recovery file";
    (now == v.a ? sawOld : sawNew)++;
    if (recovery) RestartAndClean(dir.path, kill, seed, leftovers);
    RemoveTemporaries(dir.path);  // what a kill leaves: dot names, never FILES.RA
  }
  // Both outcomes must have happened, or the moments did not spread over the saves.
  if (kills >= 20) {
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
  }
  std::printf("%d kills, save %lld us: old %d, new %d\n", kills, (long long)save.count(), sawOld,
              sawNew);
  if (recovery) {
    std::printf("restarts: %d temporaries removed, %d whole recovery temporaries offered\n",
                leftovers.removed, leftovers.offered);
  }
}

void SleepFor(std::mt19937& rng, std::chrono::microseconds upTo) {
  std::uniform_int_distribution<long long> pick(0, upTo.count());
  std::this_thread::sleep_for(std::chrono::microseconds(pick(rng)));
}

TEST(Crash, SigkillAtAnyMomentLeavesTheOldFileOrTheNew) {
  CrashRounds(false, [](pid_t child, std::mt19937& rng, std::chrono::microseconds save) {
    SleepFor(rng, save * 3);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  });
}

// Kills spread over saves and recovery writes alike: nothing torn, and nothing that
// the next start leaves lying about.
TEST(Crash, SigkillDuringSavesAndRecoveryWritesLeavesNoStrayTemporary) {
  CrashRounds(
      false,
      [](pid_t child, std::mt19937& rng, std::chrono::microseconds save) {
        SleepFor(rng, save * 4);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        return status;
      },
      true);
}

TEST(Crash, SecondSigtermWaitsUntilTheFileIsWhole) {
  CrashRounds(true, [](pid_t child, std::mt19937& rng, std::chrono::microseconds save) {
    SleepFor(rng, save * 2);
    kill(child, SIGTERM);  // the first one only asks, acted on after the save
    SleepFor(rng, save);
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    // Ended by the signal itself, as the shell expects of SIGTERM.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    return status;
  });
}

}  // namespace
