#include "ui/settings.h"

#include <QSettings>

#include "model/connection_rules.h"

namespace kelmar::ui {

namespace {

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 counted from 1899-12-30
constexpr double kSecondsPerDay = 86400.0;

QString CheckKey(int id) { return QString("LastCheckUpdate%1").arg(id); }

}  // namespace

TSettings LoadSettings(const std::string& defaultPort) {
  TSettings s;
  s.Port = defaultPort;
  QSettings q("Orvex", "Kelmar740");
  if (q.contains("Port")) s.Port = q.value("Port").toString().toStdString();
  if (q.contains("Timeout")) {
    bool ok = false;
    const qlonglong stored = q.value("Timeout").toLongLong(&ok);
    s.Timeout = TimeoutFromSettings(ok ? stored : 0);
  }
  return s;
}

void SaveSettings(const TSettings& s) {
  QSettings q("Orvex", "Kelmar740");
  q.setValue("Port", QString::fromStdString(s.Port));
  q.setValue("Timeout", s.Timeout);
  q.sync();
}

TCheckDateStore SettingsCheckDateStore() {
  TCheckDateStore store;
  store.load = [](int id) -> std::optional<std::chrono::system_clock::time_point> {
    QSettings q("Orvex", "Kelmar740");
    bool ok = false;
    const double days = q.value(CheckKey(id)).toDouble(&ok);
    if (!ok || days <= 0) return std::nullopt;
    const auto secs = static_cast<long long>((days - kUnixEpochDays) * kSecondsPerDay);
    return std::chrono::system_clock::time_point(std::chrono::seconds(secs));
  };
  store.save = [](int id, std::chrono::system_clock::time_point when) {
    QSettings q("Orvex", "Kelmar740");
    const double secs = std::chrono::duration<double>(when.time_since_epoch()).count();
    q.setValue(CheckKey(id), secs / kSecondsPerDay + kUnixEpochDays);
  };
  return store;
}

}  // namespace kelmar::ui
