#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "mqtt/module_topics.h"

namespace tavro {

// The last payload published on each topic, so that only changes go out. Forget() after the
// broker connection was lost: everything is then published again.
class PublishCache {
 public:
  // The values of `offered` whose payload differs from the last one published on their topic;
  // they count as published from now on.
  std::vector<TopicValue> Changes(const std::vector<TopicValue>& offered);
  // Whether `payload` differs from the last one published on `topic`; marks nothing, so that a
  // publish that fails is tried again with the next change or republish.
  bool Differs(const std::string& topic, const std::string& payload) const;
  // The broker took `payload` on `topic`.
  void Sent(const std::string& topic, const std::string& payload);

  void Forget() { last_.clear(); }
  size_t Size() const { return last_.size(); }

 private:
  std::unordered_map<std::string, std::string> last_;
};

}  // namespace tavro
