// The company's record: every technician's journal and snapshots in one
// PostgreSQL database. The laptop's journal stays the source of truth and
// works offline; a push sends what the server has not confirmed, exactly
// once (entry UUIDs, snapshots keyed by their SHA-256), and marks locally
// only what the server committed. Roles and grants in the database decide
// who may write. Each call opens its own connection and closes it: callable
// from any thread, never from the device's action queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/journal.h"

namespace kelmar {

// The schema versions this program works with: a server inside the range is
// used as it is, so laptops need not all upgrade at once.
inline constexpr int kCompanySchemaMin = 1;
inline constexpr int kCompanySchemaMax = 1;
// The group roles' prefix: role names are the whole cluster's.
inline constexpr const char* kCompanyRolePrefix = "kelmar_";

struct TCompanyDone {
  bool ok = false;
  std::string text;  // what was done, or why it failed (host and database named)
};

// Creates or upgrades the schema and the roles `<prefix>technician` (insert
// and read) and `<prefix>office` (read). Run by a role that may create roles.
TCompanyDone CompanyInit(const std::string& address, const std::string& prefix);

struct TPushOptions {
  std::string programVersion;
  std::size_t batch = 5000;  // entries per transaction
  std::function<void(std::int64_t sent)> progress;
};

struct TPushReport {
  bool ok = false;
  std::string error;             // a failure in the system's words (host and database only)
  std::int64_t sent = 0;         // entries the server took in this push
  std::int64_t already = 0;      // entries it already held, now marked here
  std::int64_t snapshots = 0;    // snapshots it took
  std::vector<std::string> conflicts;  // ids it holds with other content: not overwritten
};

// Sends every finished entry of a real device (values, fill, snapshots) that
// the server has not confirmed. Stopped at any moment, it resumes next time.
TPushReport PushJournal(TJournal& journal, const std::string& address, const TPushOptions& options);

struct TCompanyEntry {
  TJournalEntry entry;     // time and zone as recorded on the laptop
  std::string pushedBy;    // the database user who pushed it
  std::string programVersion;
};

struct TCompanyQuery {
  std::optional<std::int64_t> deviceId;
  std::string since;       // "YYYY-MM-DD"; empty: from the start
  std::string technician;  // the name as typed, or the database user
  std::size_t limit = 100000;
};

struct TCompanyEntries {
  bool ok = false;
  std::string error;
  std::vector<TCompanyEntry> entries;  // newest first
  std::size_t refused = 0;             // malformed rows, not shown
};

TCompanyEntries CompanyJournal(const std::string& address, const TCompanyQuery& query);

// The company's entries a window shows beside the laptop's own: those the
// local journal does not hold (the same id is the same entry).
std::vector<TCompanyEntry> OthersWork(std::vector<TCompanyEntry> company, const std::vector<TJournalEntry>& local);

// The company's entries as the service report lists them, newest first: whose
// work each was is told beside the program that did it.
std::vector<TJournalEntry> ReportEntries(std::vector<TCompanyEntry> company);

// A push's outcome in the system's words: what was sent, or why not.
std::string PushReportText(const TPushReport& report);

class TCompanyLink;

// One connection kept for several reads (a window's worker, the benchmark).
class TCompanyReader {
 public:
  explicit TCompanyReader(const std::string& address);
  ~TCompanyReader();
  TCompanyReader(const TCompanyReader&) = delete;
  TCompanyReader& operator=(const TCompanyReader&) = delete;
  bool Ok() const { return link_ != nullptr; }
  const std::string& Error() const { return error_; }
  TCompanyEntries Journal(const TCompanyQuery& query);

 private:
  std::string error_;
  std::unique_ptr<TCompanyLink> link_;
};

struct TCompanySnapshot {
  bool ok = false;
  std::string error;
  std::string name, md5, sha256, kind, content;
};

// The device's newest snapshot on the server, or the one saved under `name`.
TCompanySnapshot CompanySnapshot(const std::string& address, std::int64_t deviceId, const std::string& name);

// The entry's content as one text: the same id with another digest is another entry.
std::string EntryDigest(const TJournalEntry& entry);

}  // namespace kelmar
