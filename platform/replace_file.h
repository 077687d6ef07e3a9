// Replacing a file whole: the new bytes go to a dot-named file beside it, reach the
// disk, take the old file's owner, mode and extended attributes, and are renamed
// over the name, so that at every instant the name holds the old bytes or the new
// ones, never a mix. Where that cannot be done, a caller may write in place.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/failure_reason.h"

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
  Attributes,     // an extended attribute or ACL of the old file not taken by the new one
  Rename,
  SyncDirectory,  // the new file is in place, its name may not survive a power cut
  Close,
};

struct ReplaceOptions {
  LinkAtName link = LinkAtName::Replace;
  // When the old owner cannot be kept: true fails at Owner with nothing replaced
  // (the caller may write in place instead), false replaces with the caller's owner.
  bool ownerRequired = false;
  // The old file, open (the caller may hold a lock on it): its owner, mode and
  // attributes are taken from here rather than looked up by name. -1: by name.
  int oldFd = -1;
};

// The new file's bytes: head, then tailFd's bytes from tailFrom to its end, copied
// in pieces with its holes kept (when tailFd is not -1).
struct ReplaceContent {
  std::string_view head;
  int tailFd = -1;
  uint64_t tailFrom = 0;
};

// error: the errno of the failed step; failed: kCannotCreateFile when it came before
// the temporary was made (Inspect, Create), else kCannotWriteFile.
struct ReplaceResult : IoResult {
  ReplaceStep step = ReplaceStep::None;
  bool replaced = false;  // the name holds the new bytes (also after a SyncDirectory failure)
  std::string target;     // the path that was (or was to be) replaced
  bool Ok() const { return step == ReplaceStep::None; }
};

// Writes content to path as described above. A new file gets 0666 less the umask; an
// existing regular file keeps its mode, where permitted its owner and group, and its
// extended attributes of the kinds that belong to the file rather than to its bytes
// (user.*, the access ACL, the SELinux label; never IMA, EVM or capabilities): one
// that cannot be set fails at Attributes with nothing replaced. Termination signals
// are held until the name holds old or new bytes. Never ends the program; on
// failure nothing at path has changed (except after SyncDirectory) and no temporary
// file is left. Memory used does not grow with the size of the tail.
ReplaceResult ReplaceFile(const std::string& path, const ReplaceContent& content,
                          const ReplaceOptions& options = {});
inline ReplaceResult ReplaceFile(const std::string& path, std::string_view bytes,
                                 const ReplaceOptions& options = {}) {
  return ReplaceFile(path, ReplaceContent{bytes}, options);
}

// The mark that names a file as one run's: ".zelo-" + kRunLetters of [a-z0-9], in the
// temporaries below and in the recovery files. The helpers allocate nothing and make
// only system calls, so that a crash handler may name and write a file with them.
inline constexpr std::string_view kRunMark = ".zelo-";
inline constexpr size_t kRunLetters = 12;
// kRunLetters random letters and digits into out (not terminated): from the kernel, or,
// where it cannot give them (very early boot), from the clock and the process id,
// which still make a name no other writer picks.
void FillRunLetters(char* out);
bool IsRunLetters(std::string_view letters);
// The temporary's name for a file named base, terminated, into out: "." + base (cut
// so that the whole fits NAME_MAX) + kRunMark + fresh letters + ".tmp".
void MakeReplaceTempName(std::string_view base, char (&out)[NAME_MAX + 1]);
// Every byte of bytes to fd, again after EINTR; 0 or the errno (ENOSPC where a write
// takes nothing).
int WriteAll(int fd, const void* bytes, size_t size);
// fsync, where a file system that cannot sync (EINVAL: some FUSE and special ones)
// is no failure: nothing more can be done there. 0 or the errno.
int SyncFile(int fd);

// The step's name for messages and logs ("write", "fsync", ...).
const char* ReplaceStepName(ReplaceStep step);

// Whether a directory entry is the temporary of a replace: "." + the file's name
// (cut so that the whole fits NAME_MAX) + ".zelo-" + 12 of [a-z0-9] + ".tmp". The
// replace holds an exclusive flock on it from its creation until its rename or
// removal, so a temporary whose lock is free was left by a process that died.
bool IsReplaceTempName(std::string_view name);

// Whether a replace failed for a reason that writing in place does not share: the
// directory not writable, the rename refused (sticky directory, a mount point), the
// owner or an attribute not kept (in place they stay as they are).
bool InPlaceMayWork(const ReplaceResult& result);

// Where a file cannot be replaced: head written over the start of the open file fd,
// the space taken first (a full disk cannot stop it halfway), then synced, with the
// termination signals held. cutToSize makes the file exactly head long; otherwise
// what followed stays. A failure is kCannotWriteFile with the errno.
IoResult WriteFileInPlace(int fd, std::string_view head, bool cutToSize);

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
