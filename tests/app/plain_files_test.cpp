// FILES.RA swapped for something that is not a plain file between the load and the
// save: the save fails at once with a reason, instead of blocking in open() on a
// FIFO or reading a device without end, and the edits stay.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "app/area_file.h"
#include "app/main_sequence.h"
#include "tests/support/fixtures.h"

namespace {

TEST(SaveAreas, WhatIsNoLongerAPlainFileFailsAtOnce) {
  const struct {
    const char* what;
    std::function<void(const std::string& at)> make;
  } cases[] = {
      {"FIFO", [](const std::string& at) { mkfifo(at.c_str(), 0666); }},
      {"link to /dev/zero", [](const std::string& at) { symlink("/dev/zero", at.c_str()); }},
      {"directory", [](const std::string& at) { mkdir(at.c_str(), 0755); }},
  };
  alarm(20);  // a blocked open ends the test program instead of hanging it
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteRaDirectory(dir, {MakeArea("Uploads", "C:\\UP\\")});
    ClearAreaTable();
    RaDirectory = ShortString(dir.path + "\\");
    LoadAreas();
    BlankArea(1);
    unlink(dir.File("FILES.RA").c_str());
    c.make(dir.File("FILES.RA"));
    const SaveResult result = SaveAreas();
    EXPECT_EQ(result.status, SaveStatus::Failed);
    EXPECT_NE(result.error, 0);
    EXPECT_TRUE(AreaIsEmpty(AreaTable[1])) << "the edit is still in the table";
  }
  alarm(0);
}

}  // namespace
