// Replacing a file whole: the new bytes go to a dot-named file beside it, reach the
// disk, take the old file's mode and owner, and are renamed over the name, so that
// at every instant the name holds the old bytes or the new ones, never a mix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What a symbolic link at the name means.
enum class LinkAtName : uint8_t {
  Follow,   // the link stays and its target is replaced (the sysop pointed it there)
  Replace,  // the link itself (or a FIFO, socket or device) is replaced, never opened
};

// The step of a replace that failed; None when the replace succeeded.
enum class ReplaceStep : uint8_t {
  None,
  Inspect,        // the name or the link's target could not be looked at
  Create,         // no temporary file in the directory
  Write,
  Sync,           // fsync of the new file
  Owner,          // owner or group not kept (only a failure when required)
  Mode,
  Rename,
  SyncDirectory,  // the new file is in place, its name may not survive a power cut
  Close,
};

struct ReplaceOptions {
  LinkAtName link = LinkAtName::Replace;
  // When the old owner cannot be kept: true fails at Owner with nothing replaced
  // (the caller may write in place instead), false replaces with the caller's owner.
  bool ownerRequired = false;
};

struct ReplaceResult {
  ReplaceStep step = ReplaceStep::None;
  int error = 0;          // errno of the failed step
  bool replaced = false;  // the name holds the new bytes (also after a SyncDirectory failure)
  std::string target;     // the path that was (or was to be) replaced
  bool Ok() const { return step == ReplaceStep::None; }
};

// Writes bytes to path as described above. A new file gets 0666 less the umask; an
// existing regular file keeps its mode and, where permitted, its owner and group.
// Termination signals are held until the name holds old or new bytes. Never ends
// the program; on failure nothing at path has changed (except after SyncDirectory)
// and no temporary file is left.
ReplaceResult ReplaceFile(const std::string& path, std::string_view bytes,
                          const ReplaceOptions& options = {});

// The step's name for messages and logs ("write", "fsync", ...).
const char* ReplaceStepName(ReplaceStep step);

// Whether a directory entry is the temporary of a replace: "." + the file's name
// (cut so that the whole fits NAME_MAX) + ".zelo-" + 12 of [a-z0-9] + ".tmp". The
// replace holds an exclusive flock on it from its creation until its rename or
// removal, so a temporary whose lock is free was left by a process that died.
bool IsReplaceTempName(std::string_view name);

// Holds every signal that would end the process (TerminationSignals) for its
// lifetime; they arrive, as they would have, when the outermost hold ends. Nests.
// Where zelo's own handlers take them (TerminationSignalsDeferred) nothing is
// blocked: those only record the request, which is acted on after the write.
class TerminationSignalHold {
 public:
  TerminationSignalHold();
  ~TerminationSignalHold();
  TerminationSignalHold(const TerminationSignalHold&) = delete;
  TerminationSignalHold& operator=(const TerminationSignalHold&) = delete;
};

// SIGXFSZ is ignored for the whole process, so that a file-size limit makes a write
// fail with EFBIG (reported like any other failure) instead of killing zelo.
void IgnoreFileSizeSignal();
