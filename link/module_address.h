#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// A module's address as the window, tavroctl, the bridge and the pages all take it: "host" or
// "host:port", the module's own port 2424 unless another from 1 to 65535 is named.
struct ModuleAddress {
  std::string host;
  int port = 2424;
};

// The longest address taken: what the connect page's field holds.
constexpr size_t kLongestModuleAddress = 31;

// The one rule: at most kLongestModuleAddress characters, nothing a module command line could
// not carry, a host without blanks, commas or semicolons, and a port as above. Nothing when the
// text does not fit.
std::optional<ModuleAddress> ParseModuleAddress(std::string_view text);

// Splits "host" or "host:port" (the module's own port 2424 unless another from 1 to 65535 is
// named). False for an empty host or a port that is not such a number. The split alone; whether
// an address is taken at all is ParseModuleAddress's.
bool SplitModuleAddress(std::string_view address, std::string& host, int& port);

// One module however its address is written ("Nx.Local:02424", "nx.local"): "host:port", the
// host in lower case and the port as a number. Nothing when ParseModuleAddress does not take it.
std::optional<std::string> ModuleAddressKey(std::string_view text);

}  // namespace tavro
