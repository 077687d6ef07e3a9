// What a test needs from the machine it runs on, and how it says so when it cannot have
// it. `make test` runs as an ordinary user as well as root: a case that needs root skips
// with one line that says why in plain words, and the run lists and counts those lines.
//
//   TEST(Save, KeepsTheOwner) {
//     ZELO_NEEDS_ROOT("gives FILES.RA to another owner");
//     ...
//   }
//   TEST(Export, FullDisk) {
//     ZELO_PRIVATE_MOUNTS("mounts a 64 KB file system to fill it");
//     ... mount(...) ...   // seen by this test process only, gone when it ends
//   }
#pragma once

#include <string>

#include <gtest/gtest.h>

// Whether the test program started as root. A user namespace entered for private
// mounts makes geteuid() 0 as well; this does not change.
bool StartedAsRoot();

// Notes a skipped case (or part of one) for the run's list; prints nothing.
// kind: "root" (needs root, `sudo make test` runs it) or "unavailable" (root, but this
// machine withholds a right, such as a mount namespace in a chroot).
void RecordSkip(const std::string& kind, const std::string& what, const std::string& reason);

// "" as root; otherwise the skip line ("needs root: " + why), recorded.
std::string NeedsRoot(const std::string& why);

// Gives this test process a mount namespace of its own, so that what it mounts is seen
// by no one else and goes away with it, even when it is killed. As root a private mount
// namespace; otherwise, where the kernel allows it, a user namespace in which this
// process may mount (geteuid() is then 0, but other users' files stay out of reach).
// Returns "" when done, or the recorded skip line.
std::string PrivateMounts(const std::string& why);

// For a table whose rows need root: true as root; otherwise records the row as a
// skipped part, prints "needs root: why (skipped)" and returns false.
bool RootFor(const std::string& why);

#define ZELO_NEEDS_ROOT(why)                                                     \
  if (const std::string zelo_skip_line = NeedsRoot(why); !zelo_skip_line.empty()) \
  GTEST_SKIP() << zelo_skip_line

#define ZELO_PRIVATE_MOUNTS(why)                                                     \
  if (const std::string zelo_skip_line = PrivateMounts(why); !zelo_skip_line.empty()) \
  GTEST_SKIP() << zelo_skip_line
