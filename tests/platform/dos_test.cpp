/*
 * Drives the DOS-style file layer and heap, the files being real ones in temporary folders. A test
 * makes its files under host paths, passes most of them in with backslashes, and takes the outcome
 * from LastIoResult, a shared value that reading resets, so a result is asked for once, right
 * after its operation. Calls given OnIoError::Report leave a failure there, while a record read
 * without it ends the program through ProgramExit. The heap test counts allocations against a
 * budget it sets.
 */
#include "platform/dos.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/scripted_console.h"

namespace {

// Swaps each slash for a backslash and leaves letter case alone, so a test chooses the case
// through the name it passes.
std::string Dos(const std::string& path) {
  std::string dos = path;
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  return dos;
}

TEST(DosPaths, BackslashesAndCaseBlindLookup) {
  TempDir dir;
  mkdir(dir.File("Ra").c_str(), 0755);
  WriteBytes(dir.File("Ra/files.ra"), {1, 2, 3});
  // Exact names pass through; a name missing as written is found in any case.
  EXPECT_EQ(ResolveDosPath(Dos(dir.File("Ra/files.ra"))), dir.File("Ra/files.ra"));
  EXPECT_EQ(ResolveDosPath(Dos(dir.File("RA/FILES.RA"))), dir.File("Ra/files.ra"));
  // Nothing is called NEW.TXT yet, so only the folder is matched, RA to Ra, and the last part
  // keeps the case it was typed in.
  EXPECT_EQ(ResolveDosPath(Dos(dir.File("RA/NEW.TXT"))), dir.File("Ra/NEW.TXT"));
}

TEST(DosFiles, OpenNeverCreatesAndMapsErrors) {
  TempDir dir;
  RecordFile file;
  OpenExistingRecordFile(file, Dos(dir.File("MISSING.RA")), 126);
  EXPECT_EQ(LastIoResult(), kDosFileNotFound);
  EXPECT_EQ(LastIoResult(), 0) << "reading the result resets it";
  EXPECT_NE(access(dir.File("MISSING.RA").c_str(), F_OK), 0) << "an open must not create";

  OpenExistingRecordFile(file, Dos(dir.File("NODIR/FILES.RA")), 126);
  EXPECT_EQ(LastIoResult(), kDosPathNotFound);

  mkdir(dir.File("FILES.RA").c_str(), 0755);
  OpenExistingRecordFile(file, Dos(dir.File("FILES.RA")), 126);
  EXPECT_EQ(LastIoResult(), kDosAccessDenied) << "a directory is not a record file";
}

TEST(DosFiles, ReadOnlyFileCannotBeOpenedForWriting) {
  TempDir dir;
  WriteBytes(dir.File("CONFIG.RA"), std::vector<uint8_t>(10));
  chmod(dir.File("CONFIG.RA").c_str(), 0444);
  // Mode bits do not stop root, so the open runs without privileges and the lambda hands its I/O
  // result back as the int.
  const int result = RunUnprivileged(
      [](const std::string& path) {
        RecordFile file;
        OpenExistingRecordFile(file, path, 10);
        return LastIoResult();
      },
      Dos(dir.File("CONFIG.RA")));
  EXPECT_EQ(result, kDosAccessDenied);
}

TEST(DosFiles, RecordsReadWholeOrFailWith100) {
  TempDir dir;
  WriteBytes(dir.File("R"), std::vector<uint8_t>(25, 7));
  RecordFile file;
  OpenExistingRecordFile(file, Dos(dir.File("R")), 10);
  ASSERT_EQ(LastIoResult(), 0);
  uint8_t record[10];
  int reads = 0;
  // 25 bytes hold two records of 10 and 5 bytes over, which must not count as a third record.
  // Asking for the result in the loop also clears it, so the check after CloseFile sees only the
  // close.
  while (!AtEndOfFile(file)) {
    ReadRecord(file, record, OnIoError::Report);
    if (LastIoResult() != 0) break;
    ++reads;
  }
  EXPECT_EQ(reads, 2);
  CloseFile(file, OnIoError::Report);
  EXPECT_EQ(LastIoResult(), 0);
}

TEST(DosFiles, UnhandledFailureGivesTheRuntimeErrorReport) {
  ScriptedConsole console;
  AttachScripted(console);
  TempDir dir;
  WriteBytes(dir.File("R"), std::vector<uint8_t>(5, 7));
  RecordFile file;
  OpenExistingRecordFile(file, Dos(dir.File("R")), 10);
  uint8_t record[10];
  try {
    // Without OnIoError::Report the short read, 5 bytes of a 10-byte record, does not return: it
    // throws ProgramExit.
    ReadRecord(file, record);
    FAIL() << "a short read must end the program";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.code, 100);
  }
  EXPECT_EQ(LastRuntimeErrorReport(), "Runtime error 100 at ReadRecord(" + Dos(dir.File("R")) + ").");
  EXPECT_TRUE(console.shutDown()) << "the terminal is given back before the report";
  CloseFile(file, OnIoError::Report);
}

TEST(DosFiles, TextFilesReuseAnExistingNameInAnotherCase) {
  TempDir dir;
  WriteBytes(dir.File("grimstok.ctl"), {'o', 'l', 'd'});
  TextFile file;
  CreateTextFile(file, Dos(dir.File("GRIMSTOK.CTL")), OnIoError::Report);
  ASSERT_EQ(LastIoResult(), 0);
  WriteTextLine(file, "C:\\FILES");
  CloseFile(file);
  EXPECT_EQ(ReadBytes(dir.File("grimstok.ctl")),
            (std::vector<uint8_t>{'C', ':', '\\', 'F', 'I', 'L', 'E', 'S', 13, 10}));
  EXPECT_NE(access(dir.File("GRIMSTOK.CTL").c_str(), F_OK), 0) << "no second file";

  OpenTextFileForRead(file, Dos(dir.File("Grimstok.Ctl")));
  EXPECT_EQ(LastIoResult(), 0);
  CloseFile(file);
  OpenTextFileForRead(file, Dos(dir.File("NONE.REQ")));
  EXPECT_EQ(LastIoResult(), kDosFileNotFound);
}

// A socket file, as a program listening on it would leave.
void MakeSocket(const std::string& path) {
  // bind creates the file and close does not remove it, so the name stays with nobody behind it.
  // The path has to fit sun_path with its terminator, as snprintf cuts a longer one.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  close(fd);
}

// Whatever stands at a name that must be a plain file is refused at once: a FIFO
// without a writer used to block the open for ever.
TEST(DosFiles, OpeningNeverWaitsOnWhatIsNotAPlainFile) {
  TempDir dir;
  mkfifo(dir.File("fifo").c_str(), 0666);
  mkdir(dir.File("dir").c_str(), 0755);
  MakeSocket(dir.File("sock"));
  symlink(dir.File("fifo").c_str(), dir.File("link-to-fifo").c_str());
  alarm(20);  // a blocked open ends the test program instead of hanging it
  for (const std::string& path : {dir.File("fifo"), dir.File("dir"), dir.File("sock"),
                                  dir.File("link-to-fifo"), std::string("/dev/null"),
                                  std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    RecordFile record;
    OpenExistingRecordFile(record, Dos(path), 126);
    EXPECT_EQ(LastIoResult(), kDosAccessDenied);
    EXPECT_LT(record.fd, 0);
    TextFile text;
    OpenTextFileForRead(text, Dos(path));
    EXPECT_EQ(LastIoResult(), kDosAccessDenied);
    CreateTextFile(text, Dos(path), OnIoError::Report);
    EXPECT_NE(LastIoResult(), 0);
  }
  alarm(0);
}

TEST(DosFiles, ANewTextFileIsNeverAnythingThatWasThere) {
  TempDir dir;
  WriteBytes(dir.File("file"), {'o', 'l', 'd'});
  mkfifo(dir.File("fifo").c_str(), 0666);
  mkdir(dir.File("dir").c_str(), 0755);
  symlink(dir.File("file").c_str(), dir.File("link").c_str());
  symlink(dir.File("target").c_str(), dir.File("dangling").c_str());
  // FILE counts as taken because file exists in another case, and dangling because the link itself
  // holds the name although its target does not exist.
  for (const char* name : {"file", "FILE", "fifo", "dir", "link", "dangling"}) {
    SCOPED_TRACE(name);
    TextFile text;
    CreateNewTextFile(text, Dos(dir.File(name)));
    EXPECT_EQ(LastIoResult(), kDosFileExists);
  }
  EXPECT_EQ(ReadBytes(dir.File("file")), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_NE(access(dir.File("target").c_str(), F_OK), 0) << "a dangling link's target is not made";

  TextFile text;
  CreateNewTextFile(text, Dos(dir.File("new.req")));
  ASSERT_EQ(LastIoResult(), 0);
  WriteTextLine(text, "x");
  RemoveNewTextFile(text);
  EXPECT_NE(access(dir.File("new.req").c_str(), F_OK), 0) << "removed after a failed write";
}

TEST(Heap, BudgetMakesTheLargestFreeBlockReal) {
  SetHeapBudget(1000);
  EXPECT_EQ(LargestFreeBlock(), 1000u);
  // 600 of 1000 leaves 400, so a request for 401 fails by one byte. HeapFree is told the size
  // again, and it has to match the allocation for the full 1000 to come back.
  void* a = HeapAlloc(600);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(LargestFreeBlock(), 400u);
  EXPECT_EQ(HeapAlloc(401), nullptr);
  HeapFree(a, 600);
  EXPECT_EQ(LargestFreeBlock(), 1000u);
  SetHeapBudget(512 * 1024);
}

}  // namespace
