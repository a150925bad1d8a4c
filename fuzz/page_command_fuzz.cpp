// Page commands, the text a page navigates to after "app:", given to the dispatcher twice:
//  - on a link with no session, where every send goes nowhere (all the argument checks run);
//  - on a live session whose module is this process itself, over loopback on 127.0.0.130, so
//    that what the module would receive is read back and checked. Nothing leaves the machine.
// Left out: "CON," (it would connect to whatever address the input names), and on the live
// session the commands that end it ("NAV,", "RST,", "DEF,") or start a paced batch ("SET1;",
// "SET2;"; their text has its own target). "RST," and "DEF," are left out of the idle run too:
// they only add a fixed line and a 100 ms pause.
//
// Promises checked on what the module receives for one command: nothing, or one or two whole
// lines, each at most 63 characters with CR LF at its end and nowhere else and no NUL; "$NX,"
// first except for the raw terminal command; a definition is followed by the counter request;
// text that starts with no command code sends nothing; and the session survives every command.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fixture/session_probe.h"
#include "fuzz_check.h"
#include "page/session_pages.h"
#include "page_recorder.h"

namespace {

using tavro::SessionPages;
using tavro::fuzz::PageRecorder;

constexpr const char* kModuleAddress = "127.0.0.130";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool StartsWithAny(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    if (StartsWith(text, prefix)) return true;
  }
  return false;
}

std::filesystem::path ScratchFolder(const char* name) {
  auto folder = std::filesystem::temp_directory_path() /
                (std::string("tavro_fuzz_") + name + "_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  return folder;
}

struct IdleLink {
  IdleLink() {
    controller.session().SetLogFolder(ScratchFolder("idle").string());
    controller.session().Initialize();
  }
  PageRecorder host;
  SessionPages controller{host, host};
};

// A session with this process as the module. The test plays the window thread: it runs the
// connected handler itself once the connect worker is done.
class LiveSession {
 public:
  LiveSession() {
    controller.session().SetLogFolder(ScratchFolder("live").string());
    controller.session().Initialize();

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(tavro::kModulePort);
    inet_pton(AF_INET, kModuleAddress, &where.sin_addr);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        listen(listener_, 1) != 0) {
      std::fprintf(stderr, "page_command_fuzz: %s:2424 is taken; only the idle link runs\n",
                   kModuleAddress);
      return;
    }
    tavro::SessionProbe::Link(controller.session()).StartConnect(kModuleAddress);
    while (controller.session().RunningWorkers() != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FUZZ_CHECK(tavro::SessionProbe::Link(controller.session()).SocketOpen());
    controller.session().HandleNotice(tavro::OwnerNotice::kConnected);
    module_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    FUZZ_CHECK(module_ >= 0);
  }

  bool running() const { return module_ >= 0; }

  // What the module received since the last call: everything up to a marker sent after the
  // command, a lone LF, which no module command line can hold.
  std::string ReceivedBeforeMarker() {
    FUZZ_CHECK(tavro::SessionProbe::Link(controller.session()).Send("\n"));
    std::string got;
    for (;;) {
      for (size_t i = scanned_; i < got.size(); ++i) {
        if (got[i] == '\n' && (i == 0 || got[i - 1] != '\r')) {
          FUZZ_CHECK(i + 1 == got.size());  // nothing can come after the marker yet
          got.pop_back();
          scanned_ = 0;
          return got;
        }
      }
      scanned_ = got.size();
      pollfd waiter{module_, POLLIN, 0};
      FUZZ_CHECK(poll(&waiter, 1, 5000) == 1);
      char buffer[4096];
      ssize_t n = ::recv(module_, buffer, sizeof buffer, 0);
      FUZZ_CHECK(n > 0);
      got.append(buffer, n);
    }
  }

  PageRecorder host;
  SessionPages controller{host, host};

 private:
  int listener_ = -1;
  int module_ = -1;
  size_t scanned_ = 0;
};

void CheckReceived(std::string_view command, std::string_view got) {
  std::vector<std::string_view> lines;
  while (!got.empty()) {
    size_t end = got.find("\r\n");
    FUZZ_CHECK(end != std::string_view::npos);
    std::string_view line = got.substr(0, end + 2);
    FUZZ_CHECK(line.size() <= 63);
    FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == end);
    lines.push_back(line);
    got.remove_prefix(end + 2);
  }
  FUZZ_CHECK(lines.size() <= 2);
  if (!StartsWithAny(command, {"CON,", "NAV,", "SET1;", "SET2;", "REL,", "RST,", "UCT", "UCA",
                               "RTC,", "DEF,", "UPS", "NCS,", "ICAT,", "ACAT,", "NCAT,"})) {
    FUZZ_CHECK(lines.empty());
  }
  if (!StartsWith(command, "NCS,")) {
    for (std::string_view line : lines) FUZZ_CHECK(StartsWith(line, "$NX,"));
  }
  if (StartsWith(command, "NCAT,") && !lines.empty()) {
    FUZZ_CHECK(lines.size() == 2 && lines[1] == "$NX,CAC,GET\r\n");
  } else {
    FUZZ_CHECK(lines.size() <= 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static IdleLink idle;
  static LiveSession live;
  const std::string_view command(reinterpret_cast<const char*>(data), size);
  if (StartsWith(command, "CON,")) return -1;  // -1: not worth keeping in the corpus

  if (!StartsWithAny(command, {"RST,", "DEF,"})) {
    idle.host.Clear();
    idle.controller.DispatchPageCommand(command);
    // Whatever the command, an idle link stays idle.
    FUZZ_CHECK(!tavro::SessionProbe::Link(idle.controller.session()).SocketOpen());
    FUZZ_CHECK(idle.controller.session().RunningWorkers() == 0);
  }

  if (live.running() && !StartsWithAny(command, {"NAV,", "RST,", "DEF,", "SET1;", "SET2;"})) {
    live.host.Clear();
    live.controller.DispatchPageCommand(command);
    CheckReceived(command, live.ReceivedBeforeMarker());
    FUZZ_CHECK(live.controller.session().IsUp());
  }
  return 0;
}
