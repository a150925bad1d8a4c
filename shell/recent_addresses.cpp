#include "shell/recent_addresses.h"

#include "shell/program_settings.h"

namespace tavro {

namespace {
const char* const kKey = "Connect/RecentAddresses";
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
  all.removeAll(address);
  all.prepend(address);
  while (all.size() > kLimit) all.removeLast();
  QSettings store = ProgramSettings();
  store.setValue(QLatin1String(kKey), all);
  store.sync();
}

}  // namespace tavro
