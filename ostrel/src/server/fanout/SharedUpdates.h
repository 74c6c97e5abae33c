#pragma once

// The update frame last built for one list of changed entries, kept so that every other
// client whose flush takes the same list is sent the same bytes: read from the store,
// encoded and framed once, then written to each client's socket as it stands. Clients due
// together with the same subscriptions take the same list, in the same order, from each
// collection of the change feed.
//
// When a frame may go to another client: every value in it was read after the latest
// collection that handed anything out, so it is at least as new as every change that
// collection, or an earlier one, made pending for any client. A client's pending entries
// all come from such collections, so the frame carries what the client's own reads would
// have, or newer. A collection that hands out anything starts a new generation
// (NextGeneration), and a frame of an older generation is never given out again: a client
// sent it could miss the change the new collection made pending for it.
//
// Only a frame that announces no entry (its client knew them all) and holds the whole
// update is kept: an announcement is for the clients that have not been told of the entry.
// Frames of different encodings are kept apart. Not thread-safe: the I/O thread uses it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::detail::server {

class SharedUpdates {
 public:
  /// One update: its whole frame, and how many entry values it carries (entries without a
  /// value are left out of it).
  struct Update {
    std::shared_ptr<const std::string> frame;
    std::uint64_t values = 0;
  };

  /// Values may have been handed out since: no frame kept so far is given out again.
  void NextGeneration() noexcept { ++m_generation; }

  /// The update kept for `entries` in `encoding` in this generation, or null.
  const Update* Find(std::string_view encoding,
                     const std::vector<std::uint32_t>& entries) const noexcept;
  /// Keeps `update`, made of `entries` in `encoding`, read in this generation.
  void Keep(std::string_view encoding, const std::vector<std::uint32_t>& entries, Update update);

 private:
  struct Kept {
    std::string encoding;
    std::uint64_t generation = 0;
    std::vector<std::uint32_t> entries;
    Update update;
  };

  std::uint64_t m_generation = 0;
  std::vector<Kept> m_kept;  // one for each encoding
};

}  // namespace ostrel::detail::server
