// A PostgreSQL server started by tests/company/with_postgres.sh, as the
// company suite and the company benchmark use it: connections of their own
// for checks, and laptops' journals filled in one transaction.
#pragma once

#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "model/journal.h"
#include "session/company_record.h"

namespace kelmar::testing::company {

inline std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

inline std::string Port() { return Env("KELMAR_PG_PORT"); }

// An address of the suite's server as a technician (or the admin) names it.
inline std::string Uri(const std::string& user, const std::string& db) {
  return "postgresql://" + user + "@127.0.0.1:" + Port() + "/" + db;
}

// A connection for the suite's own checks, outside the code under test.
class Db {
 public:
  Db(const std::string& user, const std::string& password, const std::string& db) {
    const std::string info = "host=127.0.0.1 port=" + Port() + " user=" + user + " password=" + password +
                             " dbname=" + db + " connect_timeout=10";
    conn_ = PQconnectdb(info.c_str());
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  }
  ~Db() { PQfinish(conn_); }
  bool Ok() const { return PQstatus(conn_) == CONNECTION_OK; }
  // The SQLSTATE of a statement; "" when it succeeded.
  std::string Exec(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    const ExecStatusType st = PQresultStatus(r);
    std::string state;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE);
      state = s ? s : "?";
    }
    PQclear(r);
    return state;
  }
  std::string Value(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    std::string v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return v;
  }
  long long Count(const std::string& table) { return std::atoll(Value("SELECT count(*) FROM " + table).c_str()); }

 private:
  PGconn* conn_ = nullptr;
};

inline const std::string kAdmin = "kelmar_admin";
inline const char* const kTechnicians[][2] = {{"tech_a", "pw-a"}, {"tech_b", "pw-b"}, {"office_c", "pw-c"}};

// The technicians' and the office's login roles of the cluster.
inline bool CreateLogins() {
  Db admin(kAdmin, Env("KELMAR_PG_ADMIN_PASSWORD"), "postgres");
  if (!admin.Ok()) return false;
  for (const auto& [user, password] : kTechnicians) {
    const std::string state = admin.Exec(std::string("CREATE ROLE ") + user + " LOGIN PASSWORD '" + password + "'");
    if (!state.empty() && state != "42710") return false;  // made by an earlier call
  }
  return true;
}

// A database of its own with the company's schema, the logins in its groups.
inline bool NewCompanyDatabase(const std::string& name, std::string& why) {
  Db admin(kAdmin, Env("KELMAR_PG_ADMIN_PASSWORD"), "postgres");
  if (!admin.Ok() || !admin.Exec("CREATE DATABASE " + name).empty()) return false;
  const TCompanyDone init = CompanyInit(Uri(kAdmin, name), kCompanyRolePrefix);
  why = init.text;
  if (!init.ok) return false;
  Db in(kAdmin, Env("KELMAR_PG_ADMIN_PASSWORD"), name);
  return in.Exec("GRANT kelmar_technician TO tech_a, tech_b; GRANT kelmar_office TO office_c").empty();
}

// A laptop: its own data folder (journal, snapshots) and password file.
struct Home {
  std::filesystem::path dir, data;
  Home(const std::filesystem::path& root, const std::string& name) : dir(root / name), data(dir / "data") {
    std::filesystem::create_directories(data);
    const std::filesystem::path pass = dir / (name + ".pgpass");
    std::ofstream(pass) << "127.0.0.1:" << Port() << ":*:" << kAdmin << ":" << Env("KELMAR_PG_ADMIN_PASSWORD") << "\n"
                        << "127.0.0.1:" << Port() << ":*:tech_a:pw-a\n"
                        << "127.0.0.1:" << Port() << ":*:tech_b:pw-b\n"
                        << "127.0.0.1:" << Port() << ":*:office_c:pw-c\n";
    ::chmod(pass.c_str(), 0600);
    passFile = pass.string();
  }
  std::string passFile;
  // Makes this laptop the one the tool runs on.
  void Enter() const {
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("PGPASSFILE", passFile.c_str(), 1);
  }
  std::filesystem::path JournalFile() const { return data / "Orvex" / "Kelmar740" / "journal.sqlite"; }
};

struct Filled {
  long long pushable = 0, values = 0;
};

// `count` finished entries of real devices (3 values each, every tenth a
// fill), plus a demo device's entry and one still in progress that are never
// pushed. Devices: deviceBase + n % devices.
// The fixture's own step failed: nothing after it would mean anything.
inline void Must(bool ok) {
  if (ok) return;
  std::fprintf(stderr, "company fixture: the journal could not be filled\n");
  std::abort();
}

inline Filled Fill(const Home& home, int count, std::int64_t deviceBase, int devices, const std::string& technician,
            const std::string& snapshot = {}) {
  { TJournal create(home.JournalFile()); }
  sqlite3* db = nullptr;
  sqlite3_open(home.JournalFile().c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* entry = nullptr;
  sqlite3_stmt* value = nullptr;
  sqlite3_stmt* fill = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO entries(time, kind, device_id, port, front_end, operation, result, snapshot, uid,"
                     " zone, demo, technician, station) VALUES(?, '740', ?, 'ttyUSB0', 'kelmar740-cli', ?, ?, ?, ?,"
                     " '+03:00', ?, ?, 'АЗС №7')",
                     -1, &entry, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO entry_values(entry, ord, code, instance, old_value, new_value) VALUES(?, ?, ?, '', ?, ?)",
                     -1, &value, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO fills(entry, side, nozzle, dose_kind, dose, sum, volume, mass)"
                         " VALUES(?, 1, 2, 'л', 10.5, 512.25, 10.5, NULL)", -1, &fill, nullptr);
  Filled f;
  const std::int64_t base = 1'765'000'000'000LL + deviceBase * 1000;
  for (int n = 0; n < count + 2; ++n) {
    const bool demo = n == count, unfinished = n == count + 1;
    const bool isFill = n % 10 == 0 && !demo && !unfinished;
    char time[32];
    std::snprintf(time, sizeof time, "2026-12-%02d %02d:%02d:%02d", 1 + n % 28, n / 3600 % 24, n / 60 % 60, n % 60);
    const std::string uid = NewEntryUid(base + n);
    sqlite3_bind_text(entry, 1, time, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(entry, 2, deviceBase + n % devices);
    sqlite3_bind_text(entry, 3, isFill ? kFillOperation : "Запись параметров", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(entry, 4, unfinished ? kJournalUnfinished : isFill ? kFillDone : kJournalDone, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(entry, 5, n == 0 ? snapshot.c_str() : "", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(entry, 6, uid.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(entry, 7, demo ? 1 : 0);
    sqlite3_bind_text(entry, 8, technician.c_str(), -1, SQLITE_TRANSIENT);
    Must(sqlite3_step(entry) == SQLITE_DONE);
    sqlite3_reset(entry);
    const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
    if (isFill) {
      sqlite3_bind_int64(fill, 1, id);
      Must(sqlite3_step(fill) == SQLITE_DONE);
      sqlite3_reset(fill);
    } else {
      for (int v = 0; v < 3; ++v) {
        sqlite3_bind_int64(value, 1, id);
        sqlite3_bind_int(value, 2, v);
        sqlite3_bind_text(value, 3, std::to_string(100 + v).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(value, 4, std::to_string(n).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(value, 5, ("новое\t\\" + std::to_string(n + v)).c_str(), -1, SQLITE_TRANSIENT);
        Must(sqlite3_step(value) == SQLITE_DONE);
        sqlite3_reset(value);
        if (!demo && !unfinished) ++f.values;
      }
    }
    if (!demo && !unfinished) ++f.pushable;
  }
  sqlite3_finalize(entry);
  sqlite3_finalize(value);
  sqlite3_finalize(fill);
  Must(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK);
  sqlite3_close(db);
  return f;
}

}  // namespace kelmar::testing::company
