// DOS services on Linux: environment, record and text files with DOS error numbers,
// the heap with a budget, and the end of the process with its runtime error report.
//
// Paths come in as the program builds them, with backslashes; each "\" becomes "/",
// and a name that does not exist as written is looked up case-insensitively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// DOS error numbers.
constexpr int kDosFileNotFound = 2;
constexpr int kDosPathNotFound = 3;
constexpr int kDosTooManyFiles = 4;
constexpr int kDosAccessDenied = 5;
constexpr int kDosFileExists = 80;
constexpr int kDosDiskRead = 100;
constexpr int kDosDiskWrite = 101;

// What a failing file operation does: Report leaves the error in LastIoResult for the
// caller; Halt ends the program with the runtime error report.
enum class OnIoError : uint8_t { Report, Halt };

std::string GetEnvironment(std::string_view name);

// The Linux path for a DOS path: separators turned, each missing component matched
// case-insensitively in its directory where exactly that is found.
std::string ResolveDosPath(std::string_view dosPath);

struct RecordFile {
  int fd = -1;
  size_t recordSize = 0;
  std::string dosPath;
  bool written = false;  // only then must closing wait for the disk
  uint64_t position = 0;  // kept here so that the end-of-file test needs no system call
  uint64_t size = 0;
};

struct TextFile {
  int fd = -1;
  std::string dosPath;
  std::string path;  // set by CreateNewTextFile: the name it made, for RemoveNewTextFile
};

// An existing plain file, read and write, never created; positioned at the first
// record. A FIFO, device, socket or directory is access denied at once, without
// waiting. Always reports (LastIoResult).
void OpenExistingRecordFile(RecordFile& file, std::string_view dosPath, size_t recordSize);
// The next record whole; a short read is error 100, a short write 101.
void ReadRecord(RecordFile& file, void* record, OnIoError mode = OnIoError::Halt);
void WriteRecord(RecordFile& file, const void* record, OnIoError mode = OnIoError::Halt);
// Moves to the start of record number record (from 0), as DOS's seek does; a place
// past the end is not an error until something is read there.
void SeekRecord(RecordFile& file, uint64_t record);
// True when the position has reached the file's size.
bool AtEndOfFile(RecordFile& file);
// Makes room for bytes from the start of the file without changing what is there, so
// that later writes cannot run out of space. Succeeds where the file system cannot
// reserve at all. Always reports.
void ReserveFileSpace(RecordFile& file, uint64_t bytes);
// Written data reaches the disk, then the file is closed.
void CloseFile(RecordFile& file, OnIoError mode = OnIoError::Halt);

// A new empty file, or an existing plain one (of the same name in any case) cut to 0;
// anything else at the name (FIFO, device, directory) is access denied.
void CreateTextFile(TextFile& file, std::string_view dosPath, OnIoError mode = OnIoError::Halt);
// A file made here and now, never anything that was there: kDosFileExists when the
// name (in any case) is taken by anything at all, a dangling link included. Reports.
void CreateNewTextFile(TextFile& file, std::string_view dosPath);
// Closes a file made by CreateNewTextFile and removes it (a write failed part way).
void RemoveNewTextFile(TextFile& file);
// Succeeds only when a plain file exists (in any case) and can be opened; never
// waits on a FIFO or device. Always reports.
void OpenTextFileForRead(TextFile& file, std::string_view dosPath);
// The bytes, then 13, 10.
void WriteTextLine(TextFile& file, std::string_view bytes, OnIoError mode = OnIoError::Halt);
void CloseFile(TextFile& file, OnIoError mode = OnIoError::Halt);

// The error of the last reported operation (0 for success); reading it resets it to 0.
int LastIoResult();
// The errno behind the last file operation that failed (0 after a success), for the
// plain-words reason of FailureReason; not reset by LastIoResult.
int LastIoErrno();

// --- heap -----------------------------------------------------------------------

// A block of size bytes, or null when the budget has no room; the budget is what
// LargestFreeBlock answers.
void* HeapAlloc(size_t size);
void HeapFree(void* block, size_t size);
size_t LargestFreeBlock();
// Sets the budget of free bytes (conventional memory by default); for tests.
void SetHeapBudget(size_t bytes);
size_t HeapBytesInUse();

// --- process --------------------------------------------------------------------

// Flushes standard output, gives the terminal back and ends the process.
[[noreturn]] void ExitProgram(int code);
// "Runtime error N at PLACE." on standard error after the console is closed; exit N.
[[noreturn]] void RunError(int code, std::string_view place);
// The text of the last runtime error report (for tests).
const std::string& LastRuntimeErrorReport();

// Replaces how the process ends (tests throw instead). The handler must not return.
using ExitHandler = std::function<void(int code)>;
void SetExitHandler(ExitHandler handler);
