#include "platform/sparse_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// The start of the next data at or after at, or end when only a hole is left.
int NextData(int fd, uint64_t at, uint64_t end, uint64_t& data) {
  const off_t found = lseek(fd, off_t(at), SEEK_DATA);
  if (found >= 0) {
    data = std::min(uint64_t(found), end);
    return 0;
  }
  if (errno == ENXIO) {
    data = end;
    return 0;
  }
  // A file system that keeps no holes (or cannot say): everything is data.
  if (errno == EINVAL || errno == EOPNOTSUPP) {
    data = at;
    return 0;
  }
  return errno;
}

int NextHole(int fd, uint64_t at, uint64_t end, uint64_t& hole) {
  const off_t found = lseek(fd, off_t(at), SEEK_HOLE);
  if (found >= 0) {
    hole = std::min(uint64_t(found), end);
    return 0;
  }
  if (errno == ENXIO || errno == EINVAL || errno == EOPNOTSUPP) {
    hole = end;
    return 0;
  }
  return errno;
}

// One buffer for the process, not on the stack: under an address-space limit the
// stack may not grow by a piece, and a save must fail, not crash. One thread only.
char buffer[kSparseChunk];

int Walk(int fd, uint64_t at, uint64_t end, const SparseVisitor& visit) {
  while (at < end) {
    uint64_t data = 0, hole = 0;
    if (int error = NextData(fd, at, end, data)) return error;
    if (data > at) {
      if (int error = visit.hole(data - at)) return error;
      at = data;
      if (at >= end) break;
    }
    if (int error = NextHole(fd, at, end, hole)) return error;
    if (hole <= at) hole = end;  // the hole vanished since the data was found
    while (at < hole) {
      const ssize_t n = pread(fd, buffer, size_t(std::min<uint64_t>(kSparseChunk, hole - at)),
                              off_t(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return visit.hole(end - at);  // cut short meanwhile
      if (int error = visit.data(buffer, size_t(n))) return error;
      at += uint64_t(n);
    }
  }
  return 0;
}

int WriteAllAt(int fd, const char* bytes, size_t size, uint64_t at) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, bytes, size, off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    bytes += n;
    size -= size_t(n);
    at += uint64_t(n);
  }
  return 0;
}

}  // namespace

int VisitFileFrom(int fd, uint64_t offset, const SparseVisitor& visit) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return errno;
  const off_t kept = lseek(fd, 0, SEEK_CUR);
  const int error = Walk(fd, offset, uint64_t(st.st_size), visit);
  if (kept >= 0) lseek(fd, kept, SEEK_SET);
  return error;
}

int CopyFileFrom(int from, uint64_t fromOffset, int to, uint64_t toOffset) {
  uint64_t at = toOffset;
  const SparseVisitor copy{
      [&](const char* bytes, size_t size) {
        const int error = WriteAllAt(to, bytes, size, at);
        at += size;
        return error;
      },
      [&](uint64_t size) {
        at += size;
        return 0;
      }};
  if (int error = VisitFileFrom(from, fromOffset, copy)) return error;
  // The holes, the one at the end included, are made by the size alone.
  if (ftruncate(to, off_t(at)) != 0) return errno;
  return 0;
}
