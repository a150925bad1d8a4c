#pragma once

namespace tavro::web {

// Something that lives under a login — a tab's socket — and must end the moment the login does:
// logged out, idle too long, past its lifetime, or its user changed in the users file.
class LoginWatch {
 public:
  virtual ~LoginWatch() = default;
  virtual void LoginEnded() = 0;
};

}  // namespace tavro::web
