#include "ui/settings.h"

#include <QCoreApplication>
#include <QSettings>

#include "model/connection_rules.h"

namespace kelmar::ui {

namespace {

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 counted from 1899-12-30
constexpr double kSecondsPerDay = 86400.0;

QString CheckKey(int id) { return QString("LastCheckUpdate%1").arg(id); }
QString TakenKey(int id) { return QString("LastUpdateTaken%1").arg(id); }

// Dates as days since 1899-12-30, as the check date has always been stored.
TCheckDateStore::TLoad DateLoader(QString (*key)(int)) {
  return [key](int id) -> std::optional<std::chrono::system_clock::time_point> {
    QSettings q(kSettingsOrganization, kSettingsApplication);
    bool ok = false;
    const double days = q.value(key(id)).toDouble(&ok);
    if (!ok || days <= 0) return std::nullopt;
    const auto secs = static_cast<long long>((days - kUnixEpochDays) * kSecondsPerDay);
    return std::chrono::system_clock::time_point(std::chrono::seconds(secs));
  };
}

TCheckDateStore::TSave DateSaver(QString (*key)(int)) {
  return [key](int id, std::chrono::system_clock::time_point when) {
    QSettings q(kSettingsOrganization, kSettingsApplication);
    const double secs = std::chrono::duration<double>(when.time_since_epoch()).count();
    q.setValue(key(id), secs / kSecondsPerDay + kUnixEpochDays);
  };
}

}  // namespace

void NameApplication() {
  QCoreApplication::setOrganizationName(kSettingsOrganization);
  QCoreApplication::setApplicationName(kSettingsApplication);
}

TSettings LoadSettings(const std::string& defaultPort) {
  TSettings s;
  s.Port = defaultPort;
  QSettings q(kSettingsOrganization, kSettingsApplication);
  if (q.contains("Port")) s.Port = q.value("Port").toString().toStdString();
  const QByteArray geometry = q.value("Geometry").toByteArray();
  s.Geometry.assign(geometry.constData(), static_cast<std::size_t>(geometry.size()));
  s.ImageFolder = q.value("ImageFolder").toString().toStdString();
  if (q.contains("Timeout")) {
    bool ok = false;
    const qlonglong stored = q.value("Timeout").toLongLong(&ok);
    s.Timeout = TimeoutFromSettings(ok ? stored : 0);
  }
  return s;
}

void SaveSettings(const TSettings& s) {
  QSettings q(kSettingsOrganization, kSettingsApplication);
  q.setValue("Port", QString::fromStdString(s.Port));
  q.setValue("Timeout", s.Timeout);
  q.setValue("Geometry", QByteArray(s.Geometry.data(), static_cast<qsizetype>(s.Geometry.size())));
  q.setValue("ImageFolder", QString::fromStdString(s.ImageFolder));
  q.sync();
}

TCheckDateStore SettingsCheckDateStore() {
  return {DateLoader(CheckKey), DateSaver(CheckKey), DateLoader(TakenKey), DateSaver(TakenKey)};
}

}  // namespace kelmar::ui
