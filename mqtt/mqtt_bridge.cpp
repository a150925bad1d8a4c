#include "mqtt/mqtt_bridge.h"

#include <algorithm>
#include <map>
#include <optional>

#include "config/snapshot_keeper.h"
#include "config/snapshot_store.h"
#include "link/module_commands.h"
#include "link/module_replies.h"
#include "mqtt/backoff.h"
#include "mqtt/bridged_module.h"
#include "mqtt/command_queue.h"
#include "mqtt/discovery_documents.h"
#include "mqtt/module_topics.h"
#include "mqtt/publish_cache.h"
#include "mqtt/topic_names.h"

namespace tavro {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kFirstRetry{1000};
constexpr milliseconds kLongestRetry{60000};
constexpr int kRefusedPerWindow = 10;
// How long after a raw line what the module sends (besides its status lines) counts as the
// answer, and at most how many lines of it go to raw/answer.
constexpr auto kRawAnswerWindow = std::chrono::seconds(3);
constexpr size_t kLongestRawAnswer = 32;
constexpr auto kRefusedWindow = std::chrono::seconds(10);
// The publisher's turns are at least this far apart; a report waits at most this long for its
// turn (the refresh tick it no longer waits for is 450 ms).
constexpr milliseconds kLeastTurnGap{10};
// The first connects of a fleet spread over this much per module, two seconds at most.
constexpr milliseconds kStartSpreadPerModule{2};
constexpr milliseconds kLongestStartSpread{2000};

// Where within the spread module `index` makes its first connect: scattered evenly (a
// multiplicative hash of the index), the same in every run.
milliseconds StartOffset(size_t index, milliseconds spread) {
  if (spread.count() <= 0) return milliseconds(0);
  const uint32_t scattered = static_cast<uint32_t>(index) * 2654435761u;
  return milliseconds(static_cast<int64_t>(scattered % static_cast<uint32_t>(spread.count())));
}

// The replies that carry what the bridge publishes; anything else (event table, settings,
// junk) never costs a copy of the record.
bool IsReport(std::string_view line) {
  return StatusReplyOf(line).has_value() || line.starts_with(module_reply::kVersion);
}

}  // namespace

struct MqttBridge::Module {
  Module(ModuleEntry module_entry, size_t module_index, const std::string& prefix)
      : entry(std::move(module_entry)),
        index(module_index),
        base(prefix + "/" + entry.name + "/"),
        backoff(kFirstRetry, kLongestRetry, static_cast<uint32_t>(module_index)) {}

  const ModuleEntry entry;
  const size_t index;
  const std::string base;  // "<prefix>/<name>/"
  std::unique_ptr<ModuleFeed> feed;
  std::unique_ptr<BridgedModule> session;
  // Modules that take raw lines: their settings as read are kept before a line changes them.
  std::unique_ptr<SnapshotKeeper> keeper;
  CommandQueue commands;  // guarded by the bridge's commands_lock_

  std::mutex lock;  // guards the seven below; never held while calling out
  DeviceState latest{};
  bool has_latest = false;
  // A status line has come on this connection: a module that takes the connection and says
  // nothing is not online. Lost with the connection.
  bool reported = false;
  bool queued = false;               // on the publisher's list
  std::optional<PhaseChange> event;  // the last change of phase not yet handled
  Clock::time_point answer_until{};  // a raw line's answer is expected until then
  std::vector<std::string> answer;   // its lines, for raw/answer

  // The publisher's own.
  bool connected = false;
  PublishCache cache;
  std::string discovery_key;  // firmware and serial the documents were made with
  Backoff backoff;
  std::optional<Clock::time_point> retry_at;
};

// What one module's session and link tell the bridge, turned into marks on its slot.
class MqttBridge::ModuleFeed : public ModuleNews, public BridgedModule::Events {
 public:
  ModuleFeed(MqttBridge& bridge, Module& module) : bridge_(bridge), module_(module) {}

  // Receive thread, with the link's lock held: copy and go.
  void OnLineReceived(std::string_view line, const DeviceState& state) override {
    std::string_view text = line.substr(0, line.find_first_of("\r\n"));
    const bool status = StatusReplyOf(text).has_value();
    if (!IsReport(text) && (status || !module_.entry.raw_commands)) return;
    bool wake = false;
    {
      std::lock_guard<std::mutex> guard(module_.lock);
      if (IsReport(text)) {
        module_.latest = state;
        module_.has_latest = true;
      }
      if (status) module_.reported = true;
      // Lines arrive masked (PIN and password starred), as the traffic console shows them.
      if (!status && Clock::now() < module_.answer_until &&
          module_.answer.size() < kLongestRawAnswer) {
        module_.answer.emplace_back(text);
      }
      wake = !std::exchange(module_.queued, true);
    }
    if (wake) bridge_.Queue(module_.index);
  }

  void OnPhase(const PhaseChange& change) override {
    bool wake = false;
    {
      std::lock_guard<std::mutex> guard(module_.lock);
      module_.event = change;
      // Not at a connect: the connection's first lines may be in before its news is.
      if (change.phase != SessionPhase::kUp) module_.reported = false;
      wake = !std::exchange(module_.queued, true);
    }
    if (wake) bridge_.Queue(module_.index);
  }

 private:
  MqttBridge& bridge_;
  Module& module_;
};

MqttBridge::MqttBridge(BridgeConfig config, BrokerCredentials credentials, Log log,
                       BridgedModuleMaker make_module)
    : config_(std::move(config)),
      bridge_availability_(
          topic_names::BridgeAvailabilityTopic(config_.topic_prefix, config_.client_id)),
      log_(std::move(log)),
      make_module_(std::move(make_module)),
      filter_(config_.topic_prefix, {}) {
  if (!make_module_) {
    own_sessions_ = true;
    make_module_ = [this](const ModuleEntry& entry, size_t, BridgedModule::Events& events) {
      return MakeLoopModule(loop_, entry, events);
    };
  }
  std::vector<CommandFilter::Module> allowed;
  for (const ModuleEntry& entry : config_.modules) {
    allowed.push_back({entry.name, entry.raw_commands});
    modules_.push_back(std::make_unique<Module>(entry, modules_.size(), config_.topic_prefix));
  }
  filter_ = CommandFilter(config_.topic_prefix, std::move(allowed));

  BrokerClient::Settings settings;
  settings.host = config_.broker_host;
  settings.port = config_.broker_port;
  settings.client_id = config_.client_id;
  settings.keepalive_seconds = config_.keepalive_seconds;
  settings.username = std::move(credentials.username);
  settings.password = std::move(credentials.password);
  settings.ca_file = config_.ca_file;
  settings.availability_topic = bridge_availability_;
  settings.subscriptions = filter_.Subscriptions();
  broker_ = std::make_unique<BrokerClient>(std::move(settings), *this);
}

MqttBridge::~MqttBridge() {
  Stop();
}

bool MqttBridge::Start(std::string* error) {
  // Every session exists before the broker client starts its network thread: from its first
  // subscription on, a command may arrive for any module.
  // The loop runs the bridge's own sessions; sessions handed in run on their owner's thread.
  if (own_sessions_) loop_.Start();
  for (auto& module : modules_) {
    module->feed = std::make_unique<ModuleFeed>(*this, *module);
    module->session = make_module_(module->entry, module->index, *module->feed);
    // Only a module that takes raw lines can have its settings changed from here, so only such a
    // module keeps them before a change (its own modules record them for that alone).
    if (module->entry.raw_commands && module->session->recorder()) {
      module->keeper =
          std::make_unique<SnapshotKeeper>(module->session->recorder(), SnapshotStore::ForUser());
    }
    module->session->AddLineObserver(module->feed.get());
  }
  if (!broker_->Start(error)) return false;
  // The first connects are spread over a moment that grows with the fleet, so that a thousand
  // modules behind one router are not all asked at once (the poller lets a few through at a
  // time besides); the publisher makes them as it makes every retry.
  const Clock::time_point start = Clock::now();
  const milliseconds spread = std::min<milliseconds>(
      kStartSpreadPerModule * static_cast<int64_t>(modules_.size()), kLongestStartSpread);
  for (auto& module : modules_) module->retry_at = start + StartOffset(module->index, spread);
  publisher_ = std::thread([this] { Publisher(); });
  command_sender_ = std::thread([this] { CommandSender(); });
  log_("bridging " + std::to_string(modules_.size()) + " module(s) under " + config_.topic_prefix +
       "/");
  return true;
}

void MqttBridge::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stop_) return;
    stop_ = true;
  }
  wake_.notify_all();
  if (publisher_.joinable()) publisher_.join();
  {
    std::lock_guard<std::mutex> guard(commands_lock_);
    stop_commands_ = true;
  }
  commands_waiting_.notify_all();
  if (command_sender_.joinable()) command_sender_.join();
  for (auto& module : modules_) broker_->Publish(module->base + "availability", "offline");
  broker_->Stop();
  for (auto& module : modules_) {
    // A session handed in outlives the bridge: what the bridge added to it, it takes off.
    if (module->session) module->session->RemoveLineObserver(module->feed.get());
    module->session.reset();
  }
  loop_.Stop();
}

void MqttBridge::Queue(size_t index) {
  bool idle;
  {
    std::lock_guard<std::mutex> guard(lock_);
    queue_.push_back(index);
    idle = publisher_idle_;
  }
  // A publisher between turns takes the queue at its next one anyway; waking it costs a switch.
  if (idle) wake_.notify_one();
}

void MqttBridge::OnBrokerConnected() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    republish_ = true;
  }
  wake_.notify_one();
}

void MqttBridge::OnBrokerLost() {}

void MqttBridge::OnBrokerMessage(std::string_view topic, std::string_view payload, bool retained) {
  std::time_t seconds = std::time(nullptr);
  std::tm now{};
  localtime_r(&seconds, &now);
  CommandFilter::Decision decision = filter_.Decide(topic, payload, retained, now);
  if (!decision.accepted) {
    if (!decision.quiet) LogRefused(decision.reason);
    return;
  }
  Module& module = *modules_[decision.module];
  CommandQueue::Added added;
  {
    std::lock_guard<std::mutex> guard(commands_lock_);
    added = module.commands.Add(std::move(decision.line));
    command_modules_.insert(decision.module);
  }
  if (added == CommandQueue::Added::kQueueFull) {
    LogRefused("module " + module.entry.name + " has " +
               std::to_string(CommandQueue::kLongestRawQueue) +
               " raw commands waiting already; command dropped");
    return;
  }
  commands_waiting_.notify_one();
}

// The module's last word is the newest state of each relay and clock: a flood ends up as one
// line per relay per interval, whatever arrives meanwhile.
void MqttBridge::CommandSender() {
  std::unique_lock<std::mutex> guard(commands_lock_);
  while (!stop_commands_) {
    Clock::time_point now = Clock::now();
    std::vector<std::pair<Module*, std::string>> due;
    std::optional<Clock::time_point> next;
    for (auto index = command_modules_.begin(); index != command_modules_.end();) {
      Module& module = *modules_[*index];
      if (std::optional<std::string> line = module.commands.TakeDue(now)) {
        due.emplace_back(&module, std::move(*line));
      }
      std::optional<Clock::time_point> when = module.commands.NextDue();
      if (!when) {
        index = command_modules_.erase(index);
        continue;
      }
      if (!next || *when < *next) next = *when;
      ++index;
    }
    if (!due.empty()) {
      guard.unlock();
      for (auto& [module, line] : due) SendCommand(*module, line);
      guard.lock();
      continue;  // what came in meanwhile, and the next lines of the same modules
    }
    auto waiting = [&] { return stop_commands_ || !command_modules_.empty(); };
    if (next) {
      commands_waiting_.wait_until(guard, *next);
    } else {
      commands_waiting_.wait(guard, waiting);
    }
  }
}

void MqttBridge::SendCommand(Module& module, const std::string& line) {
  std::string what =
      line.starts_with(module_command::kRelay) || line.starts_with(module_command::kClock)
          ? line.substr(0, line.size() - 2)
          : "a raw command of " + std::to_string(line.size() - 2) + " characters";
  const bool raw =
      !line.starts_with(module_command::kRelay) && !line.starts_with(module_command::kClock);
  if (raw) {
    // Before the line leaves: on a near network the answer can be in before the send returns.
    std::lock_guard<std::mutex> guard(module.lock);
    module.answer_until = Clock::now() + kRawAnswerWindow;
  }
  if (raw && module.keeper && SnapshotKeeper::ChangesSettings(line) && module.session->IsUp()) {
    // As before any settings batch: what the module holds now is kept, to be restored with
    // `tavroctl restore`. Never its PIN or password (those stay only where the user keeps them).
    module.keeper->BeforeSettingsChange(SettingsChange{});
    const SnapshotKeeper::Outcome kept = module.keeper->last();
    log_("module " + module.entry.name + ": " +
         (kept.kept ? "settings kept as snapshot " + kept.name + " before a raw settings line"
                    : kept.problem));
  }
  if (module.session->SendLine(line)) {
    log_("module " + module.entry.name + ": sent " + what);
  } else {
    log_("module " + module.entry.name + " is not connected; dropped " + what);
  }
}

void MqttBridge::LogRefused(const std::string& reason) {
  std::lock_guard<std::mutex> guard(refused_lock_);
  Clock::time_point now = Clock::now();
  if (now - refused_window_ > kRefusedWindow) {
    if (refused_in_window_ > kRefusedPerWindow) {
      log_(std::to_string(refused_in_window_ - kRefusedPerWindow) +
           " more refused command(s) not shown");
    }
    refused_window_ = now;
    refused_in_window_ = 0;
  }
  if (++refused_in_window_ <= kRefusedPerWindow) log_("refused: " + reason);
}

void MqttBridge::Publisher() {
  std::unique_lock<std::mutex> guard(lock_);
  std::multimap<Clock::time_point, size_t> retries;
  for (auto& module : modules_) {
    if (module->retry_at) retries.emplace(*module->retry_at, module->index);
  }
  Clock::time_point last_turn{};
  while (!stop_) {
    // A fleet's reports come in all the time: taking them at most once per gap lets one turn
    // publish what many modules said, instead of a wake-up for every line.
    wake_.wait_until(guard, last_turn + kLeastTurnGap, [&] { return stop_; });
    if (stop_) break;
    Clock::time_point wake_by =
        retries.empty() ? Clock::now() + std::chrono::seconds(60) : retries.begin()->first;
    publisher_idle_ = true;
    wake_.wait_until(guard, wake_by, [&] { return stop_ || republish_ || !queue_.empty(); });
    publisher_idle_ = false;
    if (stop_) break;
    last_turn = Clock::now();
    bool everything = std::exchange(republish_, false);
    std::vector<size_t> queued = std::exchange(queue_, {});
    guard.unlock();

    if (everything) {
      for (auto& module : modules_) {
        module->cache.Forget();
        module->discovery_key.clear();
        PublishModule(*module, true);
      }
    }
    for (size_t index : queued) {
      Module& module = *modules_[index];
      std::optional<PhaseChange> event;
      {
        std::lock_guard<std::mutex> module_guard(module.lock);
        event = std::exchange(module.event, std::nullopt);
        module.queued = false;
      }
      if (event && event->phase == SessionPhase::kUp) {
        module.connected = true;
        module.backoff.Reset();
        log_("module " + module.entry.name + ": connected to " + module.entry.address);
      } else if (event) {
        module.connected = false;
        milliseconds wait = module.backoff.Next();
        module.retry_at = Clock::now() + wait;
        retries.emplace(*module.retry_at, index);
        const char* why = PhaseChangeWords(*event);
        log_("module " + module.entry.name + ": " + why + " (" + module.entry.address +
             "); next attempt in " + std::to_string(wait.count() / 1000) + " s");
      }
      PublishModule(module, false);
    }
    Clock::time_point now = Clock::now();
    while (!retries.empty() && retries.begin()->first <= now) {
      Module& module = *modules_[retries.begin()->second];
      retries.erase(retries.begin());
      module.retry_at.reset();
      module.session->Reconnect();
    }
    guard.lock();
  }
}

void MqttBridge::PublishModule(Module& module, bool everything) {
  if (!broker_->Connected()) return;  // all of it goes out again on the next connection
  DeviceState state;
  bool has_state = false;
  bool reported = false;
  std::vector<std::string> answer;
  {
    std::lock_guard<std::mutex> guard(module.lock);
    if (module.has_latest) state = module.latest;
    has_state = module.has_latest;
    reported = module.reported;
    answer = std::exchange(module.answer, {});
  }
  // An answer is news of a moment, not a state: not retained, and every line goes out.
  for (const std::string& line : answer) {
    broker_->Publish(module.base + "raw/answer", line, /*retain=*/false);
  }
  auto publish = [&](const std::string& topic, const std::string& payload) {
    if (module.cache.Differs(topic, payload) && broker_->Publish(topic, payload)) {
      module.cache.Sent(topic, payload);
    }
  };
  publish(module.base + "availability", module.connected && reported ? "online" : "offline");
  std::string firmware, serial;
  if (has_state) {
    for (const TopicValue& value : ModuleTopicValues(state)) {
      if (value.topic == "firmware") firmware = value.payload;
      if (value.topic == "serial") serial = value.payload;
      publish(module.base + value.topic, value.payload);
    }
  }
  // The documents wait for the module's version reply: their ids come from its serial number,
  // and a document sent before it would be replaced at once.
  std::string key = firmware + "\n" + serial;
  if (config_.discovery && !firmware.empty() && (everything || key != module.discovery_key)) {
    module.discovery_key = key;
    for (const TopicValue& document :
         DiscoveryDocuments({config_.topic_prefix, config_.discovery_prefix, module.entry.name,
                             firmware, serial, bridge_availability_})) {
      publish(document.topic, document.payload);
    }
  }
}

}  // namespace tavro
