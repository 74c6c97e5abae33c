#include "mcap/MessageCursor.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "mcap/OpenFile.h"

namespace ostrel::detail::mcap {
namespace {

// Orders the heap so that its front is the earliest message, the first loaded among equals.
struct Later {
  template <typename Q>
  bool operator()(const Q& a, const Q& b) const {
    return std::tie(a.message.logTime, a.order) > std::tie(b.message.logTime, b.order);
  }
};

}  // namespace

MessageCursor::MessageCursor(std::shared_ptr<const OpenFile> file, ReadOptions options)
    : m_file{std::move(file)}, m_options{std::move(options)}, m_loader{m_file->file} {
  if (m_options.channels) std::sort(m_options.channels->begin(), m_options.channels->end());
  for (const DataBlock& block : m_file->index.blocks) {
    if (block.end < m_options.start || block.start > m_options.end) continue;
    m_blocks.push_back(&block);
  }
}

void MessageCursor::LoadNextBlock() {
  const DataBlock& block = *m_blocks[m_nextBlock++];
  m_loaded.clear();
  if (Status loaded = m_loader.Load(block, m_options, m_loaded); !loaded) {
    if (!m_damage) m_damage = Damage{block.offset, loaded.error().message};
    return;
  }
  for (Message& message : m_loaded) {
    // A message on a channel the file never defines cannot be read as anything: left out,
    // and said once, as the scan of a file without a summary does.
    if (!m_file->index.channels.contains(message.channelId)) {
      if (!m_damage) {
        m_damage =
            Damage{block.offset, "a message on channel " + std::to_string(message.channelId) +
                                     ", which the file does not define"};
      }
      continue;
    }
    m_queue.push_back({std::move(message), m_order++});
    std::push_heap(m_queue.begin(), m_queue.end(), Later{});
  }
}

std::optional<Message> MessageCursor::Next() {
  // Blocks are in order of their first log time: one that starts no later than the
  // earliest queued message may hold one to give before it.
  while (m_nextBlock < m_blocks.size() &&
         (m_queue.empty() || m_blocks[m_nextBlock]->start <= m_queue.front().message.logTime)) {
    LoadNextBlock();
  }
  if (m_queue.empty()) return std::nullopt;
  std::pop_heap(m_queue.begin(), m_queue.end(), Later{});
  Message message = std::move(m_queue.back().message);
  m_queue.pop_back();
  return message;
}

}  // namespace ostrel::detail::mcap
