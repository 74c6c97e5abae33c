#include "channels/ChannelCatalog.h"

#include <set>

#include "channels/Topics.h"
#include "wire/ValueJson.h"

namespace ostrel::detail::channels {
namespace {

using wire::AppendString;
using wire::AppendValue;

// Puts `entry` at `fields` below `table`; the last field names the entry.
void Insert(FieldTable& table, const std::vector<std::string>& fields, std::size_t at,
            const CatalogEntry& entry) {
  // Needs at least one field. Looking a name up creates its slot or finds the existing one, so an
  // entry "a" and a table "a" share a slot: {"a", "b"} makes a table in "a", then marks "b" inside
  // it.
  FieldSlot& slot = table.names[fields[at]];
  if (at + 1 == fields.size()) {
    slot.isEntry = true;
    slot.entry = entry;
    return;
  }
  if (!slot.table) slot.table = std::make_unique<FieldTable>();
  Insert(*slot.table, fields, at + 1, entry);
}

// Slots own their sub-tables through unique_ptr, so the copy has to go down level by level.
FieldTable CopyTable(const FieldTable& from) {
  FieldTable to;
  for (const auto& [name, slot] : from.names) {
    FieldSlot& copy = to.names[name];
    copy.isEntry = slot.isEntry;
    copy.entry = slot.entry;
    if (slot.table) copy.table = std::make_unique<FieldTable>(CopyTable(*slot.table));
  }
  return to;
}

// A table whose name is also an entry's gets a trailing '/': names never hold '/', so the
// two keys cannot clash.
std::string TableKey(const std::string& name, const FieldSlot& slot) {
  return slot.isEntry ? name + "/" : name;
}

std::string_view SchemaType(OSTREL_Type type) {
  switch (type) {
    case OSTREL_BOOLEAN:
      return "boolean";
    case OSTREL_DOUBLE:
      return "number";
    case OSTREL_STRING:
      return "string";
    case OSTREL_UNASSIGNED:
      break;
  }
  return "null";
}

void AppendSchema(std::string& out, const FieldTable& table) {
  out += R"({"type":"object","properties":{)";
  bool first = true;
  const auto comma = [&] {
    if (!first) out += ',';
    first = false;
  };
  // Entry keys and table keys interleave in one sorted order of the written keys.
  std::map<std::string, std::pair<const FieldSlot*, bool>> keys;  // key -> (slot, is table)
  // A slot that is both entry and table gives two keys, such as "PWM" and "PWM/". The map sorts
  // these final keys, so "PWM-x" lands between them because '-' sorts before '/'.
  for (const auto& [name, slot] : table.names) {
    if (slot.isEntry) keys.emplace(name, std::pair{&slot, false});
    if (slot.table) keys.emplace(TableKey(name, slot), std::pair{&slot, true});
  }
  for (const auto& [key, what] : keys) {
    comma();
    AppendString(out, key);
    out += ':';
    if (what.second) {
      AppendSchema(out, *what.first->table);
      continue;
    }
    const CatalogEntry& e = what.first->entry;
    out += R"({"type":")";
    out += SchemaType(e.type);
    out += '"';
    if (e.writable) {
      out += R"(,"description":)";
      AppendString(out, "writable: setParameters " + e.path);
    }
    out += '}';
  }
  out += "}}";
}

void AppendPayload(std::string& out, const FieldTable& table, const ValueLookup& lookup) {
  std::map<std::string, std::pair<const FieldSlot*, bool>> keys;
  for (const auto& [name, slot] : table.names) {
    if (slot.isEntry) keys.emplace(name, std::pair{&slot, false});
    if (slot.table) keys.emplace(TableKey(name, slot), std::pair{&slot, true});
  }
  out += '{';
  bool first = true;
  for (const auto& [key, what] : keys) {
    std::shared_ptr<Value> value;
    std::string nested;
    if (what.second) {
      // A table none of whose entries has a value yet (a recorder knows entries a moment
      // before their first values) is left out, as an entry without a value is: the payload
      // holds what has a value, however the entries came to be known.
      AppendPayload(nested, *what.first->table, lookup);
      if (nested == "{}") continue;
    } else {
      value = lookup(what.first->entry.index);
      if (!value) continue;
    }
    if (!first) out += ',';
    first = false;
    AppendString(out, key);
    out += ':';
    if (what.second) {
      out += nested;
    } else {
      AppendValue(out, *value);
    }
  }
  out += '}';
}

}  // namespace

void ChannelCatalog::Add(std::span<const CatalogEntry> entries) {
  // The new entries of each topic, so that a topic is rebuilt once per call.
  std::map<std::string, std::vector<std::pair<std::vector<std::string>, const CatalogEntry*>>>
      byTopic;
  std::set<std::uint32_t> seen;
  for (const CatalogEntry& e : entries) {
    if (e.type == OSTREL_UNASSIGNED || e.path.empty() || TypeOf(e.index) == e.type) continue;
    // m_typeOf is not updated until the second loop, so repeats within one call are caught here
    // and the first wins.
    if (!seen.insert(e.index).second) continue;
    TopicPlace place = PlaceOf(e.path);
    byTopic[place.topic].emplace_back(std::move(place.fields), &e);
  }
  for (auto& [topic, added] : byTopic) {
    auto channel = std::make_unique<Channel>();
    channel->topic = topic;
    auto old = m_byTopic.find(topic);
    if (old != m_byTopic.end()) {
      channel->generation = old->second->generation + 1;
      channel->fields = CopyTable(old->second->fields);
      // The old id must go while the old channel still exists; the assignment to m_byTopic below
      // frees it.
      m_byId.erase(old->second->id);
    }
    for (const auto& [fields, entry] : added) {
      Insert(channel->fields, fields, 0, *entry);
      m_channelOf[entry->index] = topic;
      m_typeOf[entry->index] = entry->type;
    }
    channel->id = m_nextId++;
    channel->schemaName = SchemaNameOf(topic, channel->generation);
    AppendSchema(channel->schema, channel->fields);
    // Taken before the move, which empties `channel` but leaves the object at the same address.
    m_byId[channel->id] = channel.get();
    m_byTopic[topic] = std::move(channel);
    // Rises once per rebuilt topic: three entries in two topics add 2.
    ++m_version;
  }
}

OSTREL_Type ChannelCatalog::TypeOf(std::uint32_t index) const noexcept {
  const auto it = m_typeOf.find(index);
  return it == m_typeOf.end() ? OSTREL_UNASSIGNED : it->second;
}

const Channel* ChannelCatalog::Find(std::uint32_t id) const {
  const auto it = m_byId.find(id);
  return it == m_byId.end() ? nullptr : it->second;
}

std::uint32_t ChannelCatalog::ChannelIdOf(std::uint32_t index) const {
  const auto it = m_channelOf.find(index);
  if (it == m_channelOf.end()) return 0;
  // Topics are never erased, so at() finds the one recorded for the entry.
  return m_byTopic.at(it->second)->id;
}

std::vector<const Channel*> ChannelCatalog::Channels() const {
  std::vector<const Channel*> out;
  out.reserve(m_byTopic.size());
  for (const auto& [topic, channel] : m_byTopic) out.push_back(channel.get());
  return out;
}

std::string EncodeChannelPayload(const Channel& channel, const ValueLookup& lookup) {
  std::string out;
  AppendPayload(out, channel.fields, lookup);
  return out;
}

}  // namespace ostrel::detail::channels
