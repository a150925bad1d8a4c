#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro {

// What the command line asks of the simulator.
struct SimOptions {
  std::string listen_address = "127.0.0.1";
  std::uint16_t port = 2424;
  bool silent = false;
  double drop_after_seconds = 0;  // 0: never
  std::size_t chunk = 0;          // 0: each reply in one write
  bool garbage = false;
  std::size_t flood_bytes = 0;  // 0: no flood
  double flood_after_seconds = 0;
  int interval_ms = 1000;
  bool verbose = false;
  // Modules served by one process, each on its own address: the first on listen_address, the
  // next on the address after it, and so on. With more than one, every printed line starts with
  // the module's address, and each module reports the serial number "SERIAL-K" (K from 1).
  std::size_t count = 1;
  bool help = false;
  bool version = false;
  // The module's identity and its state at power-up: empty keeps the defaults.
  std::string serial_number;
  std::vector<std::string> setup_commands;
  // Module commands starting with one of these are taken in and never acted on or answered.
  std::vector<std::string> ignored_prefixes;

  // Reads the arguments after the program name. On a mistake returns nothing and says
  // what is wrong in *error.
  // The options of the k-th module (from 0) of a --count run.
  SimOptions ForModule(std::size_t k) const;
  // What the module's printed lines start with: its address, when one process serves many.
  std::string line_prefix;

  static std::optional<SimOptions> Parse(const std::vector<std::string>& args, std::string* error);
  static std::string HelpText();
};

}  // namespace tavro
