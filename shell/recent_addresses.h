#pragma once

#include <QString>
#include <QStringList>

namespace tavro {

// The module addresses the user connected to, the last one first, at most ten, kept per user
// between runs (in the program's settings, under "Connect/RecentAddresses").
class RecentAddresses {
 public:
  static constexpr int kLimit = 10;

  static QStringList Load();
  // Puts `address` first (moving it up when already there) and saves the list.
  static void Remember(const QString& address);
};

}  // namespace tavro
