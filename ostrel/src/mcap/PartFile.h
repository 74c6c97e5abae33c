#pragma once

// A file that appears under its name only once it is complete: written as NAME.part beside
// NAME, then synced and renamed to NAME, and the folder synced, so that NAME is never seen
// half-written, even after a crash at any instant. Until then NAME.part holds every byte
// appended so far (each Append is one write(2) with nothing kept back), so a killed process
// leaves what it wrote there. A part file that was not committed is left in place, never
// renamed, so that what it holds can still be read.
//
// Every failure is a value with one line naming the file and the cause. Not thread-safe.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "mcap/Result.h"

namespace ostrel::detail::mcap {

class PartFile {
 public:
  /// Creates NAME.part for `finalPath` (O_CREAT|O_EXCL). Refuses an existing NAME unless
  /// `overwrite` (it is then replaced at Commit), and an existing NAME.part always.
  static Result<PartFile> Create(const std::filesystem::path& finalPath, bool overwrite);

  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&& other) noexcept;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  /// Closes the part file, leaving it in place when not committed.
  ~PartFile();

  /// Writes all of `bytes` at the end of the part file; on failure, what was written before
  /// stays.
  Status Append(std::string_view bytes);
  /// Syncs and closes the part file, renames it to NAME and syncs the folder. Without
  /// overwrite, a NAME made by someone else meanwhile is not replaced (the data stays in
  /// NAME.part and the error says so).
  Status Commit();
  /// Closes and removes the part file, for a file that holds nothing worth keeping (it
  /// could not even be begun), so that it does not stand in the way of the next writer of
  /// NAME. NAME is left as it was.
  void Discard() noexcept;

  std::uint64_t Size() const noexcept { return m_size; }
  const std::filesystem::path& finalPath() const noexcept { return m_final; }
  const std::filesystem::path& partPath() const noexcept { return m_part; }

 private:
  PartFile(std::filesystem::path finalPath, std::filesystem::path partPath, int fd,
           bool overwrite) noexcept;
  void CloseQuietly() noexcept;

  std::filesystem::path m_final;
  std::filesystem::path m_part;
  int m_fd = -1;
  bool m_overwrite = false;
  std::uint64_t m_size = 0;
};

/// NAME.part for NAME.
std::filesystem::path PartPathFor(const std::filesystem::path& finalPath);

}  // namespace ostrel::detail::mcap
