/*
 * Turns the command line into a checked SimOptions and derives from it the options of each module
 * in a --count run. Parse goes through the arguments once, tests each value before storing it, and
 * gives up at the first mistake with a message in *error. Rules that involve two options are
 * tested after the loop, because options may come in any order. ForModule relies on that final
 * test when it works out addresses. Commands from --setup and --fault are only checked for their
 * form here; the module model accepts or refuses them later, when the server starts listening.
 */
#include "nxsim/sim_options.h"

#include <charconv>
#include <string_view>

#include "platform/endpoint.h"

namespace tavro {

namespace {

// Writes *out only when the whole text is an acceptable number, so a failed read leaves the
// option's default alone. Callers name Number explicitly because the plain int bounds would
// otherwise clash with the type of *out during deduction.
template <typename Number>
bool ReadNumber(const std::string& text, Number low, Number high, Number* out) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number has to fill the text: "80x" stops at the x, so end falls short and it is refused. A
  // value too big for the type is an error and does not wrap, so "70000" read as a 16-bit port
  // does not turn into 4464.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return false;
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

// The simulator stands in for a device on the local network but only ever serves this
// machine: it binds to a loopback address, never to an interface others can reach.
bool IsLoopbackAddress(const std::string& text) {
  // The port plays no part in this test, so 0 merely fills the parameter.
  std::optional<platform::Endpoint> address = platform::Endpoint::FromDotted(text, 0);
  return address && address->IsLoopback();
}

// The address `k` places after `first`, counting through 127.0.0.0/8 as one number; nothing past
// its last host address.
std::optional<std::string> AddressAfter(const std::string& first, std::size_t k) {
  std::optional<platform::Endpoint> start = platform::Endpoint::FromDotted(first, 0);
  if (!start) return std::nullopt;
  std::uint64_t value = 0;
  for (std::uint8_t part : start->address) value = value << 8 | part;
  value += k;
  if (value >= 0x7fffffffu) return std::nullopt;  // 127.255.255.255 is the broadcast address
  // The shift binds tighter than the &, so each part is moved down first and then cut to 8 bits.
  // The top part needs no mask because value is below 2^31 here.
  return std::to_string(value >> 24) + "." + std::to_string(value >> 16 & 255) + "." +
         std::to_string(value >> 8 & 255) + "." + std::to_string(value & 255);
}

// The --count message and the help text spell this limit out as 4096, so all three have to change
// together.
constexpr std::size_t kMostModules = 4096;
constexpr const char* kCountSerialBase = "CL40";

}  // namespace

SimOptions SimOptions::ForModule(std::size_t k) const {
  SimOptions module = *this;
  // The copy describes a single module, so calling ForModule on it again changes nothing. The test
  // below reads the count of the original, not this one.
  module.count = 1;
  if (count > 1) {
    // The fallback is not reached for k below count once Parse has accepted the options, because
    // Parse has tried the last address of the run.
    module.listen_address = AddressAfter(listen_address, k).value_or(listen_address);
    module.serial_number = (serial_number.empty() ? std::string(kCountSerialBase) : serial_number) +
                           "-" + std::to_string(k + 1);
    module.line_prefix = module.listen_address + " ";
  }
  return module;
}

// When an option is repeated the last value wins, except that --setup, --fault and --ignore add to
// their lists. --help and --version do not end the parsing, so a mistake after them is still
// reported.
std::optional<SimOptions> SimOptions::Parse(const std::vector<std::string>& args,
                                            std::string* error) {
  SimOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    // Splits "--name=value" at the first '=', so a value may itself contain one. "--port=" yields
    // an empty value rather than a missing one: it does not take the next argument, and ReadNumber
    // then refuses it.
    if (std::size_t equals = name.find('=');
        name.starts_with("--") && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    // Refuses a value attached to a switch, as in "--verbose=1", instead of dropping it silently.
    auto flag = [&]() {
      if (value) *error = "option " + name + " takes no value";
      return !value;
    };
    // Takes the attached value or else the next argument. It moves the loop's own i forward, so
    // that argument is not read again as an option. The next argument is taken whatever it looks
    // like: in "--port --silent" the port text is "--silent", which fails as a number.
    auto need_value = [&]() -> std::optional<std::string> {
      if (value) return value;
      if (i + 1 < args.size()) return args[++i];
      *error = "option " + name + " needs a value";
      return std::nullopt;
    };

    if (name == "--help" || name == "-h") {
      if (!flag()) return std::nullopt;
      options.help = true;
    } else if (name == "--version" || name == "-v") {
      if (!flag()) return std::nullopt;
      options.version = true;
    } else if (name == "--silent") {
      if (!flag()) return std::nullopt;
      options.silent = true;
    } else if (name == "--garbage") {
      if (!flag()) return std::nullopt;
      options.garbage = true;
    } else if (name == "--verbose") {
      if (!flag()) return std::nullopt;
      options.verbose = true;
    } else if (name == "--listen") {
      std::optional<std::string> text = need_value();
      if (!text) return std::nullopt;
      if (!IsLoopbackAddress(*text)) {
        *error = "--listen needs a loopback IPv4 address (127.x.x.x), not '" + *text + "'";
        return std::nullopt;
      }
      options.listen_address = *text;
    } else if (name == "--port") {
      std::optional<std::string> text = need_value();
      if (!text) return std::nullopt;
      if (!ReadNumber<std::uint16_t>(*text, 1, 65535, &options.port)) {
        *error = "--port needs a number from 1 to 65535";
        return std::nullopt;
      }
    } else if (name == "--drop-after") {
      std::optional<std::string> text = need_value();
      if (!text) return std::nullopt;
      // The lower bound keeps out 0, which stands for "never drop" in SimOptions. --chunk and
      // --flood start at 1 for the same reason.
      if (!ReadNumber<double>(*text, 0.001, 86400.0, &options.drop_after_seconds)) {
        *error = "--drop-after needs a number of seconds above 0 (at most 86400)";
        return std::nullopt;
      }
    } else if (name == "--chunk") {
      std::optional<std::string> text = need_value();
      if (!text) return std::nullopt;
      if (!ReadNumber<std::size_t>(*text, 1, 65536, &options.chunk)) {
        *error = "--chunk needs a number of bytes from 1 to 65536";
        return std::nullopt;
      }
    } else if (name == "--flood") {
      std::optional<std::string> text = need_value();
      if (!text) return std::nullopt;
      // The shift is done in std::size_t because 1 << 34 does not fit a 32-bit int; the message
      // spells out the same value.
      if (!ReadNumber<std::size_t>(*text, 1, std::size_t{1} << 34, &options.flood_bytes)) {
        *error = "--flood needs a number of bytes from 1 to 17179869184";
        return std::nullopt;
      }
    } else if (name == "--flood-after") {
      std::optional<std::string> text = need_value();
      if (!text) return std::nullopt;
      // Zero is a real choice here, unlike for --drop-after: the flood may start as soon as the
      // connection is accepted.
      if (!ReadNumber<double>(*text, 0.0, 86400.0, &options.flood_after_seconds)) {
        *error = "--flood-after needs a number of seconds from 0 to 86400";
        return std::nullopt;
      }
    } else if (name == "--interval") {
      std::optional<std::string> text = need_value();
      if (!text) return std::nullopt;
      if (!ReadNumber<int>(*text, 10, 3600000, &options.interval_ms)) {
        *error = "--interval needs a number of milliseconds from 10 to 3600000";
        return std::nullopt;
      }
    } else if (name == "--count") {
      std::optional<std::string> text = need_value();
      if (!text) return std::nullopt;
      if (!ReadNumber<std::size_t>(*text, 1, kMostModules, &options.count)) {
        *error = "--count needs a number of modules from 1 to 4096";
        return std::nullopt;
      }
    } else if (name == "--serial") {
      std::optional<std::string> text = need_value();
      if (!text) return std::nullopt;
      // The serial number becomes part of a comma-separated reply line, where a comma would look
      // like a further field and a line end would cut the reply in two.
      if (text->empty() || text->size() > 31 || text->find_first_of(",\r\n") != std::string::npos) {
        *error = "--serial needs 1 to 31 characters without commas or line ends";
        return std::nullopt;
      }
      options.serial_number = *text;
    } else if (name == "--setup") {
      std::optional<std::string> text = need_value();
      if (!text) return std::nullopt;
      // A line end is refused because the model is given one command line per call.
      if (!text->starts_with("$NX,") || text->find_first_of("\r\n") != std::string::npos) {
        *error = "--setup needs one module command such as '$NX,PHN,1,SET,123'";
        return std::nullopt;
      }
      options.setup_commands.push_back(*text);
    } else if (name == "--fault") {
      std::optional<std::string> text = need_value();
      if (!text) return std::nullopt;
      // A comma would add a further field to the command built below. Whether the word and its
      // number mean anything is left to the model, so "error:3" is simply passed on as
      // "$NX,SIM,FAULT,error:3". Sharing the list with --setup keeps both kinds in command-line
      // order.
      if (text->find_first_of(",\r\n") != std::string::npos) {
        *error = "--fault needs one of unregistered, error:N, circuit:N, sensor:N";
        return std::nullopt;
      }
      // Taken as the simulator's own command, so that a refused one stops nxsim as a refused
      // --setup does.
      options.setup_commands.push_back("$NX,SIM,FAULT," + *text);
    } else if (name == "--ignore") {
      std::optional<std::string> text = need_value();
      if (!text) return std::nullopt;
      // The text is matched as a plain prefix, not field by field, so "$NX,CAT" also covers every
      // longer command that begins with it. "$NX," alone is accepted and silences all module
      // commands.
      if (!text->starts_with("$NX,") || text->find_first_of("\r\n") != std::string::npos) {
        *error = "--ignore needs the start of a module command such as '$NX,CAT,GET'";
        return std::nullopt;
      }
      options.ignored_prefixes.push_back(*text);
    } else {
      *error = "unknown option '" + args[i] + "' (try --help)";
      return std::nullopt;
    }
  }
  if (options.count > 1) {
    // The addresses rise one by one, so if the last one exists, those before it do too.
    if (!AddressAfter(options.listen_address, options.count - 1)) {
      *error = "--count " + std::to_string(options.count) + " from " + options.listen_address +
               " runs past the last loopback address";
      return std::nullopt;
    }
    // ForModule adds at most "-4096", five characters, which keeps the result within the 31 that
    // --serial allows by itself.
    if (options.serial_number.size() > 26) {
      *error = "--serial takes at most 26 characters with --count (a number is added)";
      return std::nullopt;
    }
  }
  return options;
}

// Defaults and ranges are repeated here by hand and have to follow any change in Parse or
// SimOptions. The raw string ends at the first closing parenthesis directly followed by a double
// quote, so the text must not contain that pair.
std::string SimOptions::HelpText() {
  return R"(Usage: nxsim [options]

nxsim pretends to be an Nx-CL40 GSM/GPRS control module, so that Tavro can be tried
and tested without the real device. Point Tavro at the address nxsim listens on.

It serves one connection at a time; when a connection ends it waits for the next.
Like the module, it sends its status lines (clock, readings, relays, GSM/GPRS state,
counters) about once a second without being asked, answers the parameter, event
table and counter requests, switches its relays, keeps the settings and event
reactions that it is sent (until it is stopped or told to restore its defaults), and
sets its clock. A reset command closes the connection; the defaults command restores
the factory settings and closes it. Commands it does not know are answered with
"#ERR,UNKNOWN", values it refuses with "#ERR,VALUE".
It reads and writes no files and never connects anywhere; it only listens.

Options:
  --listen ADDR      listen on this loopback address (default 127.0.0.1);
                     any address from 127.0.0.1 to 127.255.255.254 will do
  --port N           listen on TCP port N (default 2424)
  --interval MS      send the status lines every MS milliseconds (default 1000)
  --verbose          print every line received ("<< ") and sent (">> ");
                     PIN and password values are shown as "*"
  --serial TEXT      report this serial number (default CL40-100482)
  --count N          serve N modules (1 to 4096) from this one process, each on its
                     own address: the --listen address and the N-1 after it
                     (127.0.0.255 is followed by 127.0.1.0). Module K (from 1)
                     reports the serial number SERIAL-K (CL40-K by default), and
                     every line printed starts with the module's address
  --setup COMMAND    handle this module command once before listening, as if it
                     had been received (repeatable; e.g. '$NX,CAT,4,SET,T,60,201,1,0,0'),
                     so that the module starts with settings and event reactions
                     of its own; a command it refuses stops nxsim

Fault modes, to see how a client copes with a misbehaving module:
  --fault WHAT       break the module (repeatable): "unregistered" (GSM and GPRS
                     never register), "error:N" (report error code N, 1 to 9),
                     "circuit:N" (circuit CON_N reads broken), "sensor:N" (no
                     temperature sensor N); a client may also send
                     '$NX,SIM,FAULT,WHAT' to break it during a session
  --silent           accept the connection and read commands, but never send anything
  --drop-after SECS  close each connection SECS seconds after it was accepted
  --chunk N          send the output N bytes at a time with a short pause between,
                     so that lines arrive split across several reads
  --garbage          mix junk lines and random bytes in between the real replies
  --flood BYTES      on each connection, send about BYTES bytes of junk lines as fast as
                     the client reads them; the real replies keep their schedule in
                     between, whole. Says "nxsim: flood starts" and, when done,
                     "nxsim: flood of N bytes sent". The junk is not shown by --verbose.
  --flood-after SECS start the flood SECS seconds after the connection was accepted
  --ignore PREFIX    never act on or answer module commands starting with PREFIX,
                     as a module without that command would (repeatable; e.g.
                     '$NX,CAT,GET' leaves the event table request unanswered)

  --help             show this text
  --version          show the version

nxsim prints "nxsim: listening on ADDR:PORT" once it is ready, and stops cleanly on
Ctrl+C (SIGINT) or SIGTERM.
)";
}

}  // namespace tavro
