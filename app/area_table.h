// The file-area record and the table of all areas that the screens edit.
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
// Slots 1..200 as bytes: what a save writes at the start of FILES.RA and what a
// recovery file keeps.
constexpr size_t kTableBytes = size_t(kAreaCount) * sizeof(AreaRecord);

// Slot 0 is the CutBuffer, slots 1..200 the areas.
extern AreaRecord AreaTable[kAreaCount + 1];
inline AreaRecord& CutBuffer = AreaTable[0];
extern uint8_t ChangedFlag;

// The name and path of a record; a length byte beyond the field reads as the field.
ShortString AreaName(const AreaRecord& area);
ShortString AreaPath(const AreaRecord& area);
void SetAreaName(AreaRecord& area, const ShortString& name);
void SetAreaPath(AreaRecord& area, const ShortString& path);
inline bool AreaIsEmpty(const AreaRecord& area) { return area.Name[0] == 0; }

// Name length, Attrib and Path length to 0; every other byte stays.
void BlankArea(int slot);
