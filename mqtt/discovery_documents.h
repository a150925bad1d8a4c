#pragma once

#include <string>
#include <vector>

#include "mqtt/module_topics.h"

namespace tavro {

// Home Assistant MQTT discovery: one retained document per entity, so that each module shows up
// as a device of its own ("Nx-CL40 <name>") with switches for its relays, binary sensors for its
// inputs and circuits, sensors for temperatures, voltage, GSM/GPRS, counters and error, and a
// button that sets its clock. Each entity is available only while both its own bridge (the one
// that publishes the module, by its availability topic) and the module are online.
struct DiscoveryContext {
  std::string topic_prefix;      // e.g. "tavro"
  std::string discovery_prefix;  // e.g. "homeassistant"
  std::string module_name;
  std::string firmware;  // empty until the module has told
  std::string serial;    // names the device and its entities; the module name while empty
  std::string bridge_availability;  // the publishing bridge's own, see BridgeAvailabilityTopic
};

// Full topics ("<discovery_prefix>/<component>/tavro_<id>/<object>/config", <id> from the
// serial number) and JSON payloads; unique and entity ids are "tavro_<id>_<object>".
std::vector<TopicValue> DiscoveryDocuments(const DiscoveryContext& context);

}  // namespace tavro
