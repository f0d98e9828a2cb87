// The connection settings, the window's place, the last image folder, the
// update-check date, the terminal's last commands and the views' column
// widths, kept per user in QSettings under the names below.
#pragma once

#include <string>
#include <vector>

class QHeaderView;
class QString;

#include "model/snapshot.h"
#include "parsinfo/update_manager.h"

namespace kelmar::ui {

// The one place the settings store is named.
inline constexpr const char* kSettingsOrganization = "Orvex";
inline constexpr const char* kSettingsApplication = "Kelmar740";
// Gives the application those names (for QSettings made without names).
void NameApplication();

struct TSettings {
  std::string Port;
  int Timeout = 400;
  std::string Geometry;     // the window's size and place, as Qt saves them; empty: the defaults
  std::string ImageFolder;  // where the last image was opened or saved; empty: none yet
  int SnapshotsKept = kSnapshotsKept;  // per device, before overwrites
};

// defaultPort stands for "COM1": the first port the system lists. Missing
// or unreadable values keep the defaults; a time-out outside 1…60000 ms
// gives the default.
TSettings LoadSettings(const std::string& defaultPort);
void SaveSettings(const TSettings& s);

// The terminal's last commands, oldest first, as a shell keeps them between runs.
std::vector<std::string> LoadTerminalHistory();
void SaveTerminalHistory(const std::vector<std::string>& lines);

// The column widths of a view, kept under its name: the stored widths are
// applied now (and to columns the view gets later), and every column the
// user resizes is stored at once.
void KeepColumnWidths(QHeaderView* header, const QString& name);

// The update check's date store: "LastCheckUpdate<id>", days since
// 1899-12-30 as a double.
TCheckDateStore SettingsCheckDateStore();

}  // namespace kelmar::ui
