/*
 * Runs the simulated module behind a TCP listener. Listen prepares the model and opens the port,
 * and must succeed before Run, which accepts clients one after another and hands each to Serve.
 * Serve's loop sends what is due, then sleeps until the next deadline or input. Status rounds and
 * command replies both go through Queue into pending_, and the loop writes that out whole or in
 * chunks; flood junk bypasses the queue and is sent only while it is empty.
 */
#include "nxsim/sim_server.h"

#include <algorithm>
#include <cstdio>

#include "nxsim/line_assembler.h"

namespace tavro {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Long enough for a reader to wake up between two pieces, short enough to keep up.
constexpr milliseconds kChunkPause{5};
// A client that reads too slowly for the chunked output skips status rounds instead of
// making the queue grow without end.
constexpr std::size_t kMaxBacklog = 4096;
// The server has one thread, so a write to a client that has stopped reading also holds up
// commands and the stop request. This is the limit given to the socket for such a write.
constexpr milliseconds kSendTimeout{5000};
// A flood goes out in pieces of whole lines this big, so a real reply due in between waits
// for one piece at most and is never cut into a junk line.
constexpr std::size_t kFloodPiece = 16384;

// The salt gives the model and the junk generator different seeds even if both read the same clock
// tick.
std::uint32_t SeedFromClock(unsigned salt) {
  return static_cast<std::uint32_t>(Clock::now().time_since_epoch().count()) ^ salt;
}

// The host's UTC time serves as the module's local time until a clock command changes it.
// Fractions are cut off, so 12:00:00.750 starts as 12:00:00.
ModuleModel::ModuleTime StartTime() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

// Terminal-safe form of a line: control and 8-bit bytes as \xNN, so that whatever a client
// sends cannot drive the terminal that shows the verbose output.
std::string Printable(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    // The backslash is escaped too, so a \x1B in the output always means the byte and never four
    // typed characters. The loop variable must be unsigned: as a negative char, a byte such as
    // 0x9B would be widened and printed as FFFFFF9B.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  return text;
}

// The SIM PIN and the password are secrets even when they pass through a test tool.
std::string MaskSecrets(std::string_view line) {
  static constexpr std::string_view kSecretPrefixes[] = {"$NX,PIN,SET,", "$NX,PAS,SET,", "#PIN,",
                                                         "#PAS,"};
  for (std::string_view prefix : kSecretPrefixes) {
    if (line.starts_with(prefix)) {
      // One star per hidden byte, so the length still shows: "$NX,PIN,SET,1234" becomes
      // "$NX,PIN,SET,****".
      return std::string(prefix) + std::string(line.size() - prefix.size(), '*');
    }
  }
  return std::string(line);
}

// Send may take only part of the data, so this goes on from where it stopped until nothing is
// left. False means the connection is no longer usable, and part of the data may already have gone
// out.
bool SendAll(platform::Socket& connection, const char* data, std::size_t size) {
  while (size > 0) {
    const long sent = connection.Send(data, size);
    if (sent < 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

int MillisecondsUntil(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  // Rounding up matters: a wait of 0.4 ms rounded down to 0 would make the loop spin until the
  // deadline. The one-minute cap only causes early wake-ups, which are harmless because the loop
  // tests every deadline again.
  auto wait = std::chrono::ceil<milliseconds>(when - now).count();
  return static_cast<int>(std::min<long long>(wait, 60000));
}

}  // namespace

// One call per line: the modules of a --count run print from threads of their own.
void SimServer::Say(const std::string& text) const {
  std::fputs(("nxsim: " + options_.line_prefix + text + "\n").c_str(), stdout);
  // Output to a pipe or file is normally held back in a buffer, so without the flush a script
  // waiting for "listening on" would not see it in time.
  std::fflush(stdout);
}

// The options are copied into the server, so the caller's object need not outlive this call.
// clock_checked_ starts together with the model's clock, and the first UpdateClock measures from
// here.
SimServer::SimServer(const SimOptions& options, platform::NativeSocket stop)
    : options_(options),
      stop_(stop),
      model_(StartTime(), SeedFromClock(0x4e58u)),
      junk_(SeedFromClock(0x4a4bu)),
      clock_checked_(Clock::now()) {}

SimServer::~SimServer() = default;

bool SimServer::Listen() {
  if (!options_.serial_number.empty()) model_.SetSerialNumber(options_.serial_number);
  // Set-up runs before the socket is opened, so a refused command ends the start without the port
  // ever having been open. Replies other than #ERR are dropped, as there is no client yet.
  for (const std::string& command : options_.setup_commands) {
    for (const std::string& reply : model_.HandleCommand(command).replies) {
      if (reply.starts_with("#ERR")) {
        std::fprintf(stderr, "nxsim: --setup '%s' refused: %s\n", command.c_str(), reply.c_str());
        return false;
      }
    }
  }
  listener_ = platform::Socket::OpenStream();
  if (!listener_.valid()) {
    std::fprintf(stderr, "nxsim: cannot create a socket: %s\n",
                 platform::Socket::LastError().c_str());
    return false;
  }
  std::optional<platform::Endpoint> where =
      platform::Endpoint::FromDotted(options_.listen_address, options_.port);
  if (!where || !listener_.Listen(*where, 4)) {
    std::fprintf(stderr, "nxsim: cannot listen on %s:%u: %s\n", options_.listen_address.c_str(),
                 options_.port, platform::Socket::LastError().c_str());
    return false;
  }
  Say("listening on " + options_.listen_address + ":" + std::to_string(options_.port));
  return true;
}

void SimServer::Run() {
  while (true) {
    const platform::NativeSocket watched[2] = {listener_.native(), stop_};
    bool ready[2] = {};
    if (platform::Socket::WaitForInput(watched, ready, 2, -1) < 0) {
      std::fprintf(stderr, "nxsim: waiting failed: %s\n", platform::Socket::LastError().c_str());
      return;
    }
    // The stop request is looked at first, so a client arriving at the same moment is not served.
    if (ready[1]) return;
    if (!ready[0]) continue;

    platform::Endpoint peer;
    platform::Socket connection = listener_.Accept(&peer);
    if (!connection.valid()) continue;  // the client gave up before we took it; wait for the next
    connection.SetNoDelay();
    connection.SetSendTimeout(kSendTimeout);
    Say("connection from " + peer.ToString());

    ConnectionEnd end = Serve(connection);
    connection = platform::Socket();
    // Unsent bytes belong to the connection that just ended. Left in place, they would be the
    // first thing the next client receives, possibly starting in the middle of a line.
    pending_.clear();
    switch (end) {
      case ConnectionEnd::kClientClosed:
        Say("connection closed by the client");
        break;
      case ConnectionEnd::kModuleClosed:
        Say("connection closed by the module (reset or defaults)");
        break;
      case ConnectionEnd::kDropped:
        Say("connection dropped (--drop-after)");
        break;
      case ConnectionEnd::kFailed:
        Say("connection failed");
        break;
      case ConnectionEnd::kStop:
        Say("connection closed, stopping");
        return;
    }
  }
}

// Called before each status round and each handled command. Time spent waiting for a client is not
// lost: the first round of the next connection adds it in one step.
void SimServer::UpdateClock() {
  auto elapsed = std::chrono::floor<milliseconds>(Clock::now() - clock_checked_);
  // Whole milliseconds only, carrying the rest, so the module clock does not lose time.
  clock_checked_ += elapsed;
  model_.AdvanceClock(elapsed);
}

bool SimServer::Ignored(std::string_view line) const {
  return std::any_of(options_.ignored_prefixes.begin(), options_.ignored_prefixes.end(),
                     [line](const std::string& prefix) { return line.starts_with(prefix); });
}

void SimServer::Print(std::string_view direction, std::string_view line) const {
  if (!options_.verbose) return;
  // Masking works on the raw bytes before escaping, so a control byte in a secret gives one star
  // and not four.
  std::string text =
      options_.line_prefix + std::string(direction) + Printable(MaskSecrets(line)) + "\n";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

void SimServer::Queue(const std::vector<std::string>& lines) {
  // The model has already handled the command by now, so --silent still changes settings; the
  // replies are neither sent nor printed.
  if (options_.silent) return;
  for (const std::string& line : lines) {
    if (options_.garbage) {
      if (std::optional<std::string> junk = junk_.Next()) {
        // The printed copy leaves off the junk's last two bytes, because Print ends the line
        // itself; the client gets all of it.
        Print(">> ", std::string_view(*junk).substr(0, junk->size() - 2));
        pending_ += *junk;
      }
    }
    Print(">> ", line);
    pending_ += line;
    pending_ += "\r\n";
  }
}

SimServer::ConnectionEnd SimServer::Serve(platform::Socket& connection) {
  const Clock::time_point start = Clock::now();
  const bool drops = options_.drop_after_seconds > 0;
  const Clock::time_point drop_at =
      start + std::chrono::duration_cast<Clock::duration>(
                  std::chrono::duration<double>(options_.drop_after_seconds));
  const milliseconds interval(options_.interval_ms);
  // Starting at the accept time makes the first status round go out at once rather than one
  // interval later.
  Clock::time_point next_status = start;
  Clock::time_point next_write = start;
  LineAssembler assembler;
  std::size_t flood_left = options_.flood_bytes;
  std::size_t flood_sent = 0;
  const Clock::time_point flood_at =
      start + std::chrono::duration_cast<Clock::duration>(
                  std::chrono::duration<double>(options_.flood_after_seconds));

  while (true) {
    Clock::time_point now = Clock::now();
    if (drops && now >= drop_at) return ConnectionEnd::kDropped;

    if (now >= next_status) {
      UpdateClock();
      // A skipped round still moves the module's clock on, so the time is right in the next round
      // that is sent.
      if (pending_.size() < kMaxBacklog) Queue(model_.StatusReplies());
      // Adding to the planned time, not to now, keeps small delays from piling up. After a long
      // delay the plan restarts: with a 1000 ms interval, a round due at 1000 but reached at 2500
      // moves to 2000, which is past, and so to 3500.
      next_status += interval;
      if (next_status <= now) next_status = now + interval;  // fell behind: do not catch up
    }
    if (!pending_.empty() && now >= next_write) {
      std::size_t size =
          options_.chunk > 0 ? std::min(options_.chunk, pending_.size()) : pending_.size();
      if (!SendAll(connection, pending_.data(), size)) return ConnectionEnd::kFailed;
      pending_.erase(0, size);
      if (options_.chunk > 0) next_write = now + kChunkPause;
    } else if (pending_.empty() && flood_left > 0 && now >= flood_at) {
      if (flood_sent == 0) Say("flood starts");
      std::string junk = junk_.Lines(std::min(flood_left, kFloodPiece));
      if (!SendAll(connection, junk.data(), junk.size())) return ConnectionEnd::kFailed;
      flood_sent += junk.size();
      // A piece consists of whole lines and may be longer than what is left; the min stops the
      // unsigned count at 0 instead of letting it wrap.
      flood_left -= std::min(flood_left, junk.size());
      if (flood_left == 0) Say("flood of " + std::to_string(flood_sent) + " bytes sent");
    }

    Clock::time_point wake = next_status;
    if (drops) wake = std::min(wake, drop_at);
    if (!pending_.empty()) wake = std::min(wake, next_write);
    // Once the flood is under way this makes the wait zero, so input and the stop request are
    // still checked between pieces.
    if (flood_left > 0) wake = std::min(wake, std::max(now, flood_at));
    const platform::NativeSocket watched[2] = {connection.native(), stop_};
    bool ready[2] = {};
    if (platform::Socket::WaitForInput(watched, ready, 2, MillisecondsUntil(wake, now)) < 0) {
      return ConnectionEnd::kFailed;
    }
    if (ready[1]) return ConnectionEnd::kStop;
    if (!ready[0]) continue;

    char buffer[4096];
    const long received = connection.Receive(buffer, sizeof buffer);
    if (received == 0) return ConnectionEnd::kClientClosed;
    if (received < 0) return ConnectionEnd::kFailed;
    for (const std::string& line :
         assembler.Feed(std::string_view(buffer, static_cast<std::size_t>(received)))) {
      Print("<< ", line);
      if (Ignored(line)) continue;
      // The clock is brought up to date before the command, which may set it. Otherwise, with the
      // last update 800 ms ago, the next one would add those 800 ms to the time just set.
      UpdateClock();
      ModuleModel::CommandOutcome outcome = model_.HandleCommand(line);
      Queue(outcome.replies);
      if (outcome.close_connection) return ConnectionEnd::kModuleClosed;
    }
  }
}

}  // namespace tavro
