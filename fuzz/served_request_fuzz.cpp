// The browser server's handling of what a browser sends, end to end: a real server, logins on,
// on a loopback address of its own, over real sockets. An input is either one connection's HTTP
// bytes, or a tab's WebSocket messages after a proper upgrade with a live login.
//
// Promises checked:
//  - whatever arrives, the server answers with well-formed HTTP/1.1 responses (a status line
//    with a three-digit code) or closes the connection; an upgrade with a login gets 101;
//  - every message a tab is sent is one JSON object;
//  - the server keeps serving: after each input the login page still loads.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fuzz_check.h"
#include "web/page_server.h"
#include "web/served_modules.h"
#include "web/users.h"

namespace {

constexpr const char* kAddress = "127.0.73.1";
constexpr uint16_t kPort = 8424;
constexpr const char* kHostHeader = "Host: 127.0.73.1:8424\r\n";
constexpr const char* kOrigin = "Origin: http://127.0.73.1:8424\r\n";
constexpr const char* kPassword = "fuzz password";

// The server on a thread of its own, for the whole run; the cookie of one login made at start.
struct Served {
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  std::unique_ptr<tavro::web::ServedModules> sessions;
  std::unique_ptr<tavro::web::PageServer> server;
  std::thread thread;
  std::string cookie;
};

int Connect() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  FUZZ_CHECK(fd >= 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(kPort);
  ::inet_pton(AF_INET, kAddress, &peer.sin_addr);
  FUZZ_CHECK(::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0);
  return fd;
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;  // the server may close early on a bad request: that is allowed
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
}

// What arrives until the peer closes, or nothing more comes for `quiet_ms`.
std::string ReadSome(int fd, int quiet_ms, size_t most = 1 << 20) {
  std::string got;
  char buffer[16384];
  while (got.size() < most) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, quiet_ms) <= 0) break;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// Each response's status line is "HTTP/1.1 NNN ..." (only the first is checked when bodies
// follow: its length was the server's to say).
bool WellFormed(const std::string& answer) {
  if (answer.empty()) return true;
  return answer.size() >= 12 && answer.compare(0, 9, "HTTP/1.1 ") == 0 &&
         std::isdigit(static_cast<unsigned char>(answer[9])) &&
         std::isdigit(static_cast<unsigned char>(answer[10])) &&
         std::isdigit(static_cast<unsigned char>(answer[11]));
}

std::string Exchange(std::string_view request, int quiet_ms = 200) {
  int fd = Connect();
  SendAll(fd, request);
  ::shutdown(fd, SHUT_WR);
  std::string answer = ReadSome(fd, quiet_ms);
  ::close(fd);
  return answer;
}

Served& Server() {
  static Served* served = [] {
    auto* s = new Served;
    std::string hash = tavro::web::HashPassword(kPassword);
    FUZZ_CHECK(!hash.empty());
    std::string error;
    auto users = tavro::web::Users::Parse("fuzz:operator:" + hash + "\n", "users", &error);
    FUZZ_CHECK(users.has_value());
    auto listen = tavro::web::ListenAddress::Parse(std::string(kAddress) + ":8424", &error);
    FUZZ_CHECK(listen.has_value());
    tavro::web::WebAccess access;
    access.users = std::make_shared<const tavro::web::Users>(std::move(*users));
    s->sessions = std::make_unique<tavro::web::ServedModules>(s->io, std::filesystem::path());
    // No module may be reached: nothing a fuzzed tab asks for leaves the machine.
    s->sessions->ReachOnly(std::vector<std::string>{});
    s->server = std::make_unique<tavro::web::PageServer>(s->io, *listen, *s->sessions, access);
    FUZZ_CHECK(s->server->Start(&error));
    s->thread = std::thread([s] { s->io.run(); });
    const std::string body = std::string("name=fuzz&password=") + "fuzz+password";
    std::string answer = Exchange("POST /login HTTP/1.1\r\n" + std::string(kHostHeader) + kOrigin +
                                      "Content-Type: application/x-www-form-urlencoded\r\n"
                                      "Content-Length: " +
                                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                      body,
                                  2000);
    size_t at = answer.find("Set-Cookie: ");
    FUZZ_CHECK(at != std::string::npos);
    s->cookie = answer.substr(at + 12, answer.find(';', at) - at - 12);
    return s;
  }();
  return *served;
}

// A client's frame: masked, text, whole.
std::string ClientFrame(std::string_view payload) {
  std::string frame;
  frame += static_cast<char>(0x81);
  if (payload.size() < 126) {
    frame += static_cast<char>(0x80 | payload.size());
  } else {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>((payload.size() >> 8) & 0xFF);
    frame += static_cast<char>(payload.size() & 0xFF);
  }
  const char mask[4] = {0x11, 0x22, 0x33, 0x44};
  frame.append(mask, 4);
  for (size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  return frame;
}

// The server's frames in `bytes` (unmasked); text frames' payloads are returned, and false when
// the bytes are not frames at all.
bool ServerFrames(std::string_view bytes, std::vector<std::string>* texts) {
  while (bytes.size() >= 2) {
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (second & 0x80) return false;  // a server never masks
    size_t length = second & 0x7F, header = 2;
    if (length == 126) {
      if (bytes.size() < 4) return true;
      length = (static_cast<unsigned char>(bytes[2]) << 8) | static_cast<unsigned char>(bytes[3]);
      header = 4;
    } else if (length == 127) {
      if (bytes.size() < 10) return true;
      length = 0;
      for (int i = 2; i < 10; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[i]);
      header = 10;
    }
    if (bytes.size() < header + length) return true;  // cut off by the read: fine
    if ((first & 0x0F) == 0x1 && (first & 0x80)) {
      texts->emplace_back(bytes.substr(header, length));
    }
    bytes.remove_prefix(header + length);
  }
  return true;
}

void Tab(std::string_view messages) {
  Served& served = Server();
  int fd = Connect();
  SendAll(fd, "GET /ws HTTP/1.1\r\n" + std::string(kHostHeader) + kOrigin +
                  "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                  "Cookie: " +
                  served.cookie + "\r\n\r\n");
  std::string answer;
  size_t end = std::string::npos;
  char buffer[4096];
  while (end == std::string::npos) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 2000) <= 0) break;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
    end = answer.find("\r\n\r\n");
  }
  FUZZ_CHECK(answer.compare(0, 12, "HTTP/1.1 101") == 0 && end != std::string::npos);
  // Messages up, cut at 0xFF bytes (which no UTF-8 text holds).
  while (!messages.empty()) {
    size_t cut = messages.find('\xFF');
    std::string_view message = messages.substr(0, std::min<size_t>(cut, 65535));
    SendAll(fd, ClientFrame(message));
    messages = cut == std::string_view::npos ? std::string_view{} : messages.substr(cut + 1);
  }
  std::string down = answer.substr(end + 4) + ReadSome(fd, 20);
  ::close(fd);
  std::vector<std::string> texts;
  FUZZ_CHECK(ServerFrames(down, &texts));
  for (const std::string& text : texts) {
    FUZZ_CHECK(nlohmann::json::parse(text, nullptr, false).is_object());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Server();
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    Tab(rest);
  } else {
    std::string answer = Exchange(rest);
    FUZZ_CHECK(WellFormed(answer));
  }
  // Still serving.
  std::string page = Exchange("GET /login HTTP/1.1\r\n" + std::string(kHostHeader) +
                                  "Connection: close\r\n\r\n",
                              2000);
  FUZZ_CHECK(page.compare(0, 12, "HTTP/1.1 200") == 0);
  return 0;
}
