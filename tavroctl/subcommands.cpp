/*
 * Gathers the subcommands into one table and holds what they share: the options for talking to a
 * module and the two ways of reporting a failure. Every entry but bridge comes from a function of
 * its own; bridge is written out in the table, with its help text kept here as a constant. An
 * entry's run function gets the parsed command line and returns an int, and the failure helpers
 * return their code so that it can be passed straight on as that result.
 */
#include <cstdio>

#ifdef TAVRO_WITH_MQTT_BRIDGE
#include "mqtt/bridge_command.h"
#include "tavroctl/bridge_web.h"
#endif
#include "tavroctl/exit_codes.h"
#include "tavroctl/subcommand.h"

namespace tavro::ctl {

#ifdef TAVRO_WITH_MQTT_BRIDGE
namespace {

// The whole of the bridge for someone with the package and nothing else; the man page says the
// same.
constexpr const char* kBridgeDetails =
    "Keeps one session per module named in CONFIG and one connection to an MQTT\n"
    "broker, publishes every module's values as retained topics when they change\n"
    "and announces each module to Home Assistant by MQTT discovery. Runs until\n"
    "SIGINT or SIGTERM. Every mistake in CONFIG is reported at once, each as\n"
    "CONFIG:LINE: ..., with exit status 2. The package installs the unit\n"
    "tavro-bridge.service, which reads /etc/tavro/bridge.conf, and an example of\n"
    "it to copy, with every key explained: /usr/share/doc/tavro/examples/bridge.conf.\n"
    "\n"
    "CONFIG: sections with 'key = value' lines; a comment takes a whole line\n"
    "starting with '#' or ';', or the rest of a line from a ' # ' (or ' ; ').\n"
    "  [broker]\n"
    "    host = 127.0.0.1        broker name or address (default 127.0.0.1)\n"
    "    port = 1883             default 1883, or 8883 with ca_file\n"
    "    client_id = tavro-bridge  unique per bridge on one broker\n"
    "    keepalive = 30          seconds, 5 to 3600\n"
    "    ca_file = FILE          CA certificate: TLS, the broker's checked\n"
    "    credentials = FILE      'username = ...' and 'password = ...'; a file\n"
    "                            only its owner can read (or systemd's\n"
    "                            /run/credentials/tavro-bridge.service/...)\n"
    "    allow_plaintext = no    yes lets credentials go without TLS to a\n"
    "                            broker on another host\n"
    "  [bridge]\n"
    "    topic_prefix = tavro    first levels of every topic\n"
    "    discovery = yes         Home Assistant discovery documents\n"
    "    discovery_prefix = homeassistant\n"
    "  [web]                     the fleet page, served by the bridge itself on\n"
    "                            its own sessions (one connection per module)\n"
    "    listen = ADDR:PORT      default 127.0.0.1:8424; beyond loopback needs\n"
    "    certificate = PEM       TLS (certificate, key) and users (tavroctl passwd)\n"
    "    key = PEM\n"
    "    users = FILE\n"
    "  [module NAME]             one per module; NAME is one topic level\n"
    "    address = HOST[:PORT]   the module (port 2424 unless given)\n"
    "    raw_commands = no       yes lets PREFIX/NAME/raw/send through\n"
    "\n"
    "Topics under PREFIX/NAME/ (retained): availability (online/offline), clock\n"
    "(2026-03-07 12:01, to the minute), temperature/1..3 (degrees C, n/a without\n"
    "a sensor), voltage, relay/1..2 and input/1..2 (ON/OFF), circuit/1..3\n"
    "(intact/broken), gsm/enabled, gprs/enabled (ON/OFF), gsm/state, gprs/state\n"
    "(off, setting up, connected), error, counter/dtmf_received,\n"
    "counter/gprs_connections, counter/sms_received, counter/sms_sent, firmware,\n"
    "serial. PREFIX/bridge/CLIENT_ID/availability is the bridge's own.\n"
    "\n"
    "Commands (never retained; an empty payload is ignored quietly):\n"
    "  PREFIX/NAME/relay/N/set   ON or OFF, any case\n"
    "  PREFIX/NAME/clock/set     now, or yy/MM/dd,hh:mm:ss+zz\n"
    "  PREFIX/NAME/raw/send      one line of at most 50 printable characters, with\n"
    "                            raw_commands = yes; the module's answer lines come\n"
    "                            on PREFIX/NAME/raw/answer (not retained)\n"
    "\n"
    "Discovery ids come from each module's serial number: tavro_SERIAL_relay1 ...";

}  // namespace
#endif

// The table is built on the first call and kept until the program ends, so later calls return the
// same entries and references to them stay valid. An entry under a macro must stand under the same
// condition as its declaration in the header: with TAVRO_WITH_MQTT_BRIDGE alone, bridge is listed
// but passwd is not.
const std::vector<Subcommand>& Subcommands() {
  static const std::vector<Subcommand> table = {
    StatusSubcommand(),
    SaveSubcommand(),
    ApplySubcommand(),
    SnapshotsSubcommand(),
    RestoreSubcommand(),
    RelaySubcommand(),
    ClockSubcommand(),
    SendSubcommand(),
    ServeSubcommand(),
#if defined(TAVRO_WITH_MQTT_BRIDGE) && defined(TAVRO_WEB_SECURE)
    PasswdSubcommand(),
#endif
#ifdef TAVRO_WITH_DOCTOR
    DoctorSubcommand(),
#endif
#ifdef TAVRO_WITH_MQTT_BRIDGE
    {"bridge",
     "bridge CONFIG",
     "publish the modules of CONFIG to an MQTT broker until stopped",
     kBridgeDetails,
     {},
     [](const CommandLine& line) {
       // The count must be exact: "tavroctl bridge" and "tavroctl bridge a b" both end here,
       // before the bridge is started. The lambda captures nothing, which is what lets it convert
       // to the plain function pointer in Subcommand::run.
       if (line.positional().size() != 1) return UsageError("bridge", "needs one CONFIG file");
       return RunBridgeCommand(line.positional()[0], MakeBridgeWeb);
     }},
#endif
  };
  return table;
}

// Takes the caller's options by value and appends the shared two, so a subcommand's own come
// first: one own option gives a list of three, and the default empty list gives two.
std::vector<OptionSpec> ModuleOptions(std::vector<OptionSpec> own) {
  own.push_back({"--timeout", "SECONDS",
                 "wait at most this long for the connection and for each reading (default 10)"});
  // --log-dir as the window spells it; --log-folder, the first spelling here, still works.
  own.push_back({"--log-dir", "DIR",
                 "write the session's debug log and send log into DIR (default: none)",
                 "--log-folder"});
  return own;
}

// The text goes through %s and is never the format itself, so a percent sign in a message prints
// as it stands.
int Fail(int code, const std::string& text) {
  std::fprintf(stderr, "tavroctl: %s\n", text.c_str());
  return code;
}

// `name` is printed twice, the second time as the argument to help, so it has to match the name in
// the table. A bridge call without a file prints "tavroctl bridge: needs one CONFIG file" and then
// "Try 'tavroctl help bridge'."
int UsageError(const char* name, const std::string& text) {
  std::fprintf(stderr, "tavroctl %s: %s\nTry 'tavroctl help %s'.\n", name, text.c_str(), name);
  return kExitUsage;
}

}  // namespace tavro::ctl
