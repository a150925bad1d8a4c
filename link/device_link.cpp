#include "link/device_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "link/log_masker.h"
#include "link/reply_parser.h"

namespace tavro {

namespace {
constexpr int kDebugLogNames = 1000;
constexpr size_t kReceiveBlock = 48;
}  // namespace

DeviceLink::DeviceLink(ViewHost& host) : host_(host) {}

DeviceLink::~DeviceLink() {
  Shutdown();
}

void DeviceLink::Initialize() {
  std::lock_guard<std::mutex> guard(state_lock);
  link_up = 0;
  batch.Clear();
  state.ClearEventTable();
}

void DeviceLink::StartConnect(const char* address) {
  size_t length = strnlen(address, sizeof(connect_address));
  if (length >= sizeof(connect_address)) {
    // Cutting the address would connect somewhere the user did not ask for.
    host_.CallPageFunction("BadConnect", {});
    return;
  }
  bool busy;
  {
    std::lock_guard<std::mutex> guard(state_lock);
    busy = link_up != 0 || module_socket.IsOpen();
  }
  if (busy || connecting_.exchange(true)) return;
  std::memcpy(connect_address, address, length + 1);
  workers_.Start([this, copy = std::string(connect_address)] { ConnectWorker(copy); });
}

void DeviceLink::ConnectWorker(std::string address) {
  bool connected = module_socket.Connect(address.c_str());
  connecting_ = false;
  host_.SendMessage(connected ? WM_LINK_CONNECTED : WM_LINK_FAILED);
}

void DeviceLink::HandleMessage(ViewMessage message) {
  switch (message) {
    case WM_SHOW_LINK_LOST:
      host_.CallPageFunction("DisplayBadConnection", {"1"});
      break;
    case WM_LINK_FAILED:
      host_.CallPageFunction("BadConnect", {});
      break;
    case WM_LINK_CONNECTED:
      StartSession();
      break;
    case WM_BATCH_DONE:
      host_.CallPageFunction("DisplayUpdateDIV", {"0"});
      break;
    case WM_TABLE_RESET:
      break;
  }
}

void DeviceLink::StartSession() {
  uint64_t session;
  {
    std::lock_guard<std::mutex> guard(state_lock);
    link_up = 1;
    state.Clear();
    table_reset_pending = 0;
    batch.Clear();
    std::memset(connect_address, 0, sizeof(connect_address));
    session = ++session_;
  }
  // The log is opened before the receiver starts, so that it holds every byte of the session.
  bool logged = OpenDebugLog();
  workers_.Start([this, session] { ReceiveThread(session); });
  host_.LoadPage(kMainPage);
  if (logged) host_.StartRefreshTimer();
}

bool DeviceLink::OpenDebugLog() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  int year = 0, month = 0, day = 0;
  if (now != static_cast<std::time_t>(-1) && localtime_r(&now, &local) != nullptr) {
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
  }
  for (int index = 0; index < kDebugLogNames; ++index) {
    char name[64];
    std::snprintf(name, sizeof(name), "tavro_dbg_%d.%d.%d_%d.log", year, month, day, index);
    std::string path = log_folder + "/" + name;
    // Exclusive create: an existing log is never overwritten, even one made a moment ago by
    // another copy of the program.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
      if (fd >= 0) ::close(fd);
      host_.ShowMessageBox("Can't create DBG fileA!", "Error", BoxIcon::kError);
      return false;
    }
    std::lock_guard<std::mutex> guard(state_lock);
    debug_log = file;
    return true;
  }
  host_.ShowMessageBox("Can't create DBG fileB!", "Error", BoxIcon::kError);
  return false;
}

void DeviceLink::CloseSocketLocked() {
  module_socket.Close();
}

void DeviceLink::EndSession() {
  {
    std::lock_guard<std::mutex> guard(state_lock);
    link_up = 0;
    CloseSocketLocked();
  }
  host_.CallPageFunction("DisplayBadConnection", {"1"});
  {
    std::lock_guard<std::mutex> guard(state_lock);
    batch.Clear();
    state.Clear();
    table_reset_pending = 0;
    std::memset(connect_address, 0, sizeof(connect_address));
  }
  host_.StopRefreshTimer();
  {
    std::lock_guard<std::mutex> guard(state_lock);
    if (debug_log != nullptr) {
      std::fclose(debug_log);
      debug_log = nullptr;
    }
  }
  host_.LoadPage(kConnectPage);
}

void DeviceLink::Shutdown() {
  {
    std::lock_guard<std::mutex> guard(state_lock);
    link_up = 0;
    module_socket.Close();
  }
  workers_.JoinAll();
  std::lock_guard<std::mutex> guard(state_lock);
  if (debug_log != nullptr) {
    std::fclose(debug_log);
    debug_log = nullptr;
  }
}

const char* EndReasonName(EndReason reason) {
  switch (reason) {
    case EndReason::kUser:
      return "user";
    case EndReason::kModuleClosed:
      return "module closed";
    case EndReason::kWatchdog:
      return "watchdog";
    case EndReason::kProgramExit:
      return "program exit";
  }
  return "unknown";
}

void DeviceLink::AddObserver(LinkObserver* observer) {
  std::lock_guard<std::mutex> guard(observer_lock_);
  observers_.push_back(observer);
}

void DeviceLink::RemoveObserver(LinkObserver* observer) {
  std::lock_guard<std::mutex> guard(observer_lock_);
  std::erase(observers_, observer);
}

void DeviceLink::FlushDebugLog() {
  std::lock_guard<std::mutex> guard(state_lock);
  if (debug_log != nullptr) std::fflush(debug_log);
}

void DeviceLink::ReceiveThread(uint64_t session) {
  {
    std::lock_guard<std::mutex> guard(state_lock);
    if (link_up == 0 || session_ != session) return;
  }
  ReplyParser parser;
  LogMasker masker;
  char block[kReceiveBlock];
  char masked[kReceiveBlock];
  for (;;) {
    size_t got = module_socket.Receive(block, sizeof(block));
    bool table_reset = false;
    bool lost_on_its_own = false;
    bool go_on;
    {
      std::lock_guard<std::mutex> guard(state_lock);
      if (session_ != session || link_up == 0) return;  // ended by someone else
      if (got == 0) {
        link_up = 0;
        module_socket.Close();
        lost_on_its_own = true;
      } else {
        // The masker follows the stream even before the log is open, so that it knows where
        // lines begin when the log starts.
        masker.Mask(block, got, masked);
        if (debug_log != nullptr) std::fwrite(masked, 1, got, debug_log);
        table_reset = parser.Feed(block, got, state);
        if (table_reset) table_reset_pending = 1;
      }
      go_on = link_up != 0;
    }
    if (table_reset) host_.SendMessage(WM_TABLE_RESET);
    if (lost_on_its_own) {
      // Without this the main page would freeze with no way back to the connect page.
      host_.SendMessage(WM_SHOW_LINK_LOST);
      return;
    }
    if (!go_on) return;
  }
}

}  // namespace tavro
