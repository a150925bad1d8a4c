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

  // Trusts a file that lies (symbolic links resolved) inside `credentials_directory`, the
  // unit's own credentials directory that systemd fills and keeps private, whatever its mode
  // (newer systemd writes them 0440 with an ACL for the service's user). Any other file must
  // be owned by the running user or root, give "others" nothing, and let no one but its owner
  // and the running user read or write it: without an ACL that means no group bits (a group
  // may have any members); with an ACL, no group entry and no named user other than the
  // running user may be granted anything the mask lets through. Refuses a missing file,
  // unknown keys or a missing user name; `error` then says why (with the line number where
  // there is one).
  static std::optional<BrokerCredentials> Read(const std::string& path,
                                               const std::string& credentials_directory,
                                               std::string* error);
  // As above, with the directory systemd names in $CREDENTIALS_DIRECTORY (none when unset).
  static std::optional<BrokerCredentials> Read(const std::string& path, std::string* error);
};

// The whole text of a file that holds secrets, after the checks BrokerCredentials::Read makes
// (owner, group and others, ACL, systemd's credentials directory, a regular file of at most
// `largest` bytes). `what` names the file in messages ("credentials file", "users file").
std::optional<std::string> ReadPrivateFile(const std::string& path,
                                           const std::string& credentials_directory,
                                           const std::string& what, size_t largest,
                                           std::string* error);
// As above, with the directory systemd names in $CREDENTIALS_DIRECTORY (none when unset).
std::optional<std::string> ReadPrivateFile(const std::string& path, const std::string& what,
                                           size_t largest, std::string* error);

}  // namespace tavro
