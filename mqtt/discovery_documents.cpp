/*
 * Builds the discovery messages in two passes: first a list of entities holding what differs
 * between them, then a loop that adds the shared ids, availability and device block and writes
 * each as JSON. Nothing is kept between calls and nothing is sent from here; PublishModule
 * publishes the result. State topics and payload words have to match what ModuleTopicValues
 * produces, because Home Assistant compares the text.
 */
#include "mqtt/discovery_documents.h"

#include <nlohmann/json.hpp>

#include "link/reading_words.h"
#include "mqtt/topic_names.h"

namespace tavro {

namespace {

struct Entity {
  const char* component;
  std::string object;  // unique within the module
  std::string name;
  std::string state;  // topic level below <prefix>/<name>/
  // The final loop starts each document from these keys, then writes the shared ones over any of
  // the same name.
  nlohmann::json extra;
};

}  // namespace

std::vector<TopicValue> DiscoveryDocuments(const DiscoveryContext& context) {
  // The module's serial number names it for Home Assistant: its entities stay the same when it
  // is renamed in the bridge's file or moves to another bridge.
  const std::string id =
      topic_names::DiscoveryId(context.serial.empty() ? context.module_name : context.serial);
  // Topics follow the module's name, not its id, so after a rename the documents must be made
  // again for the same entities to find their new topics.
  const std::string base = context.topic_prefix + "/" + context.module_name + "/";

  nlohmann::json device = {{"identifiers", nlohmann::json::array({"tavro_" + id})},
                           {"name", "Nx-CL40 " + context.module_name},
                           {"model", "Nx-CL40"}};
  if (!context.firmware.empty()) device["sw_version"] = context.firmware;
  if (!context.serial.empty()) device["serial_number"] = context.serial;

  std::vector<Entity> entities;
  for (int r = 1; r <= 2; ++r) {
    std::string n = std::to_string(r);
    // The command topic is written in full here, while the state level gets its base in the final
    // loop. With a state topic present, Home Assistant by default shows the state the module
    // reports rather than the one last asked for.
    entities.push_back({"switch",
                        "relay" + n,
                        "Relay " + n,
                        "relay/" + n,
                        {{"command_topic", base + "relay/" + n + "/set"},
                         {"payload_on", "ON"},
                         {"payload_off", "OFF"}}});
  }
  for (int i = 1; i <= 2; ++i) {
    std::string n = std::to_string(i);
    entities.push_back({"binary_sensor",
                        "input" + n,
                        "Input " + n,
                        "input/" + n,
                        {{"payload_on", "ON"}, {"payload_off", "OFF"}}});
  }
  for (int c = 1; c <= 3; ++c) {
    std::string n = std::to_string(c);
    // "On" means trouble for the problem class, so the word for a broken circuit is payload_on,
    // the reverse of what a healthy contact might suggest.
    entities.push_back(
        {"binary_sensor",
         "circuit" + n,
         "Circuit " + n + " broken",
         "circuit/" + n,
         {{"payload_on", "broken"}, {"payload_off", "intact"}, {"device_class", "problem"}}});
  }
  for (int t = 1; t <= 3; ++t) {
    std::string n = std::to_string(t);
    // "n/a" is not a number, which a sensor with a unit must have. The template passes "23.5"
    // through and turns "n/a" into None, which Home Assistant shows as unknown.
    entities.push_back({"sensor",
                        "temperature" + n,
                        "Temperature " + n,
                        "temperature/" + n,
                        {{"device_class", "temperature"},
                         {"unit_of_measurement", "°C"},
                         {"state_class", "measurement"},
                         {"value_template", "{{ value if value != 'n/a' else None }}"}}});
  }
  entities.push_back({"sensor",
                      "voltage",
                      "Analogue input",
                      "voltage",
                      {{"device_class", "voltage"},
                       {"unit_of_measurement", "V"},
                       {"state_class", "measurement"}}});
  entities.push_back({"sensor", "gsm", "GSM", "gsm/state", {}});
  entities.push_back({"sensor", "gprs", "GPRS", "gprs/state", {}});
  entities.push_back(
      {"sensor", "error", "Error code", "error", {{"entity_category", "diagnostic"}}});
  // ModuleTopicValues walks the same table, so a counter added there gets its topic and its entity
  // together. The class "total" allows a value to go down as well as up.
  for (const CounterName& counter : kCounterNames) {
    entities.push_back({"sensor",
                        counter.key,
                        counter.label,
                        std::string("counter/") + counter.key,
                        {{"state_class", "total"}}});
  }
  entities.push_back(
      {"sensor", "clock", "Module clock", "clock", {{"entity_category", "diagnostic"}}});
  // A button has no state to show: the empty level makes the final loop leave out state_topic.
  entities.push_back({"button",
                      "set_clock",
                      "Set clock",
                      "",
                      {{"command_topic", base + "clock/set"},
                       {"payload_press", "now"},
                       {"entity_category", "config"}}});

  // The module's own topic carries "online" and "offline", Home Assistant's default words, so no
  // payload keys are needed.
  const nlohmann::json availability = {
      {{"topic", context.bridge_availability}},
      {{"topic", base + "availability"}},
  };

  std::vector<TopicValue> documents;
  for (const Entity& entity : entities) {
    // Entities with an empty extra start as a null JSON value; the first assignment by key below
    // turns it into an object.
    nlohmann::json document = entity.extra;
    document["name"] = entity.name;
    document["unique_id"] = "tavro_" + id + "_" + entity.object;
    document["object_id"] = "tavro_" + id + "_" + entity.object;
    if (!entity.state.empty()) document["state_topic"] = base + entity.state;
    document["availability"] = availability;
    document["availability_mode"] = "all";
    document["device"] = device;
    // For id 1234 the first relay's topic ends in "switch/tavro_1234/relay1/config". The replace
    // handler puts a substitute character for invalid UTF-8, for example in a configured name,
    // where the default handler would throw. ASCII escaping is off, so "°C" stays as it is.
    documents.push_back({context.discovery_prefix + "/" + entity.component + "/tavro_" + id + "/" +
                             entity.object + "/config",
                         document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
  }
  return documents;
}

}  // namespace tavro
