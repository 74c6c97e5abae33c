#pragma once

// Messages of an open file in log-time order (file order among equal times), for a time
// window and a set of channels. It reads only the blocks that overlap the window and hold a
// wanted channel, one at a time as the order needs them: a block is read once the next
// message to give could come from it, so memory holds the blocks whose times overlap the
// current one (one or two for a file written in order), never the file.
//
// A block that cannot be read (a bad CRC, a damaged index, a file changed underneath) is
// skipped; damage() names the first such block and why, and the cursor reads on.
// Not thread-safe: one thread uses a cursor; several cursors of one file may be used at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "mcap/BlockLoader.h"
#include "mcap/FileIndex.h"
#include "mcap/Records.h"

namespace ostrel::detail::mcap {

struct OpenFile;

class MessageCursor {
 public:
  MessageCursor(std::shared_ptr<const OpenFile> file, ReadOptions options);
  MessageCursor(MessageCursor&&) noexcept = default;

  /// The next message; nullopt once every selected message was given.
  std::optional<Message> Next();

  /// The first block the cursor could not read, if any.
  const std::optional<Damage>& damage() const noexcept { return m_damage; }
  /// How many blocks it has read so far.
  std::size_t BlocksRead() const noexcept { return m_loader.BlocksRead(); }

 private:
  struct Queued {
    Message message;
    std::uint64_t order = 0;
  };

  void LoadNextBlock();

  std::shared_ptr<const OpenFile> m_file;
  ReadOptions m_options;
  BlockLoader m_loader;
  std::vector<const DataBlock*> m_blocks;
  std::size_t m_nextBlock = 0;
  std::vector<Queued> m_queue;  // a heap, earliest first
  std::vector<Message> m_loaded;
  std::uint64_t m_order = 0;
  std::optional<Damage> m_damage;
};

}  // namespace ostrel::detail::mcap
