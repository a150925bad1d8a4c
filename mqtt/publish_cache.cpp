#include "mqtt/publish_cache.h"

namespace tavro {

bool PublishCache::Changed(const std::string& topic, const std::string& payload) {
  auto [entry, added] = last_.try_emplace(topic, payload);
  if (added) return true;
  if (entry->second == payload) return false;
  entry->second = payload;
  return true;
}

std::vector<TopicValue> PublishCache::Changes(const std::vector<TopicValue>& offered) {
  std::vector<TopicValue> changes;
  for (const TopicValue& value : offered) {
    if (Changed(value.topic, value.payload)) changes.push_back(value);
  }
  return changes;
}

}  // namespace tavro
