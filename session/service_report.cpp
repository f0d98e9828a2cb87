/*
 * Gathers a service report from the journal, the device's snapshot folders and, if named, an
 * image. BuildServiceReport checks the dates and fills the header from the request or from
 * remembered settings. It then turns the device's entries in the period into fills and changes,
 * oldest first, and collects the snapshot files that entries name or the folders hold. Finally it
 * loads one device document to describe its kind and configuration. The helpers above it parse
 * snapshot names, filter by period, find folders and hash files.
 */
#include "session/service_report.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <sstream>
#include <system_error>

#include "common/path_text.h"
#include "common/platform.h"
#include "image/dev_text.h"
#include "image/xml_tree.h"
#include "model/config_table.h"
#include "model/journal.h"
#include "model/snapshot.h"
#include "parsinfo/par_info.h"

namespace kelmar {

namespace fs = std::filesystem;

namespace {

// Every format passed here fits the 32-byte buffer: "%Y-%m-%d %H:%M" gives 16 characters.
std::string Now(const char* format) {
  const std::time_t t = std::time(nullptr);
  const std::tm tm = platform::LocalTime(t);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}
std::string Today() { return Now("%Y-%m-%d"); }

// "2026-12-13_10-15-02.dev" (or "...-2.dev") as "2026-12-13 10:15:02"; empty when not such a name.
std::string SnapshotTime(const std::string& name) {
  // Only the separator positions are checked, not the digits; the caller drops any snapshot that
  // gives empty. "2026-12-13_10-15-02-2.dev" keeps its first 19 characters, so both files of that
  // second share one time.
  if (name.size() < 19 || name[4] != '-' || name[7] != '-' || name[10] != '_' || name[13] != '-' || name[16] != '-')
    return {};
  std::string t = name.substr(0, 19);
  t[10] = ' ';
  t[13] = t[16] = ':';
  return t;
}

// Within the period: since and until are whole days.
bool InPeriod(const std::string& time, const std::string& since, const std::string& until) {
  // Plain string comparison works because both sides start "YYYY-MM-DD". Since "2026-12-13" is
  // less than "2026-12-13 10:15:02", the first day counts. Until compares only the date part, so
  // "2026-12-13 23:59:59" is within until "2026-12-13".
  if (!since.empty() && time < since) return false;
  if (!until.empty() && time.substr(0, 10) > until) return false;
  return true;
}

// The snapshot folders of the device: of the kind given, or of every kind.
std::vector<fs::path> SnapshotFolders(const std::string& kind, std::int64_t id, bool demo) {
  // Without a kind, every sibling folder named prefix, kind and "-" plus the ID is taken. For ID
  // 5, "740-5" matches with kind "740", while "740-15" does not end in "-5".
  if (!kind.empty()) return {SnapshotFolder(kind, id, demo)};
  std::vector<fs::path> out;
  const fs::path any = SnapshotFolder("", id, demo);
  const std::string prefix = demo ? "demo-" : "";
  const std::string suffix = "-" + std::to_string(id);
  std::error_code ec;
  // A directory that cannot be opened or stepped ends the loop quietly, keeping the folders found
  // so far.
  for (fs::directory_iterator it(any.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = PathText(it->path().filename());
    // The name must be longer than prefix plus suffix, so the kind between them is never empty.
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string k = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // "demo-740-1" is no real device's folder.
    if (!demo && k.rfind("demo-", 0) == 0) continue;
    out.push_back(it->path());
  }
  return out;
}

// Empty when the file cannot be opened or read; a snapshot with an empty MD5 is never loaded as
// the device's data.
std::string FileMd5(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return in.bad() ? std::string() : Md5Hex(bytes.str());
}

std::string FirstValue(TXmlTree& doc, const char* code) {
  pugi::xml_node par = doc.ParByCode(code);
  if (!par) return {};
  pugi::xml_node value = par.child("value");
  return value ? value.text().get() : std::string();
}

}  // namespace

// 2 becomes "2.00", then "2,00". A value such as -0.001 rounds to "-0.00" and is shown as "0,00".
std::string AmountText(double value) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  std::string s(buf, res.ptr);
  if (s == "-0.00") s = "0.00";
  std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

// stoi only sees digits once the shape holds. "2026-02-30" has the shape, but ok() rejects it;
// "2026-2-3" fails the shape.
std::string ReportDateProblem(const std::string& s) {
  const bool shape = s.size() == 10 && s[4] == '-' && s[7] == '-' &&
                     std::all_of(s.begin(), s.end(), [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
  if (shape) {
    const int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(5, 2)), d = std::stoi(s.substr(8, 2));
    const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                                          std::chrono::day{static_cast<unsigned>(d)}};
    if (ymd.ok()) return {};
  }
  return "Неверная дата \"" + s + "\": нужна дата в виде ГГГГ-ММ-ДД";
}

std::string ReportPeriodProblem(const std::string& since, const std::string& until) {
  // An open bound never conflicts. Since "2026-12-14" with until "2026-12-13" compares as later,
  // the period is refused.
  if (since.empty() || until.empty() || !(until < since)) return {};
  return "Начало периода (" + since + ") позже его конца (" + until + ")";
}

void RememberReportNames(TJournal& journal, const TReportRequest& r) {
  // The demo device's station would become a real device's of the same ID.
  if (!r.station.empty() && !r.demo) journal.SetStation(r.deviceId, r.station);
  if (!r.technician.empty()) journal.SetSetting(kTechnicianSetting, r.technician);
}

std::string NoRecordsText(std::int64_t deviceId) {
  return "В журнале нет записей об устройстве ID " + std::to_string(deviceId);
}

std::optional<TServiceReport> BuildServiceReport(const TJournal& journal, const TReportRequest& q,
                                                 const TParInfoList* names, std::string& error) {
  // Both bounds are checked first, so the period comparison only sees well-formed dates.
  for (const std::string* date : {&q.since, &q.until})
    if (!date->empty())
      if (std::string why = ReportDateProblem(*date); !why.empty()) {
        error = why;
        return std::nullopt;
      }
  if (error = ReportPeriodProblem(q.since, q.until); !error.empty()) return std::nullopt;
  TServiceReport r;
  r.deviceId = q.deviceId;
  r.demo = q.demo;
  // A demo request never takes a remembered station, just as RememberReportNames never stores one
  // for demo.
  r.station = q.station.empty() && !q.demo ? journal.Station(q.deviceId) : q.station;
  r.technician = q.technician.empty() ? journal.Setting(kTechnicianSetting) : q.technician;
  r.since = q.since;
  // Without an until, the report ends on the print day: the date part of the request's printed
  // time, else today.
  r.until = q.until.empty() ? (q.printed.empty() ? Today() : q.printed.substr(0, 10)) : q.until;
  r.printed = q.printed.empty() ? Now("%Y-%m-%d %H:%M") : q.printed;
  r.programVersion = q.programVersion;

  TJournalFilter filter;
  filter.deviceId = q.deviceId;
  filter.since = q.since;
  filter.until = q.until;
  filter.scope = q.demo ? TDeviceScope::Demo : TDeviceScope::Real;
  // Entries the request supplies are filtered here by device and period; the journal's own come
  // through the filter.
  std::vector<TJournalEntry> entries = q.entries ? *q.entries : journal.List(filter);
  if (q.entries)
    std::erase_if(entries, [&](const TJournalEntry& e) {
      return e.deviceId != q.deviceId || !InPeriod(e.time, q.since, q.until);
    });
  std::reverse(entries.begin(), entries.end());  // oldest first, as the work went

  std::string kind;
  std::map<std::string, TReportSnapshot> snapshots;  // by path
  for (const TJournalEntry& e : entries) {
    // Entries run oldest first, so the newest entry that names a kind decides it.
    if (!e.kind.empty()) kind = e.kind;
    if (e.fill) {
      TReportFill f;
      f.time = e.time;
      f.zone = e.zone;
      f.frontEnd = e.frontEnd;
      f.side = e.fill->side;
      f.nozzle = e.fill->nozzle;
      f.doseKind = e.fill->doseKind;
      f.dose = e.fill->dose;
      f.sum = e.fill->sum;
      f.volume = e.fill->volume;
      f.mass = e.fill->mass;
      f.ended = e.fill->ended;
      r.fills.push_back(std::move(f));
    }
    // Keyed by path, a snapshot named by several entries, or also found in a folder, is one item;
    // after stays set once any entry names it so.
    if (!e.snapshot.empty()) snapshots[e.snapshot].path = e.snapshot;
    if (!e.snapshotAfter.empty()) {
      snapshots[e.snapshotAfter].path = e.snapshotAfter;
      snapshots[e.snapshotAfter].after = true;
    }
    if (e.fill) continue;  // listed once, among the fills
    TReportChange c;
    c.time = e.time;
    c.zone = e.zone;
    c.operation = e.operation;
    c.result = e.result;
    c.done = e.result == kJournalDone;
    c.frontEnd = e.frontEnd;
    c.port = e.port;
    TNamedValues named = NameValues(e.values, names, false, e.kind);
    c.values = std::move(named.shown);
    c.unchanged = named.unchanged;
    r.changes.push_back(std::move(c));
  }
  // Snapshots the device's folders hold from the period, linked to a write or
  // not: of the kind the entries name, or of any kind when none do.
  for (const fs::path& folder : SnapshotFolders(kind, q.deviceId, q.demo)) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".dev") snapshots[PathText(it->path())].path = PathText(it->path());
  }
  // A snapshot whose name gives no time, or a time outside the period, is dropped even when an
  // entry in the period links it.
  for (auto& [path, s] : snapshots) {
    s.file = PathText(PathFromText(path).filename());
    s.time = SnapshotTime(s.file);
    if (s.time.empty() || !InPeriod(s.time, q.since, q.until)) continue;
    s.zone = LocalZoneAt(s.time);
    s.md5 = FileMd5(path);
    r.snapshots.push_back(s);
  }
  // Within one second: "…-02.dev" before "…-02-2.dev", and a write's "before" before its "after".
  std::sort(r.snapshots.begin(), r.snapshots.end(), [](const TReportSnapshot& a, const TReportSnapshot& b) {
    if (a.time != b.time) return a.time < b.time;
    // Equal times: the one not after sorts first. Then the shorter name, so "-02-9.dev" precedes
    // "-02-10.dev".
    if (a.after != b.after) return b.after;
    if (a.file.size() != b.file.size()) return a.file.size() < b.file.size();
    return a.file < b.file;
  });
  // Nothing known of the device: no page a station owner could sign as its record.
  if (entries.empty() && r.snapshots.empty() && q.image.empty()) {
    error = NoRecordsText(q.deviceId);
    return std::nullopt;
  }
  // A period from the start of the record has that start as its first day.
  if (r.since.empty()) {
    // The earliest day among entries and snapshots. With neither, only an image, since becomes
    // until: a one-day period.
    std::string first = entries.empty() ? std::string() : entries.front().time.substr(0, 10);
    if (!r.snapshots.empty() && (first.empty() || r.snapshots.front().time.substr(0, 10) < first))
      first = r.snapshots.front().time.substr(0, 10);
    r.since = first.empty() ? r.until : first;
  }

  // The device's data: the image named, else the newest readable snapshot.
  auto doc = std::make_shared<TXmlTree>();
  if (!q.image.empty()) {
    std::string why;
    if (!doc->LoadFromFile(q.image, why)) {
      error = why;
      return std::nullopt;
    }
    // An image whose ID cannot be read keeps -1 and is refused as not being the device's.
    std::int64_t id = -1;
    try {
      id = doc->ID();
    } catch (const std::exception&) {
    }
    if (id != q.deviceId) {
      error = "Образ " + PathText(q.image.filename()) + " снят не с устройства ID " + std::to_string(q.deviceId);
      return std::nullopt;
    }
    r.haveDevice = true;
    r.deviceSource = "образ " + PathText(q.image.filename());
  } else {
    // Newest first; a snapshot with an empty MD5, or one that fails to load, gives way to the next
    // older one.
    for (auto it = r.snapshots.rbegin(); it != r.snapshots.rend() && !r.haveDevice; ++it) {
      std::string why;
      if (!it->md5.empty() && doc->LoadFromFile(it->path, why)) {
        r.haveDevice = true;
        // The newest state the period knows: after the last write, or before a later one.
        r.deviceSource = std::string(it->after ? "снимок после записи, " : "снимок перед записью, ") + it->time +
                         " (" + it->file + ")";
      }
    }
    if (!r.haveDevice)
      r.noDeviceText = "Снимков устройства за период нет и образ не указан: отчёт содержит только журнал изменений";
  }
  if (r.haveDevice) {
    r.kind = doc->DevTypeName();
    r.release = FirstValue(*doc, "53");
    r.project = FirstValue(*doc, "54");
    r.variant = FirstValue(*doc, "55");
    std::string why;
    r.summary = SummarizeImage(*doc, why);
    const TCmdDevice devKind = DocumentKind(*doc);
    auto table = std::make_shared<TConfigTable>();
    // dvR2VzM gets only the text saying it has no such configuration. Other kinds' tables are
    // sorted and kept, or the load's reason is reported instead.
    if (devKind == dvR2VzM) r.noConfigText = NoConfigurationText(devKind);
    else if (table->LoadFromXmlTree(*doc, why)) {
      table->SortRows();
      table->ShowErrors(nullptr, nullptr);
      r.config = std::move(table);
    } else {
      r.noConfigText = why;
    }
  } else {
    // Without device data, the kind is the one the entries named, empty if none did.
    r.kind = kind;
  }
  return r;
}

}  // namespace kelmar
