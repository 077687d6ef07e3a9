// The file-area record, the table of all areas and the area file FILES.RA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/failure_reason.h"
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

// Every slot back to zero bytes, nothing loaded (the state at program start).
void ClearAreaTable();

// What was loaded from FILES.RA, to tell at save time whether its bytes changed
// since. Identity and times only spare the hashing when they are all the same and
// older than the snapshot by more than the file times' tick.
struct AreaFileSnapshot {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modifiedNs = 0, changedNs = 0;
  uint64_t hash = 0;  // ContentHash of every byte of the file
  bool operator==(const AreaFileSnapshot&) const = default;
};
extern AreaFileSnapshot LoadedAreaFile;

// FNV-1a, 64 bits: enough to see that a file changed, cheap on 25 KB.
uint64_t ContentHash(const void* bytes, size_t size, uint64_t hash = 0xcbf29ce484222325ull);

// The Linux path of the FILES.RA found at load, in its case on disk (a save renames
// over this name, never makes a second FILES.RA in another case).
const std::string& AreaFileOnDisk();

// Fills slots 1, 2, ... from FILES.RA in RaDirectory and takes its snapshot; stops
// the program with a message when the file cannot be opened. Records beyond 200 are
// passed over.
void LoadAreas();

enum class SaveStatus : uint8_t { Saved, ChangedOnDisk, Failed };

// A failure is "Cannot save FILES.RA" with the errno of what stopped it.
struct SaveResult : IoResult {
  SaveStatus status = SaveStatus::Failed;
  bool inPlace = false;  // written in place: the file could not be replaced
  explicit operator bool() const { return status == SaveStatus::Saved; }
};

// Writes slots 1..200, then every byte the file holds past them, as the new
// FILES.RA: replaced whole (temp file, fsync, rename, directory fsync; a symbolic
// link's target is replaced), or, where that cannot be done (directory not
// writable, a second hard link, owner not kept, rename refused), in place with the
// space reserved first. Termination signals wait until the file is whole. Returns
// ChangedOnDisk, having written nothing, when the bytes on disk are no longer those
// loaded, unless overwriteChanged; Failed, with FILES.RA as it was, on any failure.
// After a save ChangedFlag is 0: nothing is left unsaved.
SaveResult SaveAreas(bool overwriteChanged = false);

// Name length, Attrib and Path length to 0; every other byte stays.
void BlankArea(int slot);

// Message on a cleared light grey screen, then the end of the program with exit
// code 1 (a start-up failure).
[[noreturn]] void StopWithMessage(const ShortString& text);
// RA, or a path built from it, as a message quotes it: its control bytes in caret
// notation (ESC as "^["), so that neither the PC screen nor the shell obeys them.
ShortString QuotedInMessage(const ShortString& text);
