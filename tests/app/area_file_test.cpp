// The area file: loading, saving and what must survive the trip.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "app/area_file.h"
#include "app/area_table.h"
#include "app/main_sequence.h"
#include "platform/dos.h"
#include "tests/support/fixtures.h"
#include "tests/support/scripted_console.h"

namespace {

// Files hold the records as they lie in memory, so record n of a file (from 0) starts at n *
// kRecord.
constexpr size_t kRecord = sizeof(AreaRecord);

// Gives each test a scripted console, a cleared area table and a temporary directory of its own,
// which RaDirectory points to.
class AreaFile : public ::testing::Test {
 protected:
  void SetUp() override {
    AttachScripted(console);
    ClearAreaTable();
    // The path must end in a separator, because the file name is appended directly to it.
    RaDirectory = ShortString(dir.path + "\\");
  }
  // Runs an operation that may end the program; returns the exit code, or -1.
  template <typename F>
  int ExitCodeOf(F&& operation) {
    try {
      operation();
    } catch (const ProgramExit& exit) {
      return exit.code;
    }
    // Tells a normal return from an exit with code 0.
    return -1;
  }
  std::vector<AreaRecord> Records(int count) {
    std::vector<AreaRecord> records;
    for (int i = 1; i <= count; ++i) {
      // The number goes into the name and the path, so a record loaded into the wrong slot shows
      // up.
      records.push_back(MakeArea("Area " + std::to_string(i), "C:\\A" + std::to_string(i) + "\\", uint16_t(i)));
    }
    return records;
  }
  ScriptedConsole console;
  TempDir dir;
};

TEST_F(AreaFile, RoundTripKeepsEveryByteOfTheRecords) {
  std::vector<AreaRecord> records = Records(3);
  // Bytes beyond the name and path lengths, reserved bytes and Attrib bits 3..7
  // all carry MakeArea's pattern; a short name leaves many of them.
  SetAreaName(records[1], "X");
  WriteRaDirectory(dir, records);
  LoadAreas();
  // The table counts from 1 and the vector from 0: records[1] is area 2.
  EXPECT_EQ(std::memcmp(&AreaTable[2], &records[1], kRecord), 0);
  ASSERT_TRUE(SaveAreas());
  std::vector<uint8_t> expected = RecordsToBytes(records);
  // A save writes the full table, so after the three records the file holds zeros up to kAreaCount
  // records.
  expected.resize(kAreaCount * kRecord, 0);
  EXPECT_EQ(ReadBytes(dir.File("FILES.RA")), expected);
}

TEST_F(AreaFile, ShortAndEmptyFilesLoadAsEmptyAreasAndGrowTo200Records) {
  // An empty file, a partly filled one and a full one; at 200 the slot loop has nothing to check
  // and the size must stay as it is.
  for (int count : {0, 150, 200}) {
    SCOPED_TRACE(count);
    ClearAreaTable();
    WriteRaDirectory(dir, Records(count));
    LoadAreas();
    for (int slot = count + 1; slot <= kAreaCount; ++slot) {
      // Looks at raw bytes, so leftovers behind a zero length byte would be noticed too.
      const auto* raw = reinterpret_cast<const uint8_t*>(&AreaTable[slot]);
      ASSERT_TRUE(std::all_of(raw, raw + kRecord, [](uint8_t b) { return b == 0; })) << slot;
    }
    ASSERT_TRUE(SaveAreas());
    EXPECT_EQ(ReadBytes(dir.File("FILES.RA")).size(), kAreaCount * kRecord);
  }
}

TEST_F(AreaFile, RecordsBeyond200StayInTheFile) {
  std::vector<AreaRecord> records = Records(201);
  WriteRaDirectory(dir, records);
  LoadAreas();
  EXPECT_EQ(AreaName(AreaTable[200]), ShortString("Area 200"));
  // A change inside the table proves that the save really wrote, while record 201 behind it must
  // stay as it was.
  BlankArea(1);
  ASSERT_TRUE(SaveAreas());
  std::vector<uint8_t> bytes = ReadBytes(dir.File("FILES.RA"));
  ASSERT_EQ(bytes.size(), 201 * kRecord);
  EXPECT_EQ(std::memcmp(bytes.data() + 200 * kRecord, &records[200], kRecord), 0);
  EXPECT_EQ(bytes[0], 0) << "area 1 was blanked";
}

TEST_F(AreaFile, PartialRecordEndsLoadingWithError100AndLeavesTheFile) {
  // Past record 200 the records are not read one by one, yet the end is the same.
  for (int count : {199, 200, 300}) {
    SCOPED_TRACE(count);
    std::vector<uint8_t> bytes = RecordsToBytes(Records(count));
    // Ten bytes are less than a record, so the file ends in the middle of one.
    bytes.resize(bytes.size() + 10, 0x55);
    WriteRaDirectory(dir, {});
    WriteBytes(dir.File("FILES.RA"), bytes);
    EXPECT_EQ(ExitCodeOf([] { LoadAreas(); }), 100);
    EXPECT_NE(LastRuntimeErrorReport().find("Runtime error 100 at "), std::string::npos);
    // The failed load must not cut off or repair the file.
    EXPECT_EQ(ReadBytes(dir.File("FILES.RA")), bytes);
  }
}

TEST_F(AreaFile, LowerCaseFileFromADosDiskIsFound) {
  WriteRaDirectory(dir, {});
  WriteBytes(dir.File("files.ra"), RecordsToBytes(Records(2)));
  // Leaves just the lower-case name, so the load has to find the file without regard to case.
  unlink(dir.File("FILES.RA").c_str());
  LoadAreas();
  EXPECT_EQ(AreaName(AreaTable[2]), ShortString("Area 2"));
  ASSERT_TRUE(SaveAreas());
  EXPECT_EQ(ReadBytes(dir.File("files.ra")).size(), kAreaCount * kRecord);
  // The save must go to the file that was found, not create an upper-case twin beside it.
  EXPECT_NE(access(dir.File("FILES.RA").c_str(), F_OK), 0);
}

TEST_F(AreaFile, UnopenableFileAtLoadStopsWithTheMessage) {
  WriteRaDirectory(dir, {});
  unlink(dir.File("FILES.RA").c_str());
  mkdir(dir.File("FILES.RA").c_str(), 0755);  // not a file, whoever runs the test
  EXPECT_EQ(ExitCodeOf([] { LoadAreas(); }), 1);
  // The 25 is 7 characters of "Error: " and 18 of "FILES.RA not found"; the directory's length
  // comes on top.
  EXPECT_EQ(RowText(2, 1, int(RaDirectory.Length()) + 25),
            "Error: " + RaDirectory.Str() + "FILES.RA not found");
}

TEST_F(AreaFile, SaveThatCannotOpenReportsAndCreatesNothing) {
  WriteRaDirectory(dir, Records(5));
  LoadAreas();
  // Removed between load and save, so the table is full when the save finds nothing to open.
  unlink(dir.File("FILES.RA").c_str());
  EXPECT_FALSE(SaveAreas());
  EXPECT_NE(access(dir.File("FILES.RA").c_str(), F_OK), 0) << "a save never creates the file";
  EXPECT_EQ(AreaName(AreaTable[5]), ShortString("Area 5")) << "the table is kept";
}

TEST_F(AreaFile, BlankAreaClearsOnlyNameAttribAndPathLengths) {
  AreaTable[7] = MakeArea("Games", "D:\\GAMES\\", 99);
  // With the same three bytes zeroed in this copy, comparing the whole record shows that the old
  // characters behind the length bytes and the other fields survive.
  AreaRecord before = AreaTable[7];
  BlankArea(7);
  EXPECT_EQ(AreaTable[7].Name[0], 0);
  EXPECT_EQ(AreaTable[7].Attrib, 0);
  EXPECT_EQ(AreaTable[7].Path[0], 0);
  before.Name[0] = 0;
  before.Attrib = 0;
  before.Path[0] = 0;
  EXPECT_EQ(std::memcmp(&AreaTable[7], &before, kRecord), 0);
}

}  // namespace
