/*
 * Runs the outside world of the bridge tests as real processes and lets a test observe them. Spawn
 * starts the broker and the bridges, with their stderr going to log files in a folder made for
 * each test; TopicWatcher collects messages on libmosquitto's own thread and lets the test thread
 * wait for them. A MosquittoChild created in a test body is destroyed before TearDown removes the
 * folder that holds its configuration. Waiting is done by polling or on a condition variable, with
 * a time limit.
 */
#pragma once

// A real mosquitto broker on a loopback address, a subscriber that watches every topic, and the
// bridge as a child process.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixture/whole_file.h"

// POSIX leaves this declaration to the program. Passing it on gives children the test's
// environment.
extern char** environ;

namespace tavro::testing {

// Takes args by value because argv needs writable, null-terminated strings that live until the
// spawn call returns. args[0] must be a path, since posix_spawn does not search PATH. Only stderr
// is redirected, and an existing output file is emptied first.
inline pid_t Spawn(std::vector<std::string> args, const std::string& output_file = "") {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, output_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pid < 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

// Exit status, or -1 when it did not end within `timeout`.
inline int WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG returns 0 while the child still runs. A child that exits with 3 gives 3; one ended
    // by a signal gives 128, whichever signal it was. Success also reaps the child, so its pid
    // must not be used afterwards.
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

inline bool PortOpen(const std::string& address, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  ::close(fd);
  return open;
}

class MosquittoChild {
 public:
  MosquittoChild(std::string address, int port, std::string folder)
      : address_(std::move(address)), port_(port), folder_(std::move(folder)) {
    // rfind with position 0 tests for a prefix. The check comes before anything is written or
    // started.
    if (address_.rfind("127.", 0) != 0) throw std::invalid_argument("tests use loopback only");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Start has the broker read it.
    std::ofstream(folder_ + "/mosquitto.conf")
        << "listener " << port_ << " " << address_ << "\nallow_anonymous true\n"
        << "persistence false\n";
    Start();
  }
  ~MosquittoChild() { Kill(); }

  // Can be called again after Kill to bring the broker back on the same address with the same
  // configuration, but without its earlier messages.
  void Start() {
    const char* path = std::getenv("MOSQUITTO");
    pid_ = Spawn({path ? path : "/usr/sbin/mosquitto", "-c", folder_ + "/mosquitto.conf"},
                 folder_ + "/mosquitto.log");
    // The broker needs a moment before it listens. Returns as soon as a connection succeeds, and
    // stops trying after 200 pauses of 25 ms, about five seconds.
    for (int i = 0; i < 200 && !PortOpen(address_, port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  // As a crash: no goodbye to the clients, retained messages gone (no persistence).
  void Kill() {
    // Makes a second Kill harmless, so the destructor may follow an explicit one. It also keeps -1
    // away from kill, where it would address every process the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::string address_;
  int port_;
  std::string folder_;
  pid_t pid_ = -1;
};

// Subscribes to everything and keeps the last payload of each topic; after a reconnect it
// starts from nothing, as a fresh subscriber would.
class TopicWatcher {
 public:
  TopicWatcher(const std::string& address, int port) {
    mosquitto_lib_init();
    // No client id means a generated one, which requires a clean session. `this` comes back as
    // `self` in the callbacks, which are plain C functions and cannot capture.
    client_ = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(client_, [](mosquitto* m, void* self, int rc) {
      if (rc != 0) return;
      auto* watcher = static_cast<TopicWatcher*>(self);
      {
        std::lock_guard<std::mutex> guard(watcher->lock_);
        watcher->last_.clear();
      }
      // Subscribing here rather than once in the constructor renews the subscription on each
      // reconnect, as a clean session does not outlive the connection. The clearing comes first,
      // so the retained messages that follow are kept.
      mosquitto_subscribe(m, nullptr, "#", 1);
    });
    mosquitto_disconnect_callback_set(client_, [](mosquitto*, void* self, int) {
      auto* watcher = static_cast<TopicWatcher*>(self);
      {
        std::lock_guard<std::mutex> guard(watcher->lock_);
        watcher->last_.clear();
      }
      watcher->changed_.notify_all();
    });
    mosquitto_message_callback_set(
        client_, [](mosquitto*, void* self, const mosquitto_message* message) {
          auto* watcher = static_cast<TopicWatcher*>(self);
          {
            std::lock_guard<std::mutex> guard(watcher->lock_);
            std::string payload(static_cast<const char*>(message->payload),
                                static_cast<size_t>(message->payloadlen));
            // Only last_ is reset on a reconnect. arrivals_ and payloads_ keep growing, so a
            // retained message delivered again counts again.
            watcher->last_[message->topic] = payload;
            watcher->arrivals_[message->topic]++;
            watcher->payloads_[message->topic].push_back(payload);
          }
          watcher->changed_.notify_all();
        });
    // A constant one second between tries, so a restarted broker is found quickly.
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    // Does not wait for a connection: the network thread started next makes it and repeats it as
    // needed, so a watcher may exist before its broker answers.
    mosquitto_connect_async(client_, address.c_str(), port, 10);
    mosquitto_loop_start(client_);
  }
  ~TopicWatcher() {
    mosquitto_disconnect(client_);
    // The network thread must be gone before the client is destroyed, because its callbacks use
    // both the client and this object.
    mosquitto_loop_stop(client_, true);
    mosquitto_destroy(client_);
  }

  // Looks at the present value first, so a payload that arrived earlier satisfies it at once. Only
  // the latest payload of the topic counts.
  bool WaitFor(const std::string& topic, const std::string& payload, int timeout_ms = 15000) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] {
      auto found = last_.find(topic);
      return found != last_.end() && found->second == payload;
    });
  }
  bool WaitForTopic(const std::string& topic, int timeout_ms = 15000) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                             [&] { return last_.count(topic) != 0; });
  }
  // Until the watcher has noticed that its broker is gone.
  bool WaitForLoss(int timeout_ms = 15000) {
    // An empty map is the sign of loss, so this returns at once if nothing has arrived yet. Wait
    // for some topic first.
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                             [&] { return last_.empty(); });
  }
  std::string Last(const std::string& topic) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = last_.find(topic);
    return found == last_.end() ? "<none>" : found->second;
  }
  int Arrivals(const std::string& topic) {
    std::lock_guard<std::mutex> guard(lock_);
    return arrivals_[topic];
  }
  // Every payload that arrived on `topic`, in order.
  std::vector<std::string> Payloads(const std::string& topic) {
    std::lock_guard<std::mutex> guard(lock_);
    return payloads_[topic];
  }
  std::map<std::string, std::string> All() {
    std::lock_guard<std::mutex> guard(lock_);
    return last_;
  }
  void Publish(const std::string& topic, const std::string& payload, bool retain = false) {
    // Sent with QoS 1 and handed to the network thread, without waiting for the broker to confirm.
    // An empty payload with retain set removes the retained message.
    mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                      payload.data(), 1, retain);
  }

 private:
  mosquitto* client_ = nullptr;
  // Guards the three maps below, which the network thread fills while the test thread reads.
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, std::string> last_;
  std::map<std::string, int> arrivals_;
  std::map<std::string, std::vector<std::string>> payloads_;
};

// The bridge as the program users start: tavroctl when the build has it, else this test
// program in its bridge role.
inline std::vector<std::string> BridgeArgs(const std::string& config) {
  if (const char* tavroctl = std::getenv("TAVROCTL")) return {tavroctl, "bridge", config};
  // The link is resolved here, giving the child the real path of this test program.
  return {std::filesystem::read_symlink("/proc/self/exe").string(), "--bridge", config};
}

// A folder of its own, files written into it, and bridge processes that are killed at the end.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place with the name it chose.
    char pattern[] = "/tmp/tavro_bridge_XXXXXX";
    folder_ = ::mkdtemp(pattern);
  }
  void TearDown() override {
    // The main bridge joins the others so that one loop ends them all, before their folder is
    // removed.
    if (bridge_ > 0) others_.push_back(bridge_);
    for (pid_t pid : others_) {
      if (pid <= 0) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(folder_);
  }
  std::string Write(const std::string& name, const std::string& text, mode_t mode = 0600) {
    std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }
  void StartBridge(const std::string& config) {
    bridge_ = Spawn(BridgeArgs(config), folder_ + "/bridge.log");
  }
  // Another bridge, logging to `log_name` in the folder.
  pid_t StartOtherBridge(const std::string& config, const std::string& log_name) {
    pid_t pid = Spawn(BridgeArgs(config), folder_ + "/" + log_name);
    others_.push_back(pid);
    return pid;
  }
  // The bridge's exit status; -1 when it had already ended or does not end in time.
  int StopBridge(std::chrono::seconds timeout = std::chrono::seconds(15)) {
    if (bridge_ <= 0) return -1;  // kill(-1) would reach every process of the user
    ::kill(bridge_, SIGTERM);
    int status = WaitExit(bridge_, timeout);
    bridge_ = -1;
    return status;
  }
  // False once the bridge has ended (it is then reaped).
  bool BridgeRunning() {
    int status = 0;
    // waitpid gives 0 only while the child still runs. Otherwise the pid is dropped, and a later
    // StopBridge returns -1.
    if (bridge_ > 0 && ::waitpid(bridge_, &status, WNOHANG) == 0) return true;
    bridge_ = -1;
    return false;
  }
  std::string BridgeLog() { return ReadWholeFile(folder_ + "/bridge.log"); }
  // Until the bridge's log holds `text`.
  bool WaitForLog(const std::string& text, const std::string& log_name = "bridge.log",
                  std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Searches the whole log each time, so text written before the call counts too.
    while (ReadWholeFile(folder_ + "/" + log_name).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  std::string folder_;
  // -1 while no bridge is running under this fixture's control.
  pid_t bridge_ = -1;
  std::vector<pid_t> others_;
};

}  // namespace tavro::testing
