// The file-area record, the table of all areas and the area file FILES.RA.
#pragma once

#include <cstddef>
#include <cstdint>

#include "screen/short_string.h"

// One file area exactly as FILES.RA stores it (126 bytes, little-endian words).
struct AreaRecord {
  uint8_t Name[31];  // length byte 0..30, then the characters
  uint8_t Attrib;    // bit 0 new files, bit 1 upload dupes, bit 2 long descriptions
  uint8_t Path[41];  // length byte 0..40, then the characters
  uint8_t ReservedBlock[35];
  uint16_t UploadSecurity;
  uint8_t UploadFlags[4];
  uint16_t DownloadSecurity;
  uint8_t DownloadFlags[4];
  uint16_t ListSecurity;
  uint8_t ListFlags[4];
};
static_assert(sizeof(AreaRecord) == 126);
static_assert(offsetof(AreaRecord, Path) == 32);
static_assert(offsetof(AreaRecord, UploadSecurity) == 108);
static_assert(offsetof(AreaRecord, ListFlags) == 122);

constexpr int kAreaCount = 200;
constexpr int kNameCapacity = 30;
constexpr int kPathCapacity = 40;
constexpr int kConfigRecordSize = 3186;

// Slot 0 is the CutBuffer, slots 1..200 the areas.
extern AreaRecord AreaTable[kAreaCount + 1];
inline AreaRecord& CutBuffer = AreaTable[0];
extern uint8_t ChangedFlag;
extern ShortString RaDirectory;

// The name and path of a record; a length byte beyond the field reads as the field.
ShortString AreaName(const AreaRecord& area);
ShortString AreaPath(const AreaRecord& area);
void SetAreaName(AreaRecord& area, const ShortString& name);
void SetAreaPath(AreaRecord& area, const ShortString& path);
inline bool AreaIsEmpty(const AreaRecord& area) { return area.Name[0] == 0; }

// Every slot back to zero bytes (the state at program start).
void ClearAreaTable();

// Fills slots 1, 2, ... from FILES.RA in RaDirectory; stops the program with a
// message when the file cannot be opened. Records beyond 200 are passed over.
void LoadAreas();

// Writes slots 1..200 over the first 200 records of the existing FILES.RA, after
// reserving their space. Returns false, having written nothing, when the file
// cannot be opened or the space cannot be reserved; a failure after writing began
// ends the program with the runtime error report.
bool SaveAreas();

// Name length, Attrib and Path length to 0; every other byte stays.
void BlankArea(int slot);

// Message on a cleared light grey screen, then the end of the program with exit
// code 1 (a start-up failure).
[[noreturn]] void StopWithMessage(const ShortString& text);
