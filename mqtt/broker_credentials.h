#pragma once

#include <optional>
#include <string>

namespace tavro {

// The user name and password the bridge logs in to the broker with. They live in a file of
// their own that only its owner may read, so that the configuration itself can be shared:
//
//   username = tavro
//   password = s3cret
//
// (same syntax as the configuration; blanks around the value are dropped). No message ever
// holds the password or a line of the file.
struct BrokerCredentials {
  std::string username;
  std::string password;

  // Refuses a file that group or others may read or write, a missing file, unknown keys or a
  // missing user name; `error` then says why (with the line number where there is one).
  static std::optional<BrokerCredentials> Read(const std::string& path, std::string* error);
};

}  // namespace tavro
