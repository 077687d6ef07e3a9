// Writes a sample RA system directory: CONFIG.RA and a FILES.RA of made-up areas,
// for `make run` and for trying the editor out.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/area_table.h"

namespace {

// A null name marks a gap, and Build then reads none of the other fields.
struct SampleArea {
  const char* name;
  const char* path;
  uint16_t download, upload, list;
  uint8_t attrib;
};

// Gaps (nullptr names) stand between named areas, as on a board that grew over years.
const SampleArea kAreas[] = {
    {"New uploads", "C:\\FILES\\NEW\\", 10, 20, 5, 0x01},
    {"Sysop's corner", "C:\\FILES\\SYSOP\\", 100, 100, 100, 0x00},
    {"DOS utilities", "C:\\FILES\\DOSUTIL\\", 10, 20, 5, 0x05},
    {"Archivers", "C:\\FILES\\ARC\\", 10, 20, 5, 0x04},
    {nullptr, nullptr, 0, 0, 0, 0},
    {"BBS software", "C:\\FILES\\BBS\\", 20, 30, 10, 0x04},
    {"FidoNet nodelists", "C:\\FILES\\NODELIST\\", 20, 50, 10, 0x02},
    {"Mailers and tossers", "C:\\FILES\\MAILER\\", 20, 30, 10, 0x04},
    {"Door games", "C:\\FILES\\DOORS\\", 10, 20, 5, 0x04},
    {"Text adventures", "C:\\FILES\\ADVENT\\", 10, 20, 5, 0x00},
    {nullptr, nullptr, 0, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0, 0},
    {"Pascal programming", "C:\\FILES\\PASCAL\\", 10, 20, 5, 0x04},
    {"C and C++ programming", "C:\\FILES\\CLANG\\", 10, 20, 5, 0x04},
    {"Assembly language", "C:\\FILES\\ASM\\", 10, 20, 5, 0x04},
    {"Basic and QuickBasic", "C:\\FILES\\BASIC\\", 10, 20, 5, 0x00},
    {"Graphics and GIF pictures", "D:\\GFX\\GIF\\", 30, 30, 10, 0x00},
    {"ANSI and ASCII art", "D:\\GFX\\ANSI\\", 10, 20, 5, 0x00},
    {"Sound and MOD music", "D:\\SOUND\\MOD\\", 30, 30, 10, 0x04},
    {"Virus scanners", "C:\\FILES\\VIRUS\\", 10, 20, 5, 0x05},
    {nullptr, nullptr, 0, 0, 0, 0},
    {"Windows 3.1 programs", "D:\\WIN\\", 20, 30, 10, 0x04},
    {"OS/2 programs", "D:\\OS2\\", 20, 30, 10, 0x04},
    {"Hamradio", "D:\\HAM\\", 10, 20, 5, 0x00},
    {"Electronics", "D:\\ELECTRO\\", 10, 20, 5, 0x00},
    {"Shareware games", "E:\\GAMES\\SHARE\\", 20, 30, 10, 0x04},
    {"Arcade games", "E:\\GAMES\\ARCADE\\", 20, 30, 10, 0x04},
    {"Flight simulators", "E:\\GAMES\\FLIGHT\\", 20, 30, 10, 0x04},
    {nullptr, nullptr, 0, 0, 0, 0},
    {"Modem and comms", "C:\\FILES\\COMMS\\", 10, 20, 5, 0x04},
    {"Fonts", "D:\\FONTS\\", 10, 20, 5, 0x00},
    {"Desktop publishing", "D:\\DTP\\", 20, 30, 10, 0x00},
    {"Databases", "C:\\FILES\\DB\\", 20, 30, 10, 0x04},
    {"Spreadsheets", "C:\\FILES\\CALC\\", 20, 30, 10, 0x04},
    {"Word processors", "C:\\FILES\\WP\\", 20, 30, 10, 0x04},
    {"Education", "D:\\EDU\\", 10, 20, 5, 0x00},
    {"Bible and religion", "D:\\BIBLE\\", 10, 20, 5, 0x00},
    {"Genealogy", "D:\\GENEALOG\\", 10, 20, 5, 0x00},
    {nullptr, nullptr, 0, 0, 0, 0},
    {"Local user uploads", "C:\\FILES\\LOCAL\\", 10, 10, 5, 0x03},
    {"Co-sysop area", "C:\\FILES\\COSYSOP\\", 90, 90, 90, 0x00},
    {"CD-ROM: Simtel mirror", "F:\\SIMTEL\\", 50, 65535, 10, 0x04},
    {"Hidden sysop files", "C:\\FILES\\HIDDEN\\", 65535, 65535, 65535, 0x00},
};

// Turns one table entry into a record. The index is the entry's position in kAreas with gaps
// counted, and it decides only which areas receive upload and list flags.
AreaRecord Build(const SampleArea& sample, int index) {
  AreaRecord area;
  // Clearing the record first gives zero to every field not set below, and makes a gap an all-zero
  // record.
  std::memset(&area, 0, sizeof area);
  if (!sample.name) return area;
  SetAreaName(area, ShortString(sample.name));
  SetAreaPath(area, ShortString(sample.path));
  area.Attrib = sample.attrib;
  area.DownloadSecurity = sample.download;
  area.UploadSecurity = sample.upload;
  area.ListSecurity = sample.list;
  // Some areas need flags as well as a level; spread a few around.
  if (sample.download >= 50) area.DownloadFlags[0] = 0x81;
  // The remainder keeps the shift within 0 to 7, so the bit always fits the byte: index 9, "Text
  // adventures", gets 1 << 1 = 0x02. An index divisible by both 3 and 5, such as 15, gets upload
  // and list flags.
  if (index % 3 == 0) area.UploadFlags[1] = uint8_t(1 << (index % 8));
  if (index % 5 == 0) area.ListFlags[3] = 0x0F;
  return area;
}

// Replaces any existing file. Binary mode matters because the records must reach the disk byte for
// byte, without newline translation.
bool WriteFile(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  // fclose stands first so that the file is closed even after a short write, and its result counts
  // because buffered data may fail to reach the disk only at that point.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // The record is zero throughout except for the version string placed at its start.
  std::vector<uint8_t> config(kConfigRecordSize, 0);
  const char version[] = "RA sample configuration";
  // The string is stored Pascal style, with its length in byte 0 and the text from byte 1, without
  // the terminating null. Here sizeof is 24, so byte 0 holds 23 and the text fills bytes 1 to 23.
  std::memcpy(config.data() + 1, version, sizeof version - 1);
  config[0] = sizeof version - 1;

  std::vector<AreaRecord> areas;
  int index = 0;
  // Gaps are written as records too, so an area's place in the file equals its place in the table:
  // "BBS software" is the sixth record although only four named areas precede it.
  for (const SampleArea& sample : kAreas) areas.push_back(Build(sample, index++));

  // The directory must already exist, since fopen does not create it. If the first write fails the
  // second is not tried; if the second fails, CONFIG.RA stays behind. The areas are written as
  // they lie in memory, so the layout of AreaRecord is the file's layout.
  if (!WriteFile(dir + "/CONFIG.RA", config.data(), config.size()) ||
      !WriteFile(dir + "/FILES.RA", areas.data(), areas.size() * sizeof(AreaRecord))) {
    std::perror(dir.c_str());
    return 1;
  }
  return 0;
}
