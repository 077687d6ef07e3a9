// The bytes past an offset, copied and visited in pieces with their holes: the copy
// holds every byte of the source, and no more blocks than it.
#include "platform/sparse_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixtures.h"

namespace {

struct Layout {
  const char* what;
  uint64_t size;
  std::vector<std::pair<uint64_t, size_t>> data;  // offset, length of written bytes
  uint64_t from;                                  // copied from here, to the same offset
};

// A file of size bytes with the data runs written (a byte pattern that shows its
// place) and holes everywhere else.
void MakeSparse(const std::string& path, const Layout& layout) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  for (const auto& [offset, length] : layout.data) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = char(1 + (offset + i) % 251);
    ASSERT_EQ(pwrite(fd, bytes.data(), length, off_t(offset)), ssize_t(length));
  }
  ASSERT_EQ(ftruncate(fd, off_t(layout.size)), 0);
  close(fd);
}

// The whole file, read in one go (the fixture's stream reader is slow on 64 MB).
std::vector<uint8_t> Contents(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  struct stat st {};
  fstat(fd, &st);
  std::vector<uint8_t> bytes(size_t(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  bytes.resize(got);
  return bytes;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st;
}

TEST(CopyFileFrom, EveryByteAndNoMoreBlocksThanTheSource) {
  constexpr uint64_t kMiB = 1 << 20;
  const std::vector<Layout> layouts = {
      {"all data", 300000, {{0, 300000}}, 25200},
      {"data only at the very end", 64 * kMiB, {{0, 25200}, {64 * kMiB - 1, 1}}, 25200},
      {"a hole at the end", 64 * kMiB, {{0, 200000}}, 25200},
      {"islands across a piece's edge", 8 * kMiB,
       {{0, 4096}, {kSparseChunk - 10, 40}, {3 * kMiB + 7, 3 * kSparseChunk}}, 25200},
      {"starting inside a hole", 8 * kMiB, {{0, 100}, {5 * kMiB, 4096}}, 1 * kMiB},
      {"starting past the end", 1000, {{0, 1000}}, 25200},
      {"empty", 0, {}, 0},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.what);
    TempDir dir;
    const std::string source = dir.File("source"), copy = dir.File("copy");
    MakeSparse(source, layout);
    // The head of the new file, as a save writes it before the copy.
    const std::string head(size_t(std::min<uint64_t>(layout.from, layout.size)), 'h');
    WriteBytes(copy, {head.begin(), head.end()});
    const int from = open(source.c_str(), O_RDONLY);
    const int to = open(copy.c_str(), O_RDWR);
    ASSERT_EQ(CopyFileFrom(from, layout.from, to, head.size()), 0);
    close(to);
    close(from);

    std::vector<uint8_t> want = Contents(source);
    std::copy(head.begin(), head.end(), want.begin());
    EXPECT_TRUE(Contents(copy) == want) << "the bytes differ";
    EXPECT_EQ(uint64_t(StatOf(copy).st_size), layout.size);
    // The head may fill blocks the source has as a hole, one block at most beyond.
    EXPECT_LE(StatOf(copy).st_blocks, StatOf(source).st_blocks + 8 + int64_t(head.size() / 512))
        << "a hole was written out";
  }
}

TEST(VisitFileFrom, HolesAndDataAddUpToTheFileAndTheOffsetStays) {
  TempDir dir;
  const std::string path = dir.File("sparse");
  MakeSparse(path, {"", 32 << 20, {{0, 10}, {20 << 20, 70000}}, 0});
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_EQ(lseek(fd, 7, SEEK_SET), 7);
  uint64_t data = 0, hole = 0;
  size_t largest = 0;
  const SparseVisitor count{[&](const char*, size_t size) {
                              data += size;
                              largest = std::max(largest, size);
                              return 0;
                            },
                            [&](uint64_t size) {
                              hole += size;
                              return 0;
                            }};
  ASSERT_EQ(VisitFileFrom(fd, 5, count), 0);
  EXPECT_EQ(data + hole, (32u << 20) - 5);
  EXPECT_LE(largest, kSparseChunk);
  EXPECT_LT(data, 1u << 20) << "the holes were read as data";
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 7) << "the caller's position is kept";
  // A visitor's error ends the walk with it.
  const SparseVisitor refuse{[](const char*, size_t) { return EIO; },
                             [](uint64_t) { return 0; }};
  EXPECT_EQ(VisitFileFrom(fd, 0, refuse), EIO);
  close(fd);
}

}  // namespace
