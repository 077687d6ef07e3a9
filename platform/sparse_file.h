// Reading and copying the part of a file that lies past a given offset in pieces of
// a fixed size, with its holes told apart from its data, so that a file of any size
// costs the same memory and a hole is neither read byte by byte nor written out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// What lies in a file from an offset to its end, in order: data in pieces of at
// most kSparseChunk bytes, and holes (runs that read as zero bytes) by their length.
// Each returns 0 to go on, or an errno that ends the walk with that error.
struct SparseVisitor {
  std::function<int(const char* bytes, size_t size)> data;
  std::function<int(uint64_t size)> hole;
};

constexpr size_t kSparseChunk = 65536;

// Visits fd's bytes from offset to the size the file has when the walk starts; 0,
// or the errno of the failed read or of the visitor. A file system that cannot tell
// holes from data shows all of it as data; bytes cut off by another program while
// the walk runs read as a hole. fd's file offset is as it was.
int VisitFileFrom(int fd, uint64_t offset, const SparseVisitor& visit);

// Copies from's bytes from fromOffset to its end into to at toOffset: data where
// from has data, a hole where it has one (to is cut or grown to the end of the
// copy; nothing past toOffset is left of what to held). 0 or the errno.
int CopyFileFrom(int from, uint64_t fromOffset, int to, uint64_t toOffset);
