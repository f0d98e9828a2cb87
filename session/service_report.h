// The service report's content: what a technician hands over and files
// after working on a device — the device and its configuration (from its
// newest snapshot in the period, after the last write or before a later one,
// or an image the technician names), every
// journal entry of the device in the period with its values named by the
// parameter database, the test fills, and the snapshots with their MD5.
// Gathered once here; the window prints it, the command line prints it or
// writes it as data, and report/ paints it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/image_summary.h"
#include "model/journal.h"
#include "session/journal_view.h"

namespace kelmar {

class TConfigTable;
class TJournal;
class TParInfoList;

struct TReportRequest {
  std::int64_t deviceId = 0;
  std::string since, until;      // "YYYY-MM-DD"; empty: from the start / to today
  std::string station;           // empty: the one remembered for the device
  std::string technician;        // empty: the one remembered
  std::filesystem::path image;   // the device's data from this image; empty: the newest snapshot
  std::string programVersion;    // "Kelmar 740 1.06 ..."
  std::string printed;           // when printed, "YYYY-MM-DD HH:MM"; empty: now
  bool demo = false;             // the built-in demo device, not a real one of that ID
  // The entries to report instead of this journal's (the company's record:
  // every technician's work on the device); the period still applies.
  std::optional<std::vector<TJournalEntry>> entries;
};

// A journal value as the report names it.
using TReportValue = TNamedValue;

struct TReportChange {
  std::string time, operation, result, frontEnd, port;
  std::string zone;  // the time's offset from UTC, "+03:00"
  bool done = false;
  std::vector<TReportValue> values;  // the changed ones first
  std::size_t unchanged = 0;          // written unchanged, not listed
};

struct TReportFill {
  std::string time, frontEnd;
  std::string zone;  // the time's offset from UTC
  int side = 0, nozzle = 0;
  std::string doseKind;
  double dose = 0;
  std::optional<double> sum, volume, mass;
  std::string ended;
};

struct TReportSnapshot {
  std::string time;  // from the file's name
  std::string zone;  // that local time's offset, "+03:00"
  std::string file;  // the file's name
  std::string path;
  std::string md5;   // as md5sum prints it; empty when the file is gone
  bool after = false;  // read back after a write, not saved before one
};

struct TServiceReport {
  std::string station, technician, since, until, printed, programVersion;
  std::int64_t deviceId = 0;
  bool demo = false;  // the built-in demo device's work: "демонстрационное устройство"
  // The device's data: where they come from ("снимок ..." / "образ ..."),
  // or why there are none (then only the journal is listed).
  bool haveDevice = false;
  std::string deviceSource;
  std::string noDeviceText;
  std::string kind, release, project, variant;
  std::optional<TImageSummary> summary;   // sides, nozzles, addresses, protocols
  std::shared_ptr<TConfigTable> config;   // the configuration page's table, for its drawing
  std::string noConfigText;               // a kind without such a configuration
  std::vector<TReportChange> changes;     // oldest first
  std::vector<TReportFill> fills;
  std::vector<TReportSnapshot> snapshots;
};

// "Неверная дата ...": empty when the text is a real date "YYYY-MM-DD".
std::string ReportDateProblem(const std::string& date);
// Why a period cannot be reported: its start after its end. Empty when fine.
std::string ReportPeriodProblem(const std::string& since, const std::string& until);

// The content; the error's text when the request cannot be met (a bad date,
// an image that cannot be read, a device of which the period holds neither an
// entry nor a snapshot). A station or technician the request leaves empty
// comes from what was remembered. names: the parameter database (may be null:
// values are then named by their code).
std::optional<TServiceReport> BuildServiceReport(const TJournal& journal, const TReportRequest& request,
                                                 const TParInfoList* names, std::string& error);

// Remembers the station (per device) and the technician the request gives,
// once a report has been made with them.
void RememberReportNames(TJournal& journal, const TReportRequest& request);

// "В журнале нет записей об устройстве ID 5555".
std::string NoRecordsText(std::int64_t deviceId);

// A volume, mass or sum as the window shows it, two decimals after a comma: "2,00".
std::string AmountText(double value);

}  // namespace kelmar
