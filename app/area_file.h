// The area file FILES.RA: where it is, its load, its crash-safe save, and what was
// loaded, so that a save can tell whether someone else changed it meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/failure_reason.h"
#include "screen/short_string.h"

// The RA directory as DOS names it, ending in a backslash.
extern ShortString RaDirectory;

// Every slot of the AreaTable back to zero bytes, nothing loaded (the state at
// program start).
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

// Fills slots 1, 2, ... from FILES.RA in RaDirectory and takes its snapshot; false,
// with nothing read, when the file cannot be opened (LoadAreas, at start, then stops
// the program with a message). Records beyond 200 are passed over.
bool LoadAreaFile();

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
