/*
 * Keeps a company journal on a PostgreSQL server through libpq: sets up its schema and roles,
 * pushes the local journal and its snapshots, and reads entries and snapshots back. TCompanyLink
 * owns one connection, the last error text (never cleared once set) and the names of statements
 * already prepared on it; Open makes every link and refuses schema versions outside the supported
 * range. A push goes batch by batch: snapshots by content first, then entries, values and fills
 * staged by COPY into temporary tables and inserted in one transaction; local confirmation marks
 * are written only after COMMIT. Reading recomputes each entry's digest from the rows returned and
 * drops any entry that does not match.
 */
#include "session/company_record.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "common/path_text.h"
#include "image/dev_text.h"
#include "session/company_server.h"

namespace kelmar {

namespace {

using TResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Reason given for SQLSTATE 3F000 (schema missing) and 42P01 (table missing), as on a server where
// init has not run.
constexpr const char* kNoSchema = "в базе нет журнала компании (его создаёт kelmar740-cli company init)";
// Reason for a broken connection, for class 08 and 57P01-57P03 codes, and for any failure that
// carries no SQLSTATE.
constexpr const char* kLinkLost = "связь с сервером прервалась";

// The reason of a failed statement, from its SQLSTATE: libpq's and the
// server's own texts are English and never reach the user.
std::string StatementReason(PGconn* conn, const PGresult* r) {
  // Without a result there is no SQLSTATE to read, so s stays empty and the failure falls through
  // to the lost-link text.
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  const std::string s = state ? state : "";
  // A bad connection is checked first, so it wins over any code; rfind(x, 0) == 0 tests a prefix,
  // so "08006" counts as a lost link.
  if (PQstatus(conn) == CONNECTION_BAD || s.rfind("08", 0) == 0 || s == "57P01" || s == "57P02" || s == "57P03")
    return kLinkLost;
  if (s == "42501") return "нет прав на это действие (роли и права в базе компании)";
  if (s == "3F000" || s == "42P01") return kNoSchema;
  if (s == "57014") return "сервер не ответил вовремя";
  // Class 53 codes are the server's resource errors, and class 23 its integrity constraint
  // violations.
  if (s.rfind("53", 0) == 0) return "серверу не хватает места, памяти или соединений";
  if (s.rfind("23", 0) == 0) return "сервер отклонил данные: они нарушают правила базы";
  // Any other code is shown as it is, so "22P02" produces the refusal text with that code in it.
  return s.empty() ? kLinkLost : "сервер отказал (код " + s + ")";
}

// Maps libpq's English connection message to a user reason by substring. Order matters: a missing
// password is asked for before the message text is read at all.
std::string ConnectReason(PGconn* conn) {
  if (PQconnectionNeedsPassword(conn)) return std::string("нужен пароль: ") + kCompanyPasswordSources;
  const std::string told = PQerrorMessage(conn);
  // An "authentication" failure counts as a rejected password only when a password was actually
  // sent; other authentication failures fall through to the later checks.
  if (told.find("password authentication failed") != std::string::npos ||
      (PQconnectionUsedPassword(conn) && told.find("authentication") != std::string::npos))
    return "сервер не принял пароль";
  if (told.find("does not exist") != std::string::npos) return "нет такой базы или такого пользователя";
  if (told.find("timeout") != std::string::npos) return "сервер не ответил вовремя";
  if (told.find("SSL") != std::string::npos || told.find("certificate") != std::string::npos)
    return "защищённое соединение не установлено (сертификат сервера не подтверждён)";
  return "сервер недоступен";
}

}  // namespace

// One connection to the company's server, closed with this.
class TCompanyLink {
 public:
  // Builds the parallel key/value arrays PQconnectdbParams wants; the pointers come from t.params,
  // which lives for the whole call. The last argument 0 keeps dbname from being expanded as a
  // connection string.
  explicit TCompanyLink(const TCompanyTarget& t) : target_(t) {
    std::vector<const char*> keys, values;
    for (const auto& [k, v] : t.params) {
      keys.push_back(k.c_str());
      values.push_back(v.c_str());
    }
    // The trailing nullptr pair ends both arrays.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = PQconnectdbParams(keys.data(), values.data(), 0);
    // On failure only error_ is set and the constructor returns; Ok() turns false and the
    // destructor still calls PQfinish on whatever conn_ holds.
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      error_ = Text(conn_ ? ConnectReason(conn_) : "сервер недоступен");
      return;
    }
    // The server's notices and warnings are English: never printed.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    // Times come back in UTC; the entry's own zone turns them local.
    Run("SET TIME ZONE 'UTC'", {});
    // A push's staging tables stay in memory (set before the first temporary table).
    Run("SET temp_buffers = '64MB'", {});
  }
  // Runs whether or not the connection succeeded.
  ~TCompanyLink() { PQfinish(conn_); }
  // Not copyable: the link owns conn_, and a copy would finish the same connection twice.
  TCompanyLink(const TCompanyLink&) = delete;
  TCompanyLink& operator=(const TCompanyLink&) = delete;

  // error_ is assigned by every failing step and never cleared, so after one failed statement Ok()
  // stays false for this link.
  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  std::string Text(const std::string& reason) const { return CompanyServerText(target_, reason); }
  // The server as the laptop's marks name it.
  std::string Key() const {
    // Gives host:port/db, for example "db1:5432/journal"; PushJournal uses it as the server's
    // identity in the journal's confirmation marks.
    return std::string(PQhost(conn_)) + ":" + PQport(conn_) + "/" + PQdb(conn_);
  }
  PGconn* Conn() { return conn_; }

  // A parameterised statement (NULL where a value is none); nullptr and
  // Error() on failure. binary: parameter numbers sent as bytes.
  TResult Run(const char* sql, const std::vector<std::optional<std::string>>& params, std::set<int> binary = {},
              int resultFormat = 0) {
    // No name, so Execute sends the statement with PQexecParams every time.
    return Execute(nullptr, sql, params, binary, resultFormat);
  }
  // The same, prepared once on this connection under `name` (a read run
  // again and again: the server plans it once).
  TResult RunPrepared(const char* name, const std::string& sql, const std::vector<std::optional<std::string>>& params) {
    // The sql text is used only the first time a name is seen on this connection; after that only
    // the name is sent, so one name must always go with the same statement.
    return Execute(name, sql.c_str(), params, {}, 0);
  }
  bool Do(const char* sql, const std::vector<std::optional<std::string>>& params = {}) {
    // The result is dropped; true means the statement returned command-ok or rows.
    return Run(sql, params) != nullptr;
  }
  // Several statements without parameters (schema, grants).
  bool Script(const std::string& sql) {
    // PQexec runs every statement in the string and reports the status of the last one; BEGIN,
    // COMMIT and ROLLBACK also go through here.
    TResult r(PQexec(conn_, sql.c_str()), PQclear);
    const ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      error_ = Text(StatementReason(conn_, r.get()));
      return false;
    }
    return true;
  }
  // COPY ... FROM STDIN of rows in COPY's text form.
  bool CopyIn(const char* sql, const std::string& rows) {
    // The server must answer COPY_IN before any data may be sent.
    TResult start(PQexec(conn_, sql), PQclear);
    if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN) {
      error_ = Text(StatementReason(conn_, start.get()));
      return false;
    }
    // All rows go in one PQputCopyData call. If that fails, PQputCopyEnd is given an error
    // message, which makes the server abort the COPY instead of accepting a partial load.
    bool sent = PQputCopyData(conn_, rows.data(), static_cast<int>(rows.size())) == 1;
    sent = PQputCopyEnd(conn_, sent ? nullptr : "aborted") == 1 && sent;
    bool ok = sent;
    // Results are drained until none is left so the connection is ready for the next command; only
    // the first error's reason is kept.
    while (PGresult* raw = PQgetResult(conn_)) {
      TResult r(raw, PQclear);
      if (PQresultStatus(raw) != PGRES_COMMAND_OK) {
        if (ok) error_ = Text(StatementReason(conn_, raw));
        ok = false;
      }
    }
    // A failed send with no error from the server is reported as a lost link.
    if (!ok && error_.empty()) error_ = Text(kLinkLost);
    return ok;
  }
  TResult Execute(const char* name, const char* sql, const std::vector<std::optional<std::string>>& params,
                  const std::set<int>& binary, int resultFormat) {
    // An empty optional becomes a null pointer, which libpq sends as SQL NULL. Lengths matter only
    // for binary parameters, and binary numbers are 1-based: {6} makes the sixth parameter binary.
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (std::size_t i = 0; i < params.size(); ++i) {
      values.push_back(params[i] ? params[i]->data() : nullptr);
      lengths.push_back(params[i] ? static_cast<int>(params[i]->size()) : 0);
      formats.push_back(binary.count(static_cast<int>(i + 1)) ? 1 : 0);
    }
    const int n = static_cast<int>(params.size());
    // Preparation happens once per name per connection; the server infers the parameter types
    // because none are passed.
    if (name && !prepared_.count(name)) {
      TResult p(PQprepare(conn_, name, sql, n, nullptr), PQclear);
      if (!p || PQresultStatus(p.get()) != PGRES_COMMAND_OK) {
        error_ = Text(StatementReason(conn_, p.get()));
        // Failure returns an empty TResult that still carries PQclear as its deleter.
        return TResult(nullptr, PQclear);
      }
      prepared_.insert(name);
    }
    // resultFormat 1 asks for binary results, which CompanySnapshot uses for bytea content.
    TResult r(name ? PQexecPrepared(conn_, name, n, values.data(), lengths.data(), formats.data(), resultFormat)
                   : PQexecParams(conn_, sql, n, nullptr, values.data(), lengths.data(), formats.data(), resultFormat),
              PQclear);
    // A null result is treated as a fatal error.
    const ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      error_ = Text(StatementReason(conn_, r.get()));
      return TResult(nullptr, PQclear);
    }
    return r;
  }

  // The schema's version, checked against the range this program works with.
  bool SchemaUsable() {
    // coalesce gives 0 on an empty table; a missing schema or table fails with the kNoSchema
    // reason.
    TResult r = Run("SELECT coalesce(max(version), 0) FROM kelmar.schema_migrations", {});
    if (!r) return false;
    const int v = std::atoi(PQgetvalue(r.get(), 0, 0));
    // The range is inclusive. The message tells which side must be upgraded: a version above the
    // maximum asks for a newer program, one below it asks for init.
    if (v >= kCompanySchemaMin && v <= kCompanySchemaMax) return true;
    error_ = Text("схема базы версии " + std::to_string(v) + ", а программа работает с версиями " +
                  std::to_string(kCompanySchemaMin) + "-" + std::to_string(kCompanySchemaMax) +
                  (v > kCompanySchemaMax ? ": обновите программу" : ": обновите базу (kelmar740-cli company init)"));
    return false;
  }

 private:
  // Kept only so that messages can name the server.
  TCompanyTarget target_;
  PGconn* conn_ = nullptr;
  std::string error_;
  // Names already prepared on this connection; they vanish with it.
  std::set<std::string> prepared_;
};

namespace {

// A connection; withSchema: to a schema this program works with.
std::unique_ptr<TCompanyLink> Open(const std::string& address, std::string& error, bool withSchema = true) {
  // An invalid address returns here with error already filled in by CheckCompanyServer.
  const std::optional<TCompanyTarget> target = CheckCompanyServer(address, error);
  if (!target) return nullptr;
  auto link = std::make_unique<TCompanyLink>(*target);
  // withSchema is false only for CompanyInit, which creates the schema itself. On failure the link
  // is destroyed, which closes the connection.
  if (!link->Ok() || (withSchema && !link->SchemaUsable())) {
    error = link->Error();
    return nullptr;
  }
  return link;
}

std::string Number(double d) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// Accepts only text that parses completely: "12.5" gives 12.5, while "12.5x" or an empty string
// give nullopt.
std::optional<double> ParseNumber(const char* text) {
  double d = 0;
  const char* end = text + std::strlen(text);
  const auto r = std::from_chars(text, end, d);
  if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return d;
}

// A field of COPY's text form.
void Field(std::string& out, const std::optional<std::string>& value, bool last = false) {
  // \N is COPY's text marker for NULL.
  if (!value) {
    out += "\\N";
  } else {
    // Backslash, newline, carriage return and tab are escaped so a value cannot split a row or a
    // column: a\tb is written as a\\tb.
    for (const char c : *value) {
      switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
      }
    }
  }
  // Fields are separated by tabs; the last one ends the row with a newline.
  out += last ? '\n' : '\t';
}

// An absent number stays NULL in COPY rather than becoming 0.
std::optional<std::string> Opt(const std::optional<double>& d) {
  return d ? std::optional<std::string>(Number(*d)) : std::nullopt;
}

// Keeps only the file name and drops the directories; an empty path stays empty. The digest and
// the server's snapshot_name use the same form.
std::string FileName(const std::string& file) { return file.empty() ? "" : PathText(PathFromText(file).filename()); }

// Reads in binary mode; false when the file cannot be opened or a read fails.
bool ReadWhole(const std::string& file, std::string& bytes) {
  std::ifstream in(PathFromText(file), std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

// The schema, one forward-only step per version. A step never changes what
// an older client reads.
const char* const kMigrations[] = {
    // 1: entries with their values and fills, snapshots by content. Keys start
    // with the device (kind, ID), so the tables can be partitioned by device.
    "CREATE SCHEMA IF NOT EXISTS kelmar;"
    "CREATE TABLE kelmar.snapshots(kind text NOT NULL, device_id bigint NOT NULL,"
    " sha256 text NOT NULL, md5 text NOT NULL, name text NOT NULL, content bytea NOT NULL,"
    " technician text NOT NULL, station text NOT NULL, program_version text NOT NULL,"
    " pushed_by name NOT NULL DEFAULT session_user, pushed_at timestamptz NOT NULL DEFAULT now(),"
    " PRIMARY KEY(kind, device_id, sha256),"
    " CHECK (sha256 = encode(sha256(content), 'hex') AND md5 = md5(content)));"
    "CREATE TABLE kelmar.entries(kind text NOT NULL, device_id bigint NOT NULL, uuid uuid NOT NULL,"
    " at timestamptz NOT NULL, zone text NOT NULL CHECK (zone ~ '^[+-][0-9]{2}:[0-9]{2}$'),"
    " operation text NOT NULL, result text NOT NULL, port text NOT NULL, front_end text NOT NULL,"
    " technician text NOT NULL, station text NOT NULL, image_device_id bigint,"
    " snapshot_name text NOT NULL, snapshot_sha256 text, snapshot_after_name text NOT NULL,"
    " snapshot_after_sha256 text, program_version text NOT NULL, digest text NOT NULL,"
    " pushed_by name NOT NULL DEFAULT session_user, pushed_at timestamptz NOT NULL DEFAULT now(),"
    " PRIMARY KEY(kind, device_id, uuid));"
    "CREATE INDEX entries_by_uuid ON kelmar.entries(uuid);"
    "CREATE INDEX entries_by_device_time ON kelmar.entries(device_id, at);"
    "CREATE TABLE kelmar.entry_values(kind text NOT NULL, device_id bigint NOT NULL, uuid uuid NOT NULL,"
    " ord integer NOT NULL, code text NOT NULL, instance text NOT NULL, old_value text NOT NULL,"
    " new_value text NOT NULL, refused text NOT NULL, adjusted boolean NOT NULL,"
    " PRIMARY KEY(kind, device_id, uuid, ord), FOREIGN KEY(kind, device_id, uuid) REFERENCES kelmar.entries);"
    "CREATE TABLE kelmar.fills(kind text NOT NULL, device_id bigint NOT NULL, uuid uuid NOT NULL,"
    " side integer NOT NULL, nozzle integer NOT NULL, dose_kind text NOT NULL, dose double precision NOT NULL,"
    " sum double precision, volume double precision, mass double precision,"
    " PRIMARY KEY(kind, device_id, uuid), FOREIGN KEY(kind, device_id, uuid) REFERENCES kelmar.entries);",
};

// The columns a technician may give; the rest (who pushed, when) the server sets.
constexpr std::pair<const char*, const char*> kInsertColumns[] = {
    {"snapshots", "kind, device_id, sha256, md5, name, content, technician, station, program_version"},
    {"entries", "kind, device_id, uuid, at, zone, operation, result, port, front_end, technician, station,"
                " image_device_id, snapshot_name, snapshot_sha256, snapshot_after_name, snapshot_after_sha256,"
                " program_version, digest"},
    {"entry_values", "kind, device_id, uuid, ord, code, instance, old_value, new_value, refused, adjusted"},
    {"fills", "kind, device_id, uuid, side, nozzle, dose_kind, dose, sum, volume, mass"},
};

// A prefix is 1 to 40 characters of lowercase letters, digits and _, not starting with a digit,
// because it becomes part of the role names.
bool ValidPrefix(const std::string& p) {
  return !p.empty() && p.size() <= 40 && std::regex_match(p, std::regex("[a-z_][a-z0-9_]*"));
}

}  // namespace

// Each field is followed by \x1f, each value is led by \x1e and the fill by \x1d, and the whole
// string is hashed with SHA-256. The pusher stores this digest and Journal recomputes it from the
// server rows, so any change to the field order or formatting makes every stored row fail the
// check.
std::string EntryDigest(const TJournalEntry& e) {
  std::string s;
  const auto put = [&s](const std::string& v) { s += v + '\x1f'; };
  put(e.uid);
  put(e.kind);
  put(std::to_string(e.deviceId));
  put(IsoTime(e));
  put(e.operation);
  put(e.result);
  put(e.port);
  put(e.frontEnd);
  put(e.technician);
  put(e.station);
  // An absent image device is written as "-", so it differs from an ID of 0.
  put(e.imageDeviceId ? std::to_string(*e.imageDeviceId) : "-");
  // File names only: on the reading side the snapshot fields already hold the server's names, and
  // FileName leaves those unchanged.
  put(FileName(e.snapshot));
  put(FileName(e.snapshotAfter));
  for (const TChangeValue& v : e.values) {
    s += '\x1e';
    // The five text fields go in fixed order, then adjusted as 1 or 0.
    for (const std::string* f : {&v.code, &v.instance, &v.oldValue, &v.newValue, &v.refused}) put(*f);
    put(v.adjusted ? "1" : "0");
  }
  if (e.fill) {
    s += '\x1d';
    put(std::to_string(e.fill->side));
    put(std::to_string(e.fill->nozzle));
    put(e.fill->doseKind);
    // dose is always present; sum, volume and mass show "-" when absent.
    for (const std::optional<double>& d : {std::optional<double>(e.fill->dose), e.fill->sum, e.fill->volume, e.fill->mass})
      put(d ? Number(*d) : "-");
  }
  return Sha256Hex(s);
}

TCompanyDone CompanyInit(const std::string& address, const std::string& prefix) {
  TCompanyDone done;
  // Checked before anything else, because the prefix goes into role names.
  if (!ValidPrefix(prefix)) {
    done.text = "префикс ролей - строчные латинские буквы, цифры и _, с буквы: " + prefix;
    return done;
  }
  // The schema may not exist yet, so the version check is skipped.
  std::unique_ptr<TCompanyLink> link = Open(address, done.text, false);
  if (!link) return done;
  // Returns with the transaction still open; closing the link makes the server roll it back, so a
  // failed init changes nothing.
  const auto fail = [&] {
    done.text = link->Error();
    return done;
  };
  // One init at a time; the schema and the roles come together or not at all.
  if (!link->Script("BEGIN; SELECT pg_advisory_xact_lock(740740);")) return fail();
  // The migrations table comes first so that a fresh database can report version 0.
  if (!link->Script("CREATE SCHEMA IF NOT EXISTS kelmar;"
                    "CREATE TABLE IF NOT EXISTS kelmar.schema_migrations(version integer PRIMARY KEY,"
                    " applied_at timestamptz NOT NULL DEFAULT now(), applied_by name NOT NULL DEFAULT session_user);"))
    return fail();
  TResult current = link->Run("SELECT coalesce(max(version), 0) FROM kelmar.schema_migrations", {});
  if (!current) return fail();
  const int from = std::atoi(PQgetvalue(current.get(), 0, 0));
  constexpr int kLast = static_cast<int>(std::size(kMigrations));
  // A database newer than every step known here is rolled back untouched.
  if (from > kLast) {
    link->Script("ROLLBACK");
    done.text = link->Text("схема базы версии " + std::to_string(from) + " новее этой программы");
    return done;
  }
  // Steps run in order and each records its own version: from 0 with one step, kMigrations[0] runs
  // and 1 is recorded; from 1, nothing runs.
  for (int v = from + 1; v <= kLast; ++v) {
    if (!link->Script(kMigrations[v - 1])) return fail();
    if (!link->Do("INSERT INTO kelmar.schema_migrations(version) VALUES($1)", {std::to_string(v)})) return fail();
  }
  // PQescapeIdentifier double-quotes the name for use in DDL; a failed escape gives an empty
  // string.
  const auto quoted = [&](const std::string& name) {
    char* q = PQescapeIdentifier(link->Conn(), name.c_str(), name.size());
    std::string out = q ? q : "";
    PQfreemem(q);
    return out;
  };
  const std::string technician = quoted(prefix + "technician"), office = quoted(prefix + "office");
  // Each role is created only when pg_roles lacks it, and as NOLOGIN, so a rerun of init keeps
  // existing roles.
  for (const std::string& name : {prefix + "technician", prefix + "office"}) {
    // The lookup takes the unquoted name, as rolname stores it.
    TResult has = link->Run("SELECT 1 FROM pg_roles WHERE rolname = $1", {name});
    if (!has) return fail();
    if (PQntuples(has.get()) == 0 && !link->Script("CREATE ROLE " + quoted(name) + " NOLOGIN")) return fail();
  }
  // Technicians insert and read, never update, delete or truncate; the office reads.
  std::string grants = "REVOKE ALL ON SCHEMA kelmar FROM PUBLIC;"
                       "GRANT USAGE ON SCHEMA kelmar TO " + technician + ", " + office + ";"
                       "REVOKE ALL ON ALL TABLES IN SCHEMA kelmar FROM " + technician + ", " + office + ";"
                       "GRANT SELECT ON ALL TABLES IN SCHEMA kelmar TO " + technician + ", " + office + ";";
  // INSERT is granted only on the listed columns, so pushed_by and pushed_at always take the
  // server's defaults.
  for (const auto& [table, columns] : kInsertColumns)
    grants += std::string("GRANT INSERT (") + columns + ") ON kelmar." + table + " TO " + technician + ";";
  // The grants and COMMIT go last; a failure anywhere before them leaves neither schema nor roles
  // changed.
  if (!link->Script(grants) || !link->Script("COMMIT")) return fail();
  done.ok = true;
  done.text = "Журнал компании готов: схема версии " + std::to_string(kLast) + ", роли " + prefix + "technician и " +
              prefix + "office";
  return done;
}

TPushReport PushJournal(TJournal& journal, const std::string& address, const TPushOptions& options) {
  TPushReport report;
  std::unique_ptr<TCompanyLink> link = Open(address, report.error);
  if (!link) return report;
  // Confirmation marks are kept per server key, so each server gets its own copy of every entry.
  const std::string server = link->Key();
  const auto fail = [&] {
    report.error = link->Error();
    return report;
  };
  // after holds the last local entry number seen; each round asks for up to options.batch
  // unconfirmed entries past it.
  std::int64_t after = 0;
  for (;;) {
    const std::vector<TJournalEntry> batch = journal.Unconfirmed(server, after, options.batch);
    if (batch.empty()) break;
    // Moving past the whole batch lets the loop end even when conflicting entries stay
    // unconfirmed.
    after = batch.back().entry;
    // Snapshots first, each by its content: an entry on the server never
    // names a snapshot the server lacks.
    std::map<std::string, std::string> shaOf;
    // shaOf hashes each file once per batch, even when several entries share it.
    for (const TJournalEntry& e : batch) {
      for (const std::string& file : {e.snapshot, e.snapshotAfter}) {
        if (file.empty() || shaOf.count(file)) continue;
        std::string bytes;
        if (!ReadWhole(file, bytes)) continue;  // rotated away before the server took it
        // The hash is taken even for snapshots already confirmed, because entries still name them
        // by hash.
        const std::string sha = shaOf[file] = Sha256Hex(bytes);
        // A snapshot already confirmed for this server is not sent again.
        if (journal.SnapshotConfirmed(server, file)) continue;
        // The key is (kind, device, sha256), so identical content sent twice inserts nothing the
        // second time; parameter 6 goes as raw bytes into the bytea column.
        TResult r = link->Run(
            "INSERT INTO kelmar.snapshots(kind, device_id, sha256, md5, name, content, technician, station,"
            " program_version) VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT DO NOTHING",
            {e.kind, std::to_string(e.deviceId), sha, Md5Hex(bytes), FileName(file), bytes, e.technician, e.station,
             options.programVersion},
            {6});
        if (!r) return fail();
        // PQcmdTuples gives "1" or "0", so only snapshots that were really new are counted.
        report.snapshots += std::atoi(PQcmdTuples(r.get()));
        journal.MarkSnapshotConfirmed(server, file);
      }
    }
    std::string entries, values, fills;
    for (const TJournalEntry& e : batch) {
      const std::string kind = e.kind, id = std::to_string(e.deviceId);
      // An unreadable file has no hash, and its sha column is pushed as NULL.
      const auto sha = [&](const std::string& file) {
        const auto it = shaOf.find(file);
        return it == shaOf.end() ? std::nullopt : std::optional<std::string>(it->second);
      };
      // The order must match the stage_entries columns: 17 values here, then the digest as the
      // 18th.
      for (const std::optional<std::string>& f :
           {std::optional<std::string>(kind), std::optional<std::string>(id), std::optional<std::string>(e.uid),
            std::optional<std::string>(IsoTime(e)), std::optional<std::string>(e.zone),
            std::optional<std::string>(e.operation), std::optional<std::string>(e.result),
            std::optional<std::string>(e.port), std::optional<std::string>(e.frontEnd),
            std::optional<std::string>(e.technician), std::optional<std::string>(e.station),
            e.imageDeviceId ? std::optional<std::string>(std::to_string(*e.imageDeviceId)) : std::nullopt,
            std::optional<std::string>(FileName(e.snapshot)), sha(e.snapshot),
            std::optional<std::string>(FileName(e.snapshotAfter)), sha(e.snapshotAfter),
            std::optional<std::string>(options.programVersion)})
        Field(entries, f);
      Field(entries, EntryDigest(e), true);
      // ord counts from 0 within each entry; Journal refuses an entry whose ords come back with
      // gaps.
      int ord = 0;
      for (const TChangeValue& v : e.values) {
        for (const std::string& f : {kind, id, e.uid, std::to_string(ord++), v.code, v.instance, v.oldValue,
                                     v.newValue, v.refused})
          Field(values, f);
        // Boolean in COPY's text form, t or f.
        Field(values, std::string(v.adjusted ? "t" : "f"), true);
      }
      // Only entries with a fill get a fills row; dose is always a number, while sum, volume and
      // mass may be NULL.
      if (e.fill) {
        for (const std::optional<std::string>& f :
             {std::optional<std::string>(kind), std::optional<std::string>(id), std::optional<std::string>(e.uid),
              std::optional<std::string>(std::to_string(e.fill->side)),
              std::optional<std::string>(std::to_string(e.fill->nozzle)),
              std::optional<std::string>(e.fill->doseKind), std::optional<std::string>(Number(e.fill->dose)),
              Opt(e.fill->sum), Opt(e.fill->volume)})
          Field(fills, f);
        Field(fills, Opt(e.fill->mass), true);
      }
    }
    // The batch: staged by COPY, then taken over where the server has no
    // row of that id. Its values and fills go with it, in one transaction.
    if (!link->Script("BEGIN;"
                      "CREATE TEMP TABLE stage_entries ON COMMIT DROP AS"
                      " SELECT kind, device_id, uuid, at, zone, operation, result, port, front_end, technician,"
                      " station, image_device_id, snapshot_name, snapshot_sha256, snapshot_after_name,"
                      " snapshot_after_sha256, program_version, digest FROM kelmar.entries WITH NO DATA;"
                      "CREATE TEMP TABLE stage_values ON COMMIT DROP AS"
                      " SELECT kind, device_id, uuid, ord, code, instance, old_value, new_value, refused, adjusted"
                      " FROM kelmar.entry_values WITH NO DATA;"
                      "CREATE TEMP TABLE stage_fills ON COMMIT DROP AS"
                      " SELECT kind, device_id, uuid, side, nozzle, dose_kind, dose, sum, volume, mass"
                      " FROM kelmar.fills WITH NO DATA;"))
      return fail();
    // An empty text copies no rows, for example when no entry in the batch has a fill.
    if (!link->CopyIn("COPY stage_entries FROM STDIN", entries) ||
        !link->CopyIn("COPY stage_values FROM STDIN", values) || !link->CopyIn("COPY stage_fills FROM STDIN", fills))
      return fail();
    // One statement: entries whose key already exists are skipped, and RETURNING lists only the
    // new ones, so values and fills join only to entries inserted now. The count gives the entries
    // taken: 10 staged with 3 already there gives 7.
    TResult taken = link->Run(
        "WITH ins AS (INSERT INTO kelmar.entries(kind, device_id, uuid, at, zone, operation, result, port, front_end,"
        "  technician, station, image_device_id, snapshot_name, snapshot_sha256, snapshot_after_name,"
        "  snapshot_after_sha256, program_version, digest)"
        "  SELECT * FROM stage_entries ON CONFLICT DO NOTHING RETURNING kind, device_id, uuid),"
        " vals AS (INSERT INTO kelmar.entry_values(kind, device_id, uuid, ord, code, instance, old_value, new_value,"
        "  refused, adjusted) SELECT v.* FROM stage_values v JOIN ins USING (kind, device_id, uuid)),"
        " fl AS (INSERT INTO kelmar.fills(kind, device_id, uuid, side, nozzle, dose_kind, dose, sum, volume, mass)"
        "  SELECT f.* FROM stage_fills f JOIN ins USING (kind, device_id, uuid))"
        " SELECT count(*) FROM ins",
        {});
    if (!taken) return fail();
    // A server row with the same uuid but a different digest, kind or device is a conflict;
    // identical rows already there do not count as conflicts.
    TResult other = link->Run(
        "SELECT s.uuid::text FROM stage_entries s JOIN kelmar.entries e ON e.uuid = s.uuid"
        " WHERE e.digest <> s.digest OR e.kind <> s.kind OR e.device_id <> s.device_id",
        {});
    // COMMIT also drops the staging tables (ON COMMIT DROP), so the next batch can create them
    // again.
    if (!other || !link->Script("COMMIT")) return fail();
    // Confirmed only now: a push stopped before COMMIT sends the batch again.
    const std::int64_t sent = std::atoll(PQgetvalue(taken.get(), 0, 0));
    std::set<std::string> conflicts;
    for (int i = 0; i < PQntuples(other.get()); ++i) conflicts.insert(PQgetvalue(other.get(), i, 0));
    std::vector<std::string> confirmed;
    // Confirmed means newly inserted or already there and identical; only conflicts stay
    // unconfirmed.
    for (const TJournalEntry& e : batch)
      if (!conflicts.count(e.uid)) confirmed.push_back(e.uid);
    // If the marks cannot be saved, the push stops; a later push finds these rows already on the
    // server and counts them as already there.
    if (!journal.MarkConfirmed(server, confirmed)) {
      report.error = "Журнал изменений недоступен: отметки о принятых сервером записях не сохранены";
      return report;
    }
    report.sent += sent;
    // Entries confirmed but not inserted now were already there: 10 confirmed and 7 sent gives 3.
    report.already += static_cast<std::int64_t>(confirmed.size()) - sent;
    report.conflicts.insert(report.conflicts.end(), conflicts.begin(), conflicts.end());
    if (options.progress) options.progress(report.sent + report.already);
  }
  // ok is set only after a round finds no unconfirmed entries.
  report.ok = true;
  return report;
}

namespace {

// Lowercase 8-4-4-4-12 hex, the form uuid::text returns; the regex is compiled once.
const std::regex& UuidForm() {
  static const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  return form;
}

}  // namespace

// Removes every company entry whose uid is in the local journal, leaving the work done by other
// stations.
std::vector<TCompanyEntry> OthersWork(std::vector<TCompanyEntry> company, const std::vector<TJournalEntry>& local) {
  std::set<std::string> mine;
  for (const TJournalEntry& e : local) mine.insert(e.uid);
  std::erase_if(company, [&](const TCompanyEntry& c) { return mine.count(c.entry.uid) > 0; });
  return company;
}

// The front end gets the technician and the pusher appended, as "T (p)" for technician T and
// pusher p, or just p when no technician was recorded.
std::vector<TJournalEntry> ReportEntries(std::vector<TCompanyEntry> company) {
  std::vector<TJournalEntry> out;
  for (TCompanyEntry& c : company) {
    TJournalEntry e = std::move(c.entry);
    e.frontEnd += ", техник " + (e.technician.empty() ? c.pushedBy : e.technician + " (" + c.pushedBy + ")");
    // The laptop's snapshot paths mean nothing here: the server keeps them by name.
    e.snapshot.clear();
    e.snapshotAfter.clear();
    out.push_back(std::move(e));
  }
  return out;
}

// When not ok, the error text alone is returned; the already-there and conflict parts are added
// only when non-zero.
std::string PushReportText(const TPushReport& r) {
  if (!r.ok) return r.error;
  std::string text = "Отправлено на сервер компании: записей " + std::to_string(r.sent) + ", снимков " +
                     std::to_string(r.snapshots);
  if (r.already > 0) text += "; уже были на сервере: " + std::to_string(r.already);
  if (!r.conflicts.empty())
    text += "; записей с тем же номером и другим содержанием на сервере: " + std::to_string(r.conflicts.size()) +
            " (не перезаписаны)";
  return text;
}

// Opens with the schema check; on failure link_ is null and error_ holds the reason.
TCompanyReader::TCompanyReader(const std::string& address) : link_(Open(address, error_)) {}

// Defined after TCompanyLink's full definition, so link_'s deleter sees a complete type.
TCompanyReader::~TCompanyReader() = default;

// A one-off reader: the connection closes when this function returns.
TCompanyEntries CompanyJournal(const std::string& address, const TCompanyQuery& q) {
  TCompanyReader reader(address);
  if (!reader.Ok()) {
    TCompanyEntries out;
    out.error = reader.Error();
    return out;
  }
  return reader.Journal(q);
}

TCompanyEntries TCompanyReader::Journal(const TCompanyQuery& q) {
  TCompanyEntries out;
  // Without a link, the error stored at open is returned.
  if (!link_) {
    out.error = error_;
    return out;
  }
  TCompanyLink* link = link_.get();
  // No device gives NULL, which makes the device filter always true.
  const std::optional<std::string> id = q.deviceId ? std::optional<std::string>(std::to_string(*q.deviceId)) : std::nullopt;
  // One snapshot of the three tables: a push landing meanwhile is seen whole or not at all.
  if (!link->Script("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")) {
    out.error = link->Error();
    return out;
  }
  // Shared by all three reads so values and fills belong to the same entries. An empty $2 or $3
  // means no filter; $2 is compared with the entry's local time, its UTC time plus its zone
  // offset.
  const char* kWhere =
      " WHERE ($1::bigint IS NULL OR e.device_id = $1::bigint)"
      // NULLIF: no cast of an empty text, whatever order the server evaluates in.
      " AND (NULLIF($2, '') IS NULL OR (e.at AT TIME ZONE 'UTC') + e.zone::interval >= NULLIF($2, '')::timestamp)"
      " AND ($3 = '' OR e.technician = $3 OR e.pushed_by::text = $3)";
  // Times come back as local wall time: 10:00 UTC with zone +03:00 gives 13:00. Only this read is
  // limited, newest first.
  const std::string entriesSql =
      std::string("SELECT e.kind, e.device_id, e.uuid::text,"
                  " to_char((e.at AT TIME ZONE 'UTC') + e.zone::interval, 'YYYY-MM-DD HH24:MI:SS'), e.zone,"
                  " e.operation, e.result, e.port, e.front_end, e.technician, e.station, e.image_device_id,"
                  " e.snapshot_name, e.snapshot_after_name, e.program_version, e.digest, e.pushed_by"
                  " FROM kelmar.entries e") +
      kWhere + " ORDER BY e.at DESC, e.uuid DESC LIMIT $4";
  // Every parameter goes as text, including the limit.
  const std::vector<std::optional<std::string>> params{id, q.since, q.technician, std::to_string(q.limit)};
  // A failed read ends its transaction: the kept connection serves the next one.
  const auto failed = [&] {
    out.error = link->Error();
    link->Script("ROLLBACK");
    return out;
  };
  // Prepared on the kept connection, so later Journal calls on this reader reuse the plan.
  TResult rows = link->RunPrepared("company_entries", entriesSql, params);
  if (!rows) return failed();
  // Maps each entry's uuid to its position, so value and fill rows can be attached to their
  // entries.
  std::map<std::string, std::size_t> at;  // uuid → index
  std::vector<std::string> digests;
  for (int i = 0; i < PQntuples(rows.get()); ++i) {
    const auto text = [&](int c) { return std::string(PQgetvalue(rows.get(), i, c)); };
    TCompanyEntry c;
    TJournalEntry& e = c.entry;
    e.kind = text(0);
    e.deviceId = std::atoll(text(1).c_str());
    e.uid = text(2);
    e.time = text(3);
    e.zone = text(4);
    e.operation = text(5);
    e.result = text(6);
    e.port = text(7);
    e.frontEnd = text(8);
    e.technician = text(9);
    e.station = text(10);
    // A NULL image device leaves the optional empty.
    if (!PQgetisnull(rows.get(), i, 11)) e.imageDeviceId = std::atoll(text(11).c_str());
    e.snapshot = text(12);
    e.snapshotAfter = text(13);
    c.programVersion = text(14);
    // Kept parallel to out.entries and checked after the values and fills are attached.
    digests.push_back(text(15));
    c.pushedBy = text(16);
    at[e.uid] = out.entries.size();
    out.entries.push_back(std::move(c));
  }
  std::vector<bool> bad(out.entries.size(), false);
  // The join repeats the entry filter but not the limit, so rows of entries past the limit come
  // back and are skipped below.
  const std::string detailWhere = std::string(" JOIN kelmar.entries e USING (kind, device_id, uuid)") + kWhere;
  TResult values = link->RunPrepared("company_values",
                                     "SELECT x.uuid::text, x.ord, x.code, x.instance, x.old_value, x.new_value,"
                                     " x.refused, x.adjusted FROM kelmar.entry_values x" + detailWhere +
                                         " ORDER BY x.uuid, x.ord",
                                     {id, q.since, q.technician});
  TResult fills = link->RunPrepared("company_fills",
                                    "SELECT x.uuid::text, x.side, x.nozzle, x.dose_kind, x.dose::text, x.sum::text,"
                                    " x.volume::text, x.mass::text FROM kelmar.fills x" + detailWhere,
                                    {id, q.since, q.technician});
  // Either failure rolls the transaction back through failed.
  if (!values || !fills) return failed();
  // The results are already in memory, so the transaction can end before they are parsed.
  link->Script("COMMIT");
  for (int i = 0; i < PQntuples(values.get()); ++i) {
    const auto it = at.find(PQgetvalue(values.get(), i, 0));
    if (it == at.end()) continue;  // past the limit
    TJournalEntry& e = out.entries[it->second].entry;
    // Rows come sorted by uuid and ord, so each ord must equal the number of values taken so far:
    // ords 0 and 2 mark the entry bad at the second row.
    if (std::atoi(PQgetvalue(values.get(), i, 1)) != static_cast<int>(e.values.size())) bad[it->second] = true;
    // Aggregate order: code, instance, old value, new value.
    TChangeValue v{PQgetvalue(values.get(), i, 2), PQgetvalue(values.get(), i, 3), PQgetvalue(values.get(), i, 4),
                   PQgetvalue(values.get(), i, 5)};
    v.refused = PQgetvalue(values.get(), i, 6);
    // Booleans arrive in text form, so only "t" means true.
    v.adjusted = std::string(PQgetvalue(values.get(), i, 7)) == "t";
    e.values.push_back(std::move(v));
  }
  for (int i = 0; i < PQntuples(fills.get()); ++i) {
    const auto it = at.find(PQgetvalue(fills.get(), i, 0));
    if (it == at.end()) continue;
    TJournalEntry& e = out.entries[it->second].entry;
    // NULL gives nullopt, and so does text that ParseNumber does not take whole.
    const auto number = [&](int c) {
      return PQgetisnull(fills.get(), i, c) ? std::nullopt : ParseNumber(PQgetvalue(fills.get(), i, c));
    };
    TJournalFill f;
    f.side = std::atoi(PQgetvalue(fills.get(), i, 1));
    f.nozzle = std::atoi(PQgetvalue(fills.get(), i, 2));
    f.doseKind = PQgetvalue(fills.get(), i, 3);
    const std::optional<double> dose = number(4);
    // dose is NOT NULL on the server, so an unreadable dose marks the entry bad instead of showing
    // 0.
    if (!dose) bad[it->second] = true;
    f.dose = dose.value_or(0);
    f.sum = number(5);
    f.volume = number(6);
    f.mass = number(7);
    // The fill's end is taken from the entry's result.
    f.ended = e.result;
    e.fill = std::move(f);
  }
  // A row whose content is not what its pusher recorded is refused, not shown.
  std::vector<TCompanyEntry> kept;
  for (std::size_t i = 0; i < out.entries.size(); ++i) {
    const TJournalEntry& e = out.entries[i].entry;
    // Refused when ords were broken, the dose unreadable, the uid not in canonical form, the kind
    // empty, or the recomputed digest different; refused entries are only counted.
    if (bad[i] || !std::regex_match(e.uid, UuidForm()) || e.kind.empty() || EntryDigest(e) != digests[i]) {
      ++out.refused;
      continue;
    }
    kept.push_back(std::move(out.entries[i]));
  }
  out.entries = std::move(kept);
  out.ok = true;
  return out;
}

// Picks the newest snapshot of a device, or the one with that exact name when name is not empty.
TCompanySnapshot CompanySnapshot(const std::string& address, std::int64_t deviceId, const std::string& name) {
  TCompanySnapshot out;
  std::unique_ptr<TCompanyLink> link = Open(address, out.error);
  if (!link) return out;
  // Names hold the time they were taken: the greatest is the newest.
  TResult r = link->Run(
      "SELECT name, md5, sha256, kind, content FROM kelmar.snapshots WHERE device_id = $1::bigint"
      " AND ($2 = '' OR name = $2) ORDER BY name DESC, pushed_at DESC LIMIT 1",
      {std::to_string(deviceId), name}, {}, 1);
  // Binary result format is requested, so content arrives as raw bytes.
  if (!r) {
    out.error = link->Error();
    return out;
  }
  // No matching row gives a message naming the device, and the snapshot too when a name was asked
  // for.
  if (PQntuples(r.get()) == 0) {
    out.error = link->Text(name.empty() ? "снимков устройства ID " + std::to_string(deviceId) + " нет"
                                        : "снимка " + name + " устройства ID " + std::to_string(deviceId) + " нет");
    return out;
  }
  // Lengths come from PQgetlength because binary content may hold zero bytes.
  const auto bytes = [&](int c) { return std::string(PQgetvalue(r.get(), 0, c), PQgetlength(r.get(), 0, c)); };
  out.name = bytes(0);
  out.md5 = bytes(1);
  out.sha256 = bytes(2);
  out.kind = bytes(3);
  out.content = bytes(4);
  // The content must match both stored hashes, and the name must not contain a path separator,
  // since it may be used as a file name.
  if (Sha256Hex(out.content) != out.sha256 || Md5Hex(out.content) != out.md5 ||
      out.name.find_first_of("/\\") != std::string::npos) {
    // Reset completely so that no part of a bad snapshot is handed out.
    out = TCompanySnapshot{};
    out.error = link->Text("снимок на сервере повреждён и не выдан");
    return out;
  }
  out.ok = true;
  return out;
}

}  // namespace kelmar
