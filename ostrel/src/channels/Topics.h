#pragma once

// Which topic (channel) an entry belongs to, decided by its path alone, so that an
// entry never moves between topics.
//
// For a path n1/.../nk:
//  - k >= 4 and n3 is n2 followed by decimal digits (a channel table such as sim/PWM/PWM0
//    or sim/RoboRIO/RoboRIO0): the topic is /n1/n2/n3;
//  - otherwise k >= 3: the topic is /n1/n2 (single-device tables such as sim/DriverStation,
//    and entries put straight into a device table);
//  - otherwise /n1 for two names, and / for one.
// The names below the topic become nested fields of the channel's JSON object.

#include <string>
#include <string_view>
#include <vector>

namespace ostrel::detail::channels {

struct TopicPlace {
  std::string topic;
  /// The names below the topic, outermost first; the last one names the entry itself.
  std::vector<std::string> fields;
};

/// The topic of a normalised, non-empty entry path and the entry's place in it.
TopicPlace PlaceOf(std::string_view path);

/// The schema name of a topic's channel: the topic without its leading '/', with '/'
/// turned into '.' ("sim.PWM.PWM0"; "root" for "/"), and "@<generation>" from the second
/// schema of the topic on, so that a client never sees one name with two definitions.
std::string SchemaNameOf(std::string_view topic, unsigned generation);

}  // namespace ostrel::detail::channels
