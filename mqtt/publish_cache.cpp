/*
 * Compares each offered payload with the last one stored for its topic. An unseen topic counts as
 * different, so everything goes out after Forget().
 */
#include "mqtt/publish_cache.h"

namespace tavro {

bool PublishCache::Differs(const std::string& topic, const std::string& payload) const {
  auto entry = last_.find(topic);
  return entry == last_.end() || entry->second != payload;
}

void PublishCache::Sent(const std::string& topic, const std::string& payload) {
  last_[topic] = payload;
}

std::vector<TopicValue> PublishCache::Changes(const std::vector<TopicValue>& offered) {
  std::vector<TopicValue> changes;
  for (const TopicValue& value : offered) {
    if (!Differs(value.topic, value.payload)) continue;
    // Stored at once, so an equal value later in `offered` is dropped.
    Sent(value.topic, value.payload);
    changes.push_back(value);
  }
  return changes;
}

}  // namespace tavro
