/*
 * Keeps one session per configured module and turns its callbacks into JSON rows for the watching
 * tabs. Start connects the sessions; from then on OnPhase and OnReading update a Member and call
 * Changed, which marks it dirty and arms one shared timer, and SendChanges sends the dirty rows
 * when that fires. A session that is over goes through RetryLater back to Connect. Once ended_ is
 * set, no new retry or send is armed, so both shutdown paths set it first.
 */
#include "web/fleet.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "link/cp1251.h"
#include "link/module_address.h"
#include "link/temperature.h"

namespace tavro::web {

namespace {

using Json = nlohmann::json;


// Both last_seen and the messages' "now" come from here, so a page can take their difference
// whatever its own clock says.
long long WallMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Bytes that are not valid UTF-8 become U+FFFD; the default handler would throw, and one odd name
// would cost the whole message.
std::string Message(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// Held by unique_ptr, so the references that the session callbacks and the retry wait capture stay
// good while members_ grows.
struct Fleet::Member {
  Member(boost::asio::io_context& io, FleetMember entry) : entry(std::move(entry)), retry(io) {}

  FleetMember entry;
  std::unique_ptr<ServedModule> session;
  RetryDelays delays;
  boost::asio::steady_timer retry;
  bool reported_once = false;
  DeviceState last{};       // the latest reading's values (marks cleared)
  long long last_seen = 0;  // wall clock, milliseconds; 0 before the module was ever heard
  bool dirty = true;
};

Fleet::Fleet(boost::asio::io_context& io, std::vector<FleetMember> members,
             const std::filesystem::path& log_folder, std::function<RetryDelays()> make_delays)
    : io_(io), make_delays_(std::move(make_delays)), send_timer_(io) {
  for (FleetMember& entry : members) {
    auto member = std::make_unique<Member>(io, std::move(entry));
    Member& m = *member;
    if (make_delays_) m.delays = make_delays_();
    // Sessions of a fleet are never over: the callback that would drop one is never called.
    m.session = std::make_unique<ServedModule>(
        io, m.entry.address, log_folder, [](ServedModule&) {}, &session_poller_);
    // The index is taken before the push_back below, so it equals the member's place in members_:
    // 0 for the first, as SessionOf counts.
    m.session->KeepForFleet(
        kHome, [this, &m, index = members_.size()] { OnPhase(m, index); },
        [this, &m](const DeviceState& reading) { OnReading(m, reading); });
    members_.push_back(std::move(member));
  }
}

Fleet::~Fleet() {
  // Set before the members go, so a phase reported while a session is torn down neither arms a
  // retry nor reaches phase_watcher_.
  ended_ = true;
  send_timer_.cancel();
  for (auto& member : members_) member->retry.cancel();
  members_.clear();
}

void Fleet::Start() {
  for (auto& member : members_) member->session->Connect();
}

void Fleet::EndAll() {
  ended_ = true;
  for (auto& member : members_) {
    member->retry.cancel();
    member->session->End();
  }
}

std::string ModuleKey(std::string_view address) {
  return ModuleAddressKey(address).value_or(std::string(address));
}

ServedModule* Fleet::SessionAt(std::string_view address) {
  std::string key = ModuleKey(address);
  for (auto& member : members_) {
    // Both sides are reduced to keys, so spelling does not matter; if two entries share a key, the
    // first configured wins.
    if (ModuleKey(member->entry.address) == key) return member->session.get();
  }
  return nullptr;
}

bool Fleet::TakesRawLines(const ServedModule& session) const {
  for (const auto& member : members_) {
    if (member->session.get() == &session) return member->entry.raw_commands;
  }
  return false;
}

ServedModule& Fleet::SessionOf(size_t index) {
  return *members_.at(index)->session;
}

ServedModule* Fleet::SessionNamed(std::string_view name) {
  for (auto& member : members_) {
    if (member->entry.name == name) return member->session.get();
  }
  return nullptr;
}

void Fleet::Watch(TabLink& tab) {
  if (std::find(watchers_.begin(), watchers_.end(), &tab) != watchers_.end()) return;
  watchers_.push_back(&tab);
  Json rows = Json::array();
  // The dirty flags stay as they are, since other tabs may still wait for those changes; this tab
  // may get such a row again.
  for (const auto& member : members_) rows.push_back(Row(*member));
  Json message = Json::object();
  message["fleet"] = {{"rows", std::move(rows)}, {"all", true}, {"now", WallMilliseconds()}};
  message["role"] = tab.viewer ? "viewer" : "operator";
  tab.Send(Message(message));
}

void Fleet::Unwatch(TabLink& tab) {
  std::erase(watchers_, &tab);
}

bool Fleet::SetRelay(std::string_view name, int relay, bool on) {
  if (relay != 1 && relay != 2) return false;
  for (auto& member : members_) {
    if (member->entry.name == name) return member->session->SetRelay(relay, on);
  }
  return false;
}

void Fleet::OnPhase(Member& member, size_t index) {
  if (member.session->phase() == SessionPhase::kUp) {
    if (make_delays_) member.delays = make_delays_();
    member.last_seen = WallMilliseconds();
  }
  if (member.session->Over()) RetryLater(member);
  Changed(member);
  if (phase_watcher_ && !ended_) phase_watcher_(index, *member.session);
}

void Fleet::RetryLater(Member& member) {
  if (ended_ || !member.delays) return;
  // A new expiry cancels a wait still pending, whose handler then ends on the error, so repeated
  // calls do not pile up retries.
  member.retry.expires_after(member.delays());
  member.retry.async_wait([this, &member](const boost::system::error_code& error) {
    if (error || ended_) return;
    // A tab's own reconnect from the main page's cover may have come first.
    if (member.session->Over()) member.session->Connect();
  });
}

void Fleet::OnReading(Member& member, const DeviceState& reading) {
  DeviceState values = reading;
  values.ClearTickMarks();
  const bool seen = reading.alive != 0;
  if (seen) member.last_seen = WallMilliseconds();
  // The row changes when a value does; a sign of life alone moves "last seen" on the page only
  // now and then, which the page's own clock shows well enough.
  const bool same = member.reported_once &&
                    std::memcmp(&values, &member.last, offsetof(DeviceState, event_slot)) == 0 &&
                    values.reported == member.last.reported;
  // Kept even when the row is unchanged, since fields from event_slot on may differ without the
  // comparison seeing it.
  member.last = values;
  member.reported_once = true;
  if (!same) Changed(member);
}

void Fleet::Changed(Member& member) {
  member.dirty = true;
  // A wait already running is not restarted, so steady changes cannot put the message off: changes
  // at 0, 50 and 150 ms leave together at about 200 ms.
  if (send_pending_ || watchers_.empty() || ended_) return;
  send_pending_ = true;
  send_timer_.expires_after(kSendPeriod);
  send_timer_.async_wait([this](const boost::system::error_code& error) {
    send_pending_ = false;
    if (!error) SendChanges();
  });
}

void Fleet::SendChanges() {
  Json rows = Json::array();
  for (auto& member : members_) {
    if (!member->dirty) continue;
    member->dirty = false;
    rows.push_back(Row(*member));
  }
  // The last tab may have left during the wait. The flags are cleared all the same, as a tab that
  // comes later gets every row from Watch.
  if (rows.empty() || watchers_.empty()) return;
  Json message = Json::object();
  message["fleet"] = {{"rows", std::move(rows)}, {"now", WallMilliseconds()}};
  std::string text = Message(message);
  for (TabLink* tab : watchers_) tab->Send(text);
}

Json Fleet::Row(const Member& member) const {
  const DeviceState& s = member.last;
  const SessionPhase phase = member.session->phase();
  Json row = Json::object();
  row["name"] = member.entry.name;
  row["address"] = member.entry.address;
  row["state"] = phase == SessionPhase::kUp           ? "online"
                 : phase == SessionPhase::kConnecting ? "connecting"
                                                      : "offline";
  row["last_seen"] = member.last_seen == 0 ? Json() : Json(member.last_seen);
  // A module can be up before its first reading; until then, and whenever it is not up, the values
  // below are null although last may still hold old ones.
  const bool up = phase == SessionPhase::kUp && member.reported_once;
  auto known = [&](uint8_t group) { return up && (s.reported & group) != 0; };
  row["clock"] = known(DeviceState::kReportedTime) ? Json(Cp1251ToUtf8(s.time_text)) : Json();
  Json temperatures = Json::array();
  // Rounded to a tenth: 21.46 becomes 214.6, then 215, then 21.5. Null means not reported, which
  // is not the same as a missing sensor.
  for (float t : s.temperature) {
    // A missing sensor is "n/a" on the page, not a number.
    temperatures.push_back(!known(DeviceState::kReportedAnalogue) ? Json()
                           : IsNoSensor(t)                        ? Json("n/a")
                                                                  : Json(std::round(t * 10) / 10));
  }
  row["temperatures"] = std::move(temperatures);
  const bool states = known(DeviceState::kReportedStates);
  row["relays"] = states ? Json::array({s.relay[0] != 0, s.relay[1] != 0}) : Json();
  row["inputs"] = states ? Json::array({s.input[0] != 0, s.input[1] != 0}) : Json();
  row["circuits"] = states ? Json::array({s.circuit[0], s.circuit[1], s.circuit[2]}) : Json();
  // The three values below belong to one reported group, so they turn null together.
  const bool gsm = known(DeviceState::kReportedGsm);
  row["gsm"] = gsm ? Json(s.gsm_status) : Json();
  row["gprs"] = gsm ? Json(s.gprs_status) : Json();
  row["error"] = gsm ? Json(s.error_code) : Json();
  return row;
}

}  // namespace tavro::web
