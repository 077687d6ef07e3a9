// A failed file operation and its reason in plain words, for the boxes that report it.
#pragma once

#include <string>

// "Disk full", "File too large", "Disk write error", "Access denied", ... for an errno;
// at most 24 characters, so that "Cannot save FILES.RA: " + reason fits a box.
const char* FailureReason(int error);

// What failed, in the words of the boxes that report a file that could not be made.
inline constexpr char kCannotCreateFile[] = "Cannot create file";
inline constexpr char kCannotWriteFile[] = "Cannot write file";

// How a file operation that can fail for a reason ended (not the DOS number that
// LastIoResult answers): nothing set, nothing failed. Plain values only, so that a
// write from a crash handler can return one too.
struct IoResult {
  int error = 0;                 // errno of the failure (0 where none was given)
  const char* failed = nullptr;  // what failed, as its box opens: kCannotWriteFile, ...
  const char* reason = nullptr;  // a cause no errno names ("Letter not in locale")
  bool Failed() const { return failed != nullptr || error != 0; }
};

// The box's words for a failure: "<failed>: <reason>", the reason FailureReason's
// unless the result names its own.
std::string FailureText(const IoResult& result);
