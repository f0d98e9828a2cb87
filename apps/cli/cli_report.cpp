/*
 * Builds a device's service report for a period and writes it as a PDF, as JSON on standard
 * output, or as both. Report checks the options and opens the default journal. It fills a
 * TReportRequest, which takes entries from CompanyReportEntries when o.serverFrom is set, and
 * passes it to BuildServiceReport. With --json and no -o only JSON is printed and Qt is never
 * started. Otherwise a headless QGuiApplication is kept alive while WriteServiceReportPdf paints.
 * ReportJson turns the report into nested JSON objects and arrays, with null for every value the
 * report leaves empty.
 */
#include "apps/cli/cli_report.h"

#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <ostream>

#include "apps/cli/cli_company.h"
#include "apps/cli/cli_journal.h"
#include "apps/cli/cli_run.h"
#include "apps/cli/json_out.h"
#include "common/build_info.h"
#include "common/event_loop_dispatcher.h"
#include "common/file_checks.h"
#include "common/platform.h"
#include "model/journal.h"
#include "parsinfo/par_info.h"
#include "parsinfo/pars_info_manager.h"
#include "report/report_painter.h"
#include "session/service_report.h"

namespace kelmar::cli {

namespace {

// An absent measurement becomes JSON null rather than 0, so a reader can tell "not measured" from
// zero.
nlohmann::json Optional(const std::optional<double>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); }
// An empty text becomes null, so consumers test for absence instead of comparing with "".
nlohmann::json OrNull(const std::string& s) { return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(s); }

// ISO 8601 with the offset: "2026-12-13T10:15:02+03:00".
std::string Iso(std::string time, const std::string& zone) {
  // Only the date/time separator at index 10 is replaced, for example "2026-12-13 10:15:02" with
  // zone "+03:00". Shorter strings, or strings with anything else there, get the zone appended
  // unchanged.
  if (time.size() > 10 && time[10] == ' ') time[10] = 'T';
  return time + zone;
}

nlohmann::json ReportJson(const TServiceReport& r) {
  nlohmann::json device = {{"id", r.deviceId}, {"demo", r.demo}, {"kind", OrNull(r.kind)}};
  // A report without a device still has a deviceData object: source is null and the note says why,
  // so the two shapes never mix fields.
  if (r.haveDevice) {
    device["source"] = r.deviceSource;
    device["release"] = OrNull(r.release);
    device["project"] = OrNull(r.project);
    device["variant"] = OrNull(r.variant);
  } else {
    device["source"] = nullptr;
    device["note"] = r.noDeviceText;
  }
  nlohmann::json sides = nlohmann::json::array();
  // Without a summary, sides stays an empty array rather than null.
  if (r.summary)
    for (const TSideSummary& s : r.summary->sides) {
      nlohmann::json nozzles = nlohmann::json::array();
      // The same fields as the configuration of "config --json".
      for (const TNozzleSummary& n : s.nozzleList) nozzles.push_back({{"addr", n.addr}, {"mode", n.mode}});
      sides.push_back({{"num", s.num},
                       {"nozzles", s.nozzles},
                       {"channel", s.channel},
                       {"addr", s.addr},
                       {"proto", s.protoName},
                       {"ifsfAddr", s.ifsfAddr},
                       {"nozzleList", std::move(nozzles)}});
    }
  nlohmann::json changes = nlohmann::json::array();
  for (const TReportChange& c : r.changes) {
    nlohmann::json values = nlohmann::json::array();
    for (const TReportValue& v : c.values)
      values.push_back({{"parameter", NumberJson(v.code)},
                        {"name", v.name},
                        {"units", v.units},
                        {"old", OrNull(v.oldValue)},
                        {"new", v.newValue},
                        {"refused", OrNull(v.refused)},
                        {"adjustment", v.adjusted}});
    changes.push_back({{"time", Iso(c.time, c.zone)},
                       {"operation", c.operation},
                       {"frontEnd", c.frontEnd},
                       {"port", c.port},
                       {"result", c.result},
                       {"done", c.done},
                       {"writtenValues", std::move(values)},
                       {"unchanged", c.unchanged}});
  }
  nlohmann::json fills = nlohmann::json::array();
  for (const TReportFill& f : r.fills)
    fills.push_back({{"time", Iso(f.time, f.zone)},
                     {"side", f.side},
                     {"nozzle", f.nozzle},
                     {"doseKind", f.doseKind},
                     {"dose", f.dose},
                     {"volume", Optional(f.volume)},
                     {"mass", Optional(f.mass)},
                     {"sum", Optional(f.sum)},
                     {"ended", f.ended}});
  nlohmann::json snapshots = nlohmann::json::array();
  for (const TReportSnapshot& s : r.snapshots)
    snapshots.push_back({{"time", Iso(s.time, s.zone)}, {"file", s.file}, {"path", s.path}, {"md5", OrNull(s.md5)}, {"after", s.after}});
  // until, printed and program are always written as given, while station, technician and since
  // turn null when empty. configurationNote is non-null only when there is a device and
  // noConfigText is non-empty.
  return {{"station", OrNull(r.station)},
          {"technician", OrNull(r.technician)},
          {"since", OrNull(r.since)},
          {"until", r.until},
          {"printed", r.printed},
          {"program", r.programVersion},
          {"deviceData", std::move(device)},
          // The configuration as "config --json" gives it; the note says why a kind has none.
          {"sides", std::move(sides)},
          {"configurationNote", r.haveDevice && !r.noConfigText.empty() ? nlohmann::json(r.noConfigText)
                                                                        : nlohmann::json(nullptr)},
          {"changes", std::move(changes)},
          {"fills", std::move(fills)},
          {"snapshots", std::move(snapshots)}};
}

// Qt's painting without a display: the command line never shows a window.
std::unique_ptr<QGuiApplication> StartPainting() {
  // An application object already exists, so its painting is used as it is and the caller's
  // pointer owns nothing.
  if (QCoreApplication::instance()) return nullptr;
  // A platform chosen in the environment is kept; only when none is set does painting go
  // offscreen.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) platform::SetEnv("QT_QPA_PLATFORM", "offscreen");
  // Qt's own notes (a missing runtime folder...) are no message of ours.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  // These are static because QGuiApplication keeps references to argc and argv for its whole life,
  // and locals would dangle once this function returns.
  static int argc = 1;
  static char name[] = "kelmar740-cli";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace

int Report(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  // The checks come before the journal is opened, so a usage error never touches the journal or
  // the device.
  if (!o.json && o.output.empty()) return Usage(err, "не указан файл отчёта: -o FILE.pdf", o.command);
  if (!o.deviceId) return Usage(err, "не указан ID-номер устройства: --id N", o.command);
  // A PDF on standard output would interleave with the JSON printed there.
  if (o.json && IsStandardOutput(o.output))
    return Usage(err, "отчёт PDF в стандартный вывод (-o -) не совмещается с --json", o.command);
  TJournal journal(TJournal::DefaultPath());
  // A notice is only reported; a journal that is not Ok ends the command with the device exit
  // code.
  if (!journal.Notice().empty()) err << "kelmar740-cli: " << journal.Notice() << "\n";
  if (!journal.Ok()) return Fail(err, journal.Error());

  TReportRequest request;
  request.deviceId = *o.deviceId;
  request.since = o.since;
  request.until = o.until;
  request.station = o.station;
  request.technician = o.technician;
  request.image = o.image;
  request.demo = o.demo;
  request.programVersion = BuildInfo().productName + " " + BuildInfo().productVersion;
  if (!o.serverFrom.empty()) {
    std::vector<TJournalEntry> company;
    // CompanyReportEntries is given err to report its own failure; here only the exit code is
    // chosen.
    if (!CompanyReportEntries(o, company, err)) return kExitDevice;
    request.entries = std::move(company);
  }
  const TParameterNames names;
  std::string error;
  std::optional<TServiceReport> report = BuildServiceReport(journal, request, names.List(), error);
  if (!report) return Fail(err, error);
  // The names are remembered only after a report was built, so a failed request leaves nothing
  // behind.
  RememberReportNames(journal, request);
  // JSON alone needs no painting, so Qt is never started on this path.
  if (o.json && o.output.empty()) {
    PrintJson(out, ReportJson(*report));
    return kExitOk;
  }
  // app must be held until WriteServiceReportPdf returns, since painting needs the application
  // object; a null pointer here means an existing one is used.
  const auto app = StartPainting();
  if (!WriteServiceReportPdf(*report, o.output, error)) return Fail(err, error);
  // The PDF is written first; if it fails, no JSON is printed.
  if (o.json) PrintJson(out, ReportJson(*report));
  return kExitOk;
}

}  // namespace kelmar::cli
