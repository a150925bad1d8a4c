#pragma once

#include <QString>
#include <QStringList>

namespace tavro {

// The module addresses the user connected to, the last one first, at most ten, kept per user
// between runs (in the program's settings, under "Connect/RecentAddresses"), with the serial
// number each module last reported (under "Connect/RecentSerials").
class RecentAddresses {
 public:
  static constexpr int kLimit = 10;

  static QStringList Load();
  // Puts `address` first (moving it up when already there) and saves the list.
  static void Remember(const QString& address);
  // The serial number the module at `address` reported; empty when none is known.
  static void RememberSerial(const QString& address, const QString& serial_number);
  static QString SerialOf(const QString& address);
};

}  // namespace tavro
