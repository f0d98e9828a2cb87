/*
 * Implements the commands that talk to the company's server: initialising it, pushing the local
 * journal, reading entries back for the journal and report commands, and saving a snapshot to a
 * file. When KELMAR_COMPANY_RECORD is not defined, every entry point only reports that the program
 * was built without PostgreSQL, so callers link the same functions either way. JournalPush opens
 * the local journal at its default path and falls back to the server address saved there. It
 * stores a server given on the command line as the new default after a successful push. Both
 * readers go through ReadCompany, which queries o.serverFrom and only counts malformed rows.
 */
#include "apps/cli/cli_company.h"

#include <nlohmann/json.hpp>

#include <ostream>

#include "apps/cli/cli_journal.h"
#include "apps/cli/cli_run.h"
#include "apps/cli/json_out.h"
#include "common/build_info.h"
#include "common/file_checks.h"
#include "common/path_text.h"
#include "model/journal.h"
#ifdef KELMAR_COMPANY_RECORD
#include "session/company_record.h"
#endif

namespace kelmar::cli {

#ifndef KELMAR_COMPANY_RECORD

namespace {
int Unavailable(std::ostream& err) { return Fail(err, "Журнал компании недоступен: программа собрана без PostgreSQL (libpq)"); }
}  // namespace

int CompanyCommand(const TCliOptions&, std::ostream&, std::ostream& err) { return Unavailable(err); }
int JournalPush(const TCliOptions&, std::ostream&, std::ostream& err) { return Unavailable(err); }
int CompanyJournalCommand(const TCliOptions&, std::ostream&, std::ostream& err) { return Unavailable(err); }
int SnapshotCommand(const TCliOptions&, std::ostream&, std::ostream& err) { return Unavailable(err); }
bool CompanyReportEntries(const TCliOptions&, std::vector<TJournalEntry>&, std::ostream& err) {
  // Unavailable's exit code is dropped; the caller learns of the failure only from false.
  Unavailable(err);
  return false;
}

#else

int CompanyCommand(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  // CompanyInit's text is printed as the success message or told as the failure.
  const TCompanyDone done = CompanyInit(o.server, o.rolePrefix);
  if (!done.ok) return Fail(err, done.text);
  PrintMessage(o, out, done.text);
  return kExitOk;
}

int JournalPush(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TJournal journal(TJournal::DefaultPath());
  // A journal notice is told on err but does not stop the push; only a journal that is not Ok
  // does.
  if (!journal.Notice().empty()) err << "kelmar740-cli: " << journal.Notice() << "\n";
  if (!journal.Ok()) return Fail(err, journal.Error());
  // Without --server, the address saved in the journal's settings is used.
  const std::string server = o.server.empty() ? journal.Setting(kCompanyServerSetting) : o.server;
  TPushOptions options;
  options.programVersion = BuildInfo().productVersion;
  const TPushReport r = PushJournal(journal, server, options);
  if (!r.ok) {
    // On a partial push, the count of records the server accepted before the failure is told
    // before the error.
    if (r.sent > 0) err << "kelmar740-cli: до сбоя сервер принял записей: " << r.sent << "\n";
    return Fail(err, r.error);
  }
  // The address the push went to is the default from now on (it holds no password).
  if (!o.server.empty()) journal.SetSetting(kCompanyServerSetting, o.server);
  const std::string text = PushReportText(r);
  nlohmann::json conflicts = nlohmann::json::array();
  for (const std::string& uid : r.conflicts) conflicts.push_back(uid);
  PrintMessage(o, out, text,
               {{"sent", r.sent}, {"already", r.already}, {"snapshotsSent", r.snapshots}, {"conflicts", conflicts}});
  // Conflicts are a partial failure: after the result is printed, each conflicting uid is told on
  // err and the command exits with kExitDevice.
  if (r.conflicts.empty()) return kExitOk;
  for (const std::string& uid : r.conflicts)
    err << "kelmar740-cli: запись " << uid << " уже есть на сервере с другим содержанием; она не перезаписана\n";
  return kExitDevice;
}

namespace {

// The company's entries of the command's device from --since; technician:
// only that one's. Malformed rows are counted on err.
TCompanyEntries ReadCompany(const TCliOptions& o, const std::string& technician, std::ostream& err) {
  TCompanyQuery q;
  q.deviceId = o.deviceId;
  q.since = o.since;
  // An empty technician reads every technician's entries.
  q.technician = technician;
  TCompanyEntries r = CompanyJournal(o.serverFrom, q);
  // Malformed rows do not fail the read; only their count is told.
  if (r.ok && r.refused > 0)
    err << "kelmar740-cli: записей с сервера отклонено как повреждённых: " << r.refused << "\n";
  return r;
}

}  // namespace

bool CompanyReportEntries(const TCliOptions& o, std::vector<TJournalEntry>& entries, std::ostream& err) {
  // The report reads all technicians' entries and passes them through ReportEntries before handing
  // them over.
  TCompanyEntries r = ReadCompany(o, "", err);
  if (!r.ok) {
    Fail(err, r.error);
    return false;
  }
  entries = ReportEntries(std::move(r.entries));
  return true;
}

int CompanyJournalCommand(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  TCompanyEntries r = ReadCompany(o, o.technician, err);
  if (!r.ok) return Fail(err, r.error);
  std::vector<TJournalEntry> entries;
  std::vector<std::string> whose;
  // Splits each server entry into the entry and who pushed it, keeping the two vectors
  // index-aligned, as PrintEntries requires.
  for (TCompanyEntry& c : r.entries) {
    entries.push_back(std::move(c.entry));
    whose.push_back(std::move(c.pushedBy));
  }
  PrintEntries(o, entries, &whose, out);
  return kExitOk;
}

int SnapshotCommand(const TCliOptions& o, std::ostream& out, std::ostream& err) {
  // The output folder is checked before the server is contacted, so a bad path fails without a
  // download.
  if (const std::string problem = OutputFolderProblem(PathFromText(o.output)); !problem.empty())
    return FailOnFile(err, o.output, problem);
  // A missing device id is passed as 0.
  const TCompanySnapshot s = CompanySnapshot(o.serverFrom, o.deviceId.value_or(0), o.snapshotName);
  if (!s.ok) return Fail(err, s.error);
  std::string why;
  // A write failure is reported against the output path with WriteFileAtomically's reason.
  if (!WriteFileAtomically(PathFromText(o.output), s.content, why)) return FailOnFile(err, o.output, why);
  PrintMessage(o, out, "Снимок " + s.name + " сохранён в " + o.output + " (MD5 " + s.md5 + ")",
               {{"name", s.name}, {"md5", s.md5}, {"sha256", s.sha256}, {"kind", s.kind}});
  return kExitOk;
}

#endif

}  // namespace kelmar::cli
