#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// The bridge's configuration file, INI-like, UTF-8:
//
//   # a comment (a line whose first non-blank character is '#' or ';', or as below)
//   [broker]
//   host = 127.0.0.1              # default 127.0.0.1
//   port = 8883                   # default 1883, or 8883 with ca_file
//   client_id = tavro-bridge      # default tavro-bridge; one topic level, unique per bridge
//   keepalive = 30                # seconds, 5 to 3600, default 30
//   credentials = /etc/tavro/mqtt-credentials   # optional; owner-only file
//   ca_file = /etc/ssl/certs/broker-ca.pem      # optional; turns TLS on
//   allow_plaintext = no          # yes lets credentials go to a broker without TLS, default no
//
// Credentials go only where nobody can read them on the way: with TLS (ca_file), or to a broker
// on this host (localhost, 127.0.0.0/8, ::1). Anything else needs allow_plaintext = yes, an
// explicit acceptance that the password crosses the network in the clear; without it the file
// is refused at the credentials line.
//
//   [bridge]
//   topic_prefix = tavro          # default tavro
//   discovery = yes               # Home Assistant discovery documents, default yes
//   discovery_prefix = homeassistant
//
//   [module boiler]               # one section per module; the name is a topic level
//   address = 192.168.0.101       # host or host:port (port 2424 unless given)
//   raw_commands = no             # yes lets <prefix>/boiler/raw/send through, default no
//
//   [web]                         # optional: the fleet page in a browser
//   listen = 0.0.0.0:8443         # ADDR:PORT, IPv4; default 127.0.0.1:8424
//   certificate = /etc/tavro/web.crt   # PEM; with key turns TLS on
//   key = /etc/tavro/web.key
//   users = /etc/tavro/web-users       # owner-only file of tavroctl passwd; logins on
//
// A listen address beyond loopback needs certificate, key and users: nobody on the network
// reaches the modules without TLS and a login.
//
// A comment takes a whole line, or the rest of one from a '#' or ';' after a blank (and before
// a blank or the line's end), so a value may still hold '#' ("a#b"). Every section and key may
// appear once; unknown ones are errors, and a value that is refused is named in the message as it
// was read.
struct ModuleEntry {
  std::string name;
  std::string address;
  bool raw_commands = false;
  int line = 0;  // of its [module NAME] header
};

// The [web] section: where the fleet page is served, and how it is kept private.
struct WebSection {
  bool present = false;
  std::string listen = "127.0.0.1:8424";
  std::string certificate_file;
  std::string key_file;
  std::string users_file;
  int line = 0;  // of its header
};

struct BridgeConfig {
  std::string broker_host = "127.0.0.1";
  int broker_port = 0;  // 0 until parsed: then 1883, or 8883 with a CA file
  std::string client_id = "tavro-bridge";
  int keepalive_seconds = 30;
  std::string credentials_file;
  std::string ca_file;
  bool allow_plaintext = false;

  std::string topic_prefix = "tavro";
  bool discovery = true;
  std::string discovery_prefix = "homeassistant";

  std::vector<ModuleEntry> modules;

  WebSection web;
};

struct ConfigError {
  int line = 0;  // 1-based; the line after the last for what is missing at the end
  std::string message;
};

// Reads the whole file's text. When it holds mistakes returns nothing and lists every one in
// `errors`, in the order of their lines.
std::optional<BridgeConfig> ParseBridgeConfig(std::string_view text,
                                              std::vector<ConfigError>* errors);
// The same with the first mistake only.
std::optional<BridgeConfig> ParseBridgeConfig(std::string_view text, ConfigError* error);

}  // namespace tavro
