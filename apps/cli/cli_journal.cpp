#include "apps/cli/cli_journal.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <ostream>

#include "apps/cli/cli_run.h"
#include "apps/cli/json_out.h"
#include "model/journal.h"
#include "parsinfo/par_info.h"
#include "session/journal_view.h"

namespace kelmar::cli {

namespace {

}  // namespace

// Values are named by the same database as in the window.
TParameterNames::TParameterNames()
    : database_(ui_, [](TParsInfoManager&, pugi::xml_document& doc, bool) { SetParsInfo(&doc); }) {}

const TParInfoList* TParameterNames::List() const { return ParsInfo(); }

int Journal(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TJournal journal(TJournal::DefaultPath());
  if (!journal.Notice().empty()) err << "kelmar740-cli: " << journal.Notice() << "\n";
  if (!journal.Ok()) return Fail(err, journal.Error());
  TJournalFilter filter;
  filter.deviceId = o.deviceId;
  filter.since = o.since;
  filter.scope = o.demo ? TDeviceScope::Demo : TDeviceScope::Real;
  const std::vector<TJournalEntry> entries = journal.List(filter);
  const TParameterNames names;
  if (o.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const TJournalEntry& e : entries) {
      // Every value, in the order written: data for a program, not a reading.
      nlohmann::json values = nlohmann::json::array();
      for (const TChangeValue& v : e.values) {
        const TNamedValue n = NameValue(v, names.List(), e.kind);
        values.push_back({{"parameter", NumberJson(v.code)},
                          {"register", v.instance},
                          {"name", n.name},
                          {"old", v.oldValue},
                          {"new", v.newValue},
                          {"changed", n.changed}});
      }
      list.push_back({{"entry", e.entry},
                      {"uid", e.uid},
                      {"time", IsoTime(e)},
                      {"demo", e.demo},
                      {"imageId", e.imageDeviceId ? nlohmann::json(*e.imageDeviceId) : nlohmann::json(nullptr)},
                      {"technician", e.technician.empty() ? nlohmann::json(nullptr) : nlohmann::json(e.technician)},
                      {"station", e.station.empty() ? nlohmann::json(nullptr) : nlohmann::json(e.station)},
                      {"snapshotAfter", e.snapshotAfter.empty() ? nlohmann::json(nullptr) : nlohmann::json(e.snapshotAfter)},
                      {"kind", e.kind},
                      {"id", e.deviceId == 0 ? nlohmann::json(nullptr) : nlohmann::json(e.deviceId)},
                      {"port", e.port},
                      {"frontEnd", e.frontEnd},
                      {"operation", e.operation},
                      {"result", e.result},
                      {"snapshot", e.snapshot.empty() ? nlohmann::json(nullptr) : nlohmann::json(e.snapshot)},
                      {"writtenValues", std::move(values)}});
    }
    PrintJson(out, {{"entries", std::move(list)}});
    return kExitOk;
  }
  if (entries.empty()) out << "Записей нет\n";
  for (const TJournalEntry& e : entries) {
    out << e.time << "  " << (e.kind.empty() ? "?" : e.kind) << " ID " << e.deviceId
        << (e.demo ? " (демонстрационное устройство)" : "") << "  " << e.port << " ("
        << e.frontEnd << ")  " << e.operation << ": " << e.result << "\n";
    if (!e.snapshot.empty()) out << "    снимок до записи: " << e.snapshot << "\n";
    const TNamedValues named = NameValues(e.values, names.List(), o.allValues, e.kind);
    for (const TNamedValue& v : named.shown) out << "    " << NamedValueText(v) << "\n";
    if (named.unchanged > 0) out << "    " << UnchangedText(named.unchanged) << " (все: --all)\n";
  }
  return kExitOk;
}

}  // namespace kelmar::cli
