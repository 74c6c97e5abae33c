/*
 * Cuts an entry path into names, gives the first ones to the topic and leaves the rest as fields,
 * and turns a topic into a schema name. Both results depend on the arguments alone; no state is
 * kept.
 */
#include "channels/Topics.h"

#include <algorithm>

namespace ostrel::detail::channels {
namespace {

std::vector<std::string> SplitNames(std::string_view path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // Empty names are dropped, so "/a//b" gives "a" and "b".
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) names.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// "PWM0" under "PWM": the table name followed by one or more decimal digits.
bool IsNumberedTable(std::string_view table, std::string_view parent) {
  // Equal names must fail here, since all_of accepts an empty run of digits.
  if (table.size() <= parent.size() || !table.starts_with(parent)) return false;
  const std::string_view digits = table.substr(parent.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

TopicPlace PlaceOf(std::string_view path) {
  std::vector<std::string> names = SplitNames(path);
  std::size_t depth = 0;  // names that make up the topic
  // Four names are required so that one is left as a field: sim/PWM/PWM0/speed has depth 3, but
  // sim/PWM/PWM0 has depth 2 and the field PWM0.
  if (names.size() >= 4 && IsNumberedTable(names[2], names[1])) {
    depth = 3;
  } else if (names.size() >= 3) {
    depth = 2;
  } else if (names.size() == 2) {
    depth = 1;
  }
  TopicPlace place;
  for (std::size_t i = 0; i < depth; ++i) place.topic += "/" + names[i];
  if (place.topic.empty()) place.topic = "/";
  place.fields.assign(std::make_move_iterator(names.begin() + static_cast<std::ptrdiff_t>(depth)),
                      std::make_move_iterator(names.end()));
  return place;
}

std::string SchemaNameOf(std::string_view topic, unsigned generation) {
  std::string name{topic.substr(topic.starts_with('/') ? 1 : 0)};
  if (name.empty()) name = "root";
  std::replace(name.begin(), name.end(), '/', '.');
  if (generation > 1) name += "@" + std::to_string(generation);
  return name;
}

}  // namespace ostrel::detail::channels
