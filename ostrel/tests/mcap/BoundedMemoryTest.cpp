// The MCAP reader holds what a file has, not what it claims: files whose sizes lie (a chunk
// claiming far more than it holds, a record spanning a sparse 4 GiB file, a Footer whose
// summary is the whole file) are refused or served with a bounded peak of memory.
//
// This binary replaces the global operator new with one that counts the bytes live, and
// refuses (std::bad_alloc) to go past a hard ceiling, so that a reader that believed a size
// fails here instead of taking the machine's memory. The peak is a count of bytes, not a
// reading of the process's size, so it does not depend on timing or on the allocator.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "mcap/Compression.h"
#include "mcap/McapReader.h"
#include "mcap/Records.h"
#include "testkit/Interruptible.h"
#include "testkit/ScratchFolder.h"

namespace {

// Each block carries its size in front, so that delete knows what it gives back.
constexpr std::size_t kSizeHeader = alignof(std::max_align_t);
// Far past what any row may take, far below what a believed size would.
constexpr std::size_t kCeilingBytes = std::size_t{512} << 20;

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

[[gnu::noinline]] void* CountedAlloc(std::size_t size) {
  const std::size_t live = g_live.fetch_add(size) + size;
  if (live > kCeilingBytes) {
    g_live.fetch_sub(size);
    throw std::bad_alloc{};
  }
  std::size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  auto* block = static_cast<unsigned char*>(std::malloc(size + kSizeHeader));
  if (block == nullptr) {
    g_live.fetch_sub(size);
    throw std::bad_alloc{};
  }
  *reinterpret_cast<std::size_t*>(block) = size;
  return block + kSizeHeader;
}

[[gnu::noinline]] void Release(void* p) noexcept {
  if (p == nullptr) return;
  auto* block = static_cast<unsigned char*>(p) - kSizeHeader;
  g_live.fetch_sub(*reinterpret_cast<std::size_t*>(block));
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace ostrel::detail::mcap {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
// What a row may hold beyond the messages it serves.
constexpr std::size_t kAllowedBytes = 64 * kMiB;

// The most bytes live at once while `run` runs, beyond those live before it.
std::size_t PeakWhile(const std::function<void()>& run) {
  const std::size_t before = g_live.load();
  g_peak.store(before);
  run();
  return g_peak.load() - before;
}

// A few kilobytes of a recording's records: a schema, a channel and messages on it.
std::string SomeRecords(std::vector<Message>& messages) {
  std::string records;
  AppendRecord(records, Schema{1, "sim.A", "jsonschema", R"({"type":"object","properties":{}})"});
  AppendRecord(records, Channel{1, 1, "/sim/A", "json", {}});
  for (std::uint32_t i = 0; i < 100; ++i) {
    messages.push_back({1, i, 1000 + i, 1000 + i, R"({"x":)" + std::to_string(i) + "}"});
    AppendRecord(records, messages.back());
  }
  return records;
}

std::string Start() {
  std::string bytes{kMagic};
  AppendRecord(bytes, Header{"", "by hand"});
  return bytes;
}

std::string Zstd(std::string_view records) {
  std::string compressed;
  Compressor compressor;
  EXPECT_TRUE(compressor.Compress(Compression::kZstd, records, compressed));
  return compressed;
}

// The prefix of a record whose content is `length` bytes long.
std::string Prefix(Opcode opcode, std::uint64_t length) {
  std::string prefix(kRecordPrefixBytes, '\0');
  prefix[0] = static_cast<char>(opcode);
  for (std::size_t i = 0; i < 8; ++i) prefix[1 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return prefix;
}

// Writes `head`, leaves a hole up to `size` - `tail`.size(), and writes `tail` at the end:
// a file of `size` bytes whose middle takes no room on the disk.
void WriteSparse(const std::string& path, std::string_view head, std::uint64_t size,
                 std::string_view tail) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(testkit::RetryInterrupted([&] { return ::pwrite(fd, head.data(), head.size(), 0); }),
            static_cast<ssize_t>(head.size()));
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ASSERT_EQ(testkit::RetryInterrupted([&] {
              return ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size()));
            }),
            static_cast<ssize_t>(tail.size()));
  ASSERT_EQ(::close(fd), 0);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  WriteSparse(path, bytes.substr(0, bytes.size() - 1), bytes.size(),
              bytes.substr(bytes.size() - 1));
}

struct Outcome {
  bool opened = false;
  std::string damage;
  std::vector<Message> messages;
};

Outcome OpenAndReadAll(const std::string& path) {
  Outcome out;
  auto reader = McapReader::Open(path);
  if (!reader) {
    out.damage = reader.error().message;
    return out;
  }
  out.opened = true;
  if (reader->damage()) out.damage = reader->damage()->reason;
  auto cursor = reader->Messages();
  while (auto message = cursor.Next()) out.messages.push_back(std::move(*message));
  if (cursor.damage()) out.damage += "; " + cursor.damage()->reason;
  return out;
}

struct Row {
  const char* name;
  std::function<void(const std::string& path, std::vector<Message>& served)> build;
  std::string damageStart;  // how the reader says it, "" for none
};

// With the reader that believed the sizes, every row failed: the 1 GiB chunk and both 4 GiB
// files went past the ceiling, the 200 MiB chunk peaked at 200 MiB.
TEST(BoundedMemory, FilesThatClaimMoreThanTheyHoldAreReadWithinABoundedPeak) {
  korvane::testing::ScratchFolder folder{"ostrel-mcap-memory"};
  const std::vector<Row> rows = {
      {"a 7 KB file whose chunk claims 1 GiB uncompressed",
       [](const std::string& path, std::vector<Message>&) {
         std::vector<Message> ignored;
         const std::string records = SomeRecords(ignored);
         std::string bytes = Start();
         AppendRecord(bytes, Chunk{1000, 1099, kGiB, 0, "zstd", Zstd(records)});
         AppendRecord(bytes, DataEnd{0});
         AppendRecord(bytes, Footer{});
         bytes += kMagic;
         WriteFile(path, bytes);
       },
       "chunk claims 1073741824 bytes uncompressed"},
      {"a chunk within the cap claiming 200 MiB that holds a few kilobytes",
       [](const std::string& path, std::vector<Message>&) {
         std::vector<Message> ignored;
         const std::string records = SomeRecords(ignored);
         std::string bytes = Start();
         AppendRecord(bytes, Chunk{1000, 1099, 200 * kMiB, 0, "zstd", Zstd(records)});
         AppendRecord(bytes, DataEnd{0});
         AppendRecord(bytes, Footer{});
         bytes += kMagic;
         WriteFile(path, bytes);
       },
       "chunk decompresses to "},
      {"a sparse 4 GiB file with one Attachment record spanning it",
       [](const std::string& path, std::vector<Message>&) {
         const std::string start = Start();
         const std::uint64_t size = 4 * kGiB;
         WriteSparse(path, start + Prefix(Opcode::kAttachment, size - start.size() - 9), size,
                     std::string(1, '\0'));
       },
       "the file ends here, without a Footer"},
      {"a Footer whose summary starts at byte 8, after a sparse 4 GiB attachment",
       [](const std::string& path, std::vector<Message>& served) {
         const std::string records = SomeRecords(served);
         std::string head = Start();
         AppendRecord(head, Chunk{1000, 1099, records.size(), 0, "zstd", Zstd(records)});
         std::string tail;
         AppendRecord(tail, DataEnd{0});
         AppendRecord(tail, Footer{8, 0, 0});
         tail += kMagic;
         const std::uint64_t size = 4 * kGiB;
         const std::uint64_t attachment = size - tail.size() - head.size() - 9;
         WriteSparse(path, head + Prefix(Opcode::kAttachment, attachment), size, tail);
       },
       "the summary holds a Header record, which belongs at the start of the file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = folder / "claims.mcap";
    std::vector<Message> served;
    ASSERT_NO_FATAL_FAILURE(row.build(path, served));
    Outcome outcome;
    std::size_t peak = 0;
    try {
      peak = PeakWhile([&] { outcome = OpenAndReadAll(path); });
    } catch (const std::bad_alloc&) {
      ADD_FAILURE() << "it took more than " << kCeilingBytes << " bytes at once";
      continue;
    }
    EXPECT_TRUE(outcome.opened) << outcome.damage;
    EXPECT_EQ(outcome.damage.rfind(row.damageStart, 0), 0u) << outcome.damage;
    EXPECT_EQ(outcome.messages, served);
    std::size_t held = 0;
    for (const Message& m : served) held += m.data.size();
    EXPECT_LE(peak, kAllowedBytes + held);
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace ostrel::detail::mcap
