/*
 * Keeps the program's per-user settings in QSettings: the window and connection settings, the
 * terminal history, per-view column widths and the update check's dates. Every function opens its
 * own QSettings with the explicit organization and application names, so none depends on
 * NameApplication having run, and every writer ends with WritePrivately. Column widths live as one
 * comma-separated string per view name. Dates are stored as fractional days since 1899-12-30 and
 * converted to and from system_clock time points by loader and saver closures handed to the
 * check-date store.
 */
#include "ui/settings.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <filesystem>

#include "common/user_folders.h"
#include "model/connection_rules.h"

namespace kelmar::ui {

namespace {

// The settings name the customer's ports and folders: written out now, and
// kept the user's alone (its folder 0700, the file 0600).
void WritePrivately(QSettings& q) {
  // Sync first, so the file exists on disk before its folder's and its own permissions are
  // tightened.
  q.sync();
  const std::filesystem::path file = q.fileName().toStdString();
  MakePrivateFolder(file.parent_path());
  MakePrivateFile(file);
}

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 counted from 1899-12-30
constexpr double kSecondsPerDay = 86400.0;

constexpr const char* kHistoryKey = "Terminal/History";

// For example, a view named "ports" is kept under "Columns/ports".
QString ColumnsKey(const QString& name) { return "Columns/" + name; }

// The stored widths, one per logical column; 0 where none is stored.
QList<int> StoredWidths(const QString& name) {
  QSettings q(kSettingsOrganization, kSettingsApplication);
  QList<int> widths;
  // Text that is not a number, or a negative one, gives 0, which ApplyWidths treats as nothing
  // stored; "120,0,80" gives [120, 0, 80].
  for (const QString& w : q.value(ColumnsKey(name)).toString().split(',', Qt::SkipEmptyParts))
    widths << std::max(0, w.toInt());
  return widths;
}

void ApplyWidths(QHeaderView* header, const QList<int>& widths) {
  // Walks only the columns that both the header and the stored list have; zero widths and
  // stretched or fixed columns keep the size the view gives them.
  for (int i = 0; i < header->count() && i < widths.size(); ++i)
    if (widths[i] > 0 && header->sectionResizeMode(i) == QHeaderView::Interactive)
      header->resizeSection(i, widths[i]);
}

// Each id gets its own pair of keys; id 3 is "LastCheckUpdate3" and "LastUpdateTaken3".
QString CheckKey(int id) { return QString("LastCheckUpdate%1").arg(id); }
QString TakenKey(int id) { return QString("LastUpdateTaken%1").arg(id); }

// Dates as days since 1899-12-30, as the check date has always been stored.
TCheckDateStore::TLoad DateLoader(QString (*key)(int)) {
  return [key](int id) -> std::optional<std::chrono::system_clock::time_point> {
    QSettings q(kSettingsOrganization, kSettingsApplication);
    bool ok = false;
    const double days = q.value(key(id)).toDouble(&ok);
    // A missing or non-numeric value, or one at or before day zero, reads as no date.
    if (!ok || days <= 0) return std::nullopt;
    // Days are shifted to the Unix epoch, which system_clock counts from, then scaled to seconds:
    // 25570.5 gives 1.5 × 86400 = 129600 s, which is 1970-01-02 12:00 UTC; any fraction of a
    // second is dropped.
    const auto secs = static_cast<long long>((days - kUnixEpochDays) * kSecondsPerDay);
    return std::chrono::system_clock::time_point(std::chrono::seconds(secs));
  };
}

TCheckDateStore::TSave DateSaver(QString (*key)(int)) {
  return [key](int id, std::chrono::system_clock::time_point when) {
    QSettings q(kSettingsOrganization, kSettingsApplication);
    // The reverse of the loader: 129600 s is 1.5 days, stored as 25570.5.
    const double secs = std::chrono::duration<double>(when.time_since_epoch()).count();
    q.setValue(key(id), secs / kSecondsPerDay + kUnixEpochDays);
    WritePrivately(q);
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
  // contains keeps the caller's default port when none was stored, where a plain value() would
  // give an empty string.
  if (q.contains("Port")) s.Port = q.value("Port").toString().toStdString();
  const QByteArray geometry = q.value("Geometry").toByteArray();
  // Geometry's bytes are copied into the string as they are, with no text conversion.
  s.Geometry.assign(geometry.constData(), static_cast<std::size_t>(geometry.size()));
  s.ImageFolder = q.value("ImageFolder").toString().toStdString();
  if (q.contains("Timeout")) {
    bool ok = false;
    const qlonglong stored = q.value("Timeout").toLongLong(&ok);
    // A value that isn't an integer is passed on as 0 for TimeoutFromSettings to judge.
    s.Timeout = TimeoutFromSettings(ok ? stored : 0);
  }
  if (q.contains("SnapshotsKept")) {
    bool ok = false;
    const qlonglong stored = q.value("SnapshotsKept").toLongLong(&ok);
    s.SnapshotsKept = SnapshotsKeptFrom(ok ? stored : 0);
  }
  return s;
}

void SaveSettings(const TSettings& s) {
  QSettings q(kSettingsOrganization, kSettingsApplication);
  q.setValue("Port", QString::fromStdString(s.Port));
  q.setValue("Timeout", s.Timeout);
  q.setValue("Geometry", QByteArray(s.Geometry.data(), static_cast<qsizetype>(s.Geometry.size())));
  q.setValue("ImageFolder", QString::fromStdString(s.ImageFolder));
  q.setValue("SnapshotsKept", s.SnapshotsKept);
  WritePrivately(q);
}

std::vector<std::string> LoadTerminalHistory() {
  QSettings q(kSettingsOrganization, kSettingsApplication);
  std::vector<std::string> lines;
  for (const QString& line : q.value(kHistoryKey).toStringList()) lines.push_back(line.toStdString());
  return lines;
}

void SaveTerminalHistory(const std::vector<std::string>& lines) {
  QSettings q(kSettingsOrganization, kSettingsApplication);
  QStringList list;
  for (const std::string& line : lines) list << QString::fromStdString(line);
  q.setValue(kHistoryKey, list);
  WritePrivately(q);
}

void KeepColumnWidths(QHeaderView* header, const QString& name) {
  ApplyWidths(header, StoredWidths(name));
  QObject::connect(header, &QHeaderView::sectionCountChanged, header,
                   [header, name] { ApplyWidths(header, StoredWidths(name)); });
  QObject::connect(header, &QHeaderView::sectionResized, header, [header, name](int column, int, int width) {
    // Only what the user can drag: stretched and fixed columns follow the view.
    if (header->sectionResizeMode(column) != QHeaderView::Interactive || width <= 0) return;
    // The stored list is read again on each resize, so widths already written for the view's other
    // columns are kept.
    QList<int> widths = StoredWidths(name);
    while (widths.size() <= column) widths << 0;
    widths[column] = width;
    QStringList text;
    for (int w : widths) text << QString::number(w);
    QSettings q(kSettingsOrganization, kSettingsApplication);
    q.setValue(ColumnsKey(name), text.join(','));
    WritePrivately(q);
  });
}

TCheckDateStore SettingsCheckDateStore() {
  // Each date's loader and saver share one key function, so what is saved is read back from the
  // same key; the four go in the order the store takes them.
  return {DateLoader(CheckKey), DateSaver(CheckKey), DateLoader(TakenKey), DateSaver(TakenKey)};
}

}  // namespace kelmar::ui
