/*
 * Lists change-journal entries as text or JSON and routes the journal command. It reads entries
 * from the local journal, or with --from from the company's server, and hands "journal push" to
 * the company code. TParameterNames builds its database member with a callback that passes the
 * loaded document to SetParsInfo; List then reads it back through ParsInfo. PrintEntries builds
 * one TParameterNames per call and names the written values of every entry with it. Entries from
 * the server come with a parallel list of who pushed each one: pushedBy in JSON, beside the
 * technician in text.
 */
#include "apps/cli/cli_journal.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <ostream>

#include "apps/cli/cli_company.h"
#include "apps/cli/cli_run.h"
#include "apps/cli/json_out.h"
#include "model/journal.h"
#include "parsinfo/par_info.h"
#include "session/journal_view.h"

namespace kelmar::cli {

// Values are named by the same database as in the window.
TParameterNames::TParameterNames()
    : database_(ui_, [](TParsInfoManager&, pugi::xml_document& doc, bool) { SetParsInfo(&doc); }) {}

// Reads the list through the global ParsInfo that the constructor's callback sets, not through a
// member.
const TParInfoList* TParameterNames::List() const { return ParsInfo(); }

namespace {

// One entry as data for a program; whose: the database user who pushed it
// to the company's server (an entry read from there).
nlohmann::json EntryJson(const TJournalEntry& e, const TParameterNames& names, const std::string* whose) {
  // Every value, in the order written: data for a program, not a reading.
  nlohmann::json values = nlohmann::json::array();
  for (const TChangeValue& v : e.values) {
    // NameValue gives each value its name and changed flag; unchanged values are kept here, unlike
    // in the text form.
    const TNamedValue n = NameValue(v, names.List(), e.kind);
    values.push_back({{"parameter", NumberJson(v.code)},
                      {"register", v.instance},
                      {"name", n.name},
                      {"old", v.oldValue},
                      {"new", v.newValue},
                      {"changed", n.changed}});
  }
  // Empty strings, a missing image id and a device id of 0 become JSON null, so a program can test
  // for absence.
  nlohmann::json out{{"entry", e.entry},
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
                     {"writtenValues", std::move(values)}};
  // pushedBy appears only for entries read from the server.
  if (whose) out["pushedBy"] = *whose;
  return out;
}

void PrintEntry(const TCliOptions& o, const TJournalEntry& e, const TParameterNames& names, const std::string* whose,
                std::ostream& out) {
  // A missing kind prints as "?".
  out << e.time << "  " << (e.kind.empty() ? "?" : e.kind) << " ID " << e.deviceId
      << (e.demo ? " (демонстрационное устройство)" : "") << "  " << e.port << " (" << e.frontEnd << ")  "
      << e.operation << ": " << e.result << "\n";
  if (whose)
    out << "    техник: " << (e.technician.empty() ? "не указан" : e.technician) << " (" << *whose << ")"
        << (e.station.empty() ? "" : ", АЗС: " + e.station) << "\n";
  if (!e.snapshot.empty()) out << "    снимок до записи: " << e.snapshot << "\n";
  // NameValues hides unchanged values unless --all is given; their count is then shown with a hint
  // to --all.
  const TNamedValues named = NameValues(e.values, names.List(), o.allValues, e.kind);
  for (const TNamedValue& v : named.shown) out << "    " << NamedValueText(v) << "\n";
  if (named.unchanged > 0) out << "    " << UnchangedText(named.unchanged) << " (все: --all)\n";
}

}  // namespace

void PrintEntries(const TCliOptions& o, const std::vector<TJournalEntry>& entries,
                  const std::vector<std::string>* pushedBy, std::ostream& out) {
  const TParameterNames names;
  // When given, pushedBy needs an element for each index of entries; local entries pass null.
  const auto whose = [&](std::size_t i) { return pushedBy ? &(*pushedBy)[i] : nullptr; };
  if (o.json) {
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < entries.size(); ++i) list.push_back(EntryJson(entries[i], names, whose(i)));
    PrintJson(out, {{"entries", std::move(list)}});
    return;
  }
  if (entries.empty()) out << "Записей нет\n";
  for (std::size_t i = 0; i < entries.size(); ++i) PrintEntry(o, entries[i], names, whose(i), out);
}

int Journal(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  // push is checked before --from, so "journal push" never reads from the server.
  if (o.action == "push") return JournalPush(o, out, err);
  if (!o.serverFrom.empty()) return CompanyJournalCommand(o, out, err);
  TJournal journal(TJournal::DefaultPath());
  // A journal notice is told on err but does not stop the listing; only a journal that is not Ok
  // does.
  if (!journal.Notice().empty()) err << "kelmar740-cli: " << journal.Notice() << "\n";
  if (!journal.Ok()) return Fail(err, journal.Error());
  TJournalFilter filter;
  filter.deviceId = o.deviceId;
  filter.since = o.since;
  // Only one scope is listed at a time: --demo lists demo-device entries, and without it only real
  // devices are listed.
  filter.scope = o.demo ? TDeviceScope::Demo : TDeviceScope::Real;
  PrintEntries(o, journal.List(filter), nullptr, out);
  return kExitOk;
}

}  // namespace kelmar::cli
