/*
 * Keeps an ordered address list and a map from address to serial number in the settings. Nothing
 * is cached, so each call reads the stored state again. Remember leaves the map alone: the serial
 * of a dropped address goes at the next RememberSerial with non-empty arguments.
 */
#include "shell/recent_addresses.h"

#include <QVariantMap>
#include <iterator>

#include "shell/program_settings.h"

namespace tavro {

namespace {
const char* const kKey = "Connect/RecentAddresses";
const char* const kSerialsKey = "Connect/RecentSerials";
}  // namespace

QStringList RecentAddresses::Load() {
  QStringList all = ProgramSettings().value(QLatin1String(kKey)).toStringList();
  all.removeAll(QString());
  all.removeDuplicates();
  while (all.size() > kLimit) all.removeLast();
  return all;
}

void RecentAddresses::Remember(const QString& address) {
  if (address.isEmpty()) return;
  QStringList all = Load();
  // Removed before the prepend, so a known address moves instead of appearing twice; with ten
  // stored, a new one pushes out the last.
  all.removeAll(address);
  all.prepend(address);
  while (all.size() > kLimit) all.removeLast();
  QSettings store = ProgramSettings();
  store.setValue(QLatin1String(kKey), all);
  store.sync();
}

void RecentAddresses::RememberSerial(const QString& address, const QString& serial_number) {
  if (address.isEmpty() || serial_number.isEmpty()) return;
  QSettings store = ProgramSettings();
  QVariantMap serials = store.value(QLatin1String(kSerialsKey)).toMap();
  // Only the remembered addresses keep theirs, so the map stays as short as the list.
  const QStringList kept = Load();
  for (auto at = serials.begin(); at != serials.end();) {
    at = kept.contains(at.key()) ? std::next(at) : serials.erase(at);
  }
  // Inserted after the pruning, so an unlisted address keeps its serial until a later call prunes
  // it.
  serials.insert(address, serial_number);
  store.setValue(QLatin1String(kSerialsKey), serials);
  store.sync();
}

QString RecentAddresses::SerialOf(const QString& address) {
  return ProgramSettings().value(QLatin1String(kSerialsKey)).toMap().value(address).toString();
}

}  // namespace tavro
