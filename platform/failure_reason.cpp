/*
 * Turns an errno into a short fixed phrase and joins it to the name of what failed, with a reason
 * set in the result taking precedence over the errno.
 */
#include "platform/failure_reason.h"

#include <cerrno>

const char* FailureReason(int error) {
  switch (error) {
    case ENOSPC:
      return "Disk full";
    case EDQUOT:
      return "Disk quota exceeded";
    case EFBIG:
      return "File too large";
    case EACCES:
    case EPERM:
    case EISDIR:
      return "Access denied";
    case EROFS:
      return "Disk is read-only";
    case ENOENT:
      return "File not found";
    case ENOTDIR:
      return "Path not found";
    case ELOOP:
      return "Too many links";
    case ENAMETOOLONG:
      return "Name too long";
    case EMFILE:
    case ENFILE:
      return "Too many open files";
    case EBUSY:
    case ETXTBSY:
      return "File in use";
    case ENOMEM:
      return "Out of memory";
    // Same value as EAGAIN on Linux, so a separate case for that would not compile.
    case EWOULDBLOCK:  // a lock another program holds (another zelo saving)
      return "Locked by other program";
    case ENXIO:
    case ENODEV:
      return "No such device";
    default:
      // EIO and everything a disk may answer that the sysop cannot act on otherwise.
      return "Disk write error";
  }
}

std::string FailureText(const IoResult& result) {
  return std::string(result.failed ? result.failed : "") + ": " +
         (result.reason ? result.reason : FailureReason(result.error));
}
