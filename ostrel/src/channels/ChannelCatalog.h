#pragma once

// The tree as JSON channels: one channel per topic (Topics.h), with the entries of its
// tables as nested fields and a JSON Schema that gives each field's type. The live Foxglove
// endpoint and the recorders map the tree through it, so that a recording has the topics,
// schema names and payloads that a live connection shows.
//
// Channel ids start at 1, are the same for every client during the run and are never
// reused: when a new entry joins a topic, or an entry's type changes (the process's own
// value replacing a type a client gave), the topic's channel is replaced by one with a new
// id, the next schema generation and a new schema name. Entries are never removed, so a
// channel is only ever replaced, never dropped.
//
// A pure data structure: it knows entries by its user's dense index and never calls the
// store. One instance serves every Foxglove session of a server, on the I/O thread; a
// recorder keeps one on its writer thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ostrel/Value.h"

namespace ostrel::detail::channels {

/// An entry as the catalog needs it.
struct CatalogEntry {
  std::uint32_t index = 0;
  std::string path;
  OSTREL_Type type = OSTREL_UNASSIGNED;
  bool writable = false;
};

struct FieldTable;

/// One name inside a channel: an entry, a table, or (made by clients) both.
struct FieldSlot {
  bool isEntry = false;
  CatalogEntry entry;
  std::unique_ptr<FieldTable> table;
};

struct FieldTable {
  std::map<std::string, FieldSlot> names;  // sorted, so that schemas and payloads are too
};

struct Channel {
  std::uint32_t id = 0;
  std::string topic;
  unsigned generation = 1;
  std::string schemaName;
  /// The JSON Schema text: an object whose properties are the channel's fields.
  std::string schema;
  FieldTable fields;
};

/// Reads an entry's current value by index; null when it has none.
using ValueLookup = std::function<std::shared_ptr<Value>(std::uint32_t index)>;

class ChannelCatalog {
 public:
  /// Whether the entry at `index` is in a channel already.
  bool Knows(std::uint32_t index) const noexcept { return m_channelOf.contains(index); }

  /// The type the catalog holds for the entry at `index`; unassigned when unknown.
  OSTREL_Type TypeOf(std::uint32_t index) const noexcept;

  /// Adds the entries not yet known and those whose type changed, all at once: each topic
  /// they touch gets one new channel (and one new id), however many of its entries arrive
  /// together. Entries with no type are skipped.
  void Add(std::span<const CatalogEntry> entries);

  /// The current channel with id `id`, or null (unknown, or replaced since).
  const Channel* Find(std::uint32_t id) const;
  /// The id of the current channel that holds the entry at `index`, 0 when none does.
  std::uint32_t ChannelIdOf(std::uint32_t index) const;
  /// The current channels, sorted by topic.
  std::vector<const Channel*> Channels() const;
  /// Counts every change of the set of channels: a session that saw another number
  /// has advertisements to catch up on.
  std::uint64_t Version() const noexcept { return m_version; }

 private:
  std::uint32_t m_nextId = 1;
  std::uint64_t m_version = 0;
  std::map<std::string, std::unique_ptr<Channel>> m_byTopic;
  std::map<std::uint32_t, const Channel*> m_byId;
  std::map<std::uint32_t, std::string> m_channelOf;  // entry index -> topic
  std::map<std::uint32_t, OSTREL_Type> m_typeOf;     // entry index -> type in the schema
};

/// The JSON payload of a channel: every entry with a value, nested as in the schema.
/// Non-finite doubles are the strings "NaN", "Infinity" and "-Infinity".
std::string EncodeChannelPayload(const Channel& channel, const ValueLookup& lookup);

}  // namespace ostrel::detail::channels
