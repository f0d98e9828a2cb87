// The company's record against one PostgreSQL server, side by side in one
// run (tests/company/with_postgres.sh starts it):
//  - pushing 100,000 journal entries with their values and fills, next to a
//    plain COPY of the same rows into the same tables (goal: at most 2x);
//  - one device's history (entries, values, fills) out of 1,000,000 entries
//    for 10,000 devices, warm cache, on a kept connection (goal: 95th
//    percentile at most 5 ms).
//   tests/company/with_postgres.sh build/release/bench/company_record [ENTRIES DEVICE_ENTRIES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "session/company_record.h"
#include "support/company_fixture.h"

using namespace kelmar;
using namespace kelmar::testing::company;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Connect puts this into the connection string as the admin's password.
std::string Admin() { return Env("KELMAR_PG_ADMIN_PASSWORD"); }

// A database of its own; the passwords from the home's file.
bool NewDatabase(const Home& home, const std::string& name) {
  // Enter runs before CreateLogins and NewCompanyDatabase; if CreateLogins fails,
  // NewCompanyDatabase is not tried.
  home.Enter();
  std::string why;
  if (CreateLogins() && NewCompanyDatabase(name, why)) return true;
  std::fprintf(stderr, "the database %s could not be made: %s\n", name.c_str(), why.c_str());
  return false;
}

// The rows of a table as COPY writes them.
std::string CopyOut(PGconn* c, const std::string& table) {
  std::string rows;
  // The result of COPY ... TO STDOUT only opens the copy, so it is cleared at once; the rows then
  // come from PQgetCopyData.
  PGresult* r = PQexec(c, ("COPY " + table + " TO STDOUT").c_str());
  PQclear(r);
  char* buf = nullptr;
  // In blocking mode PQgetCopyData returns each row's length, or -1 at the end and -2 on error,
  // and either ends the loop; the for's step frees each buffer.
  for (int n; (n = PQgetCopyData(c, &buf, 0)) > 0; PQfreemem(buf)) rows.append(buf, static_cast<std::size_t>(n));
  while (PGresult* rest = PQgetResult(c)) PQclear(rest);
  return rows;
}

bool CopyIn(PGconn* c, const std::string& table, const std::string& rows) {
  PGresult* r = PQexec(c, ("COPY " + table + " FROM STDIN").c_str());
  const bool started = PQresultStatus(r) == PGRES_COPY_IN;
  PQclear(r);
  if (!started) return false;
  // All rows go in one PQputCopyData call; PQputCopyEnd with a null message ends the copy as a
  // success, and every result after it must be PGRES_COMMAND_OK.
  PQputCopyData(c, rows.data(), static_cast<int>(rows.size()));
  PQputCopyEnd(c, nullptr);
  bool ok = true;
  while (PGresult* rest = PQgetResult(c)) {
    ok = ok && PQresultStatus(rest) == PGRES_COMMAND_OK;
    PQclear(rest);
  }
  return ok;
}

PGconn* Connect(const std::string& db) {
  const std::string info = "host=127.0.0.1 port=" + Port() + " user=" + kAdmin + " password=" + Admin() + " dbname=" + db;
  PGconn* c = PQconnectdb(info.c_str());
  // The no-op notice processor drops server notices, which libpq otherwise prints to stderr.
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  return c;
}

// Pushes `count` entries, then copies the same rows back in plainly.
bool PushNextToCopy(const std::filesystem::path& root, int count) {
  const std::string db = "bench_push";
  Home home(root, "push");
  if (!NewDatabase(home, db)) return false;
  Fill(home, count, 100000, 1000, "Иванов И. И.");
  home.Enter();
  TJournal journal(home.JournalFile());
  // The push's time covers PushJournal only, not the Fill before it.
  const auto t0 = Clock::now();
  TPushOptions options;
  options.programVersion = "bench";
  const TPushReport r = PushJournal(journal, Uri(kAdmin, db), options);
  const double push = Seconds(t0);
  // A push that sent fewer than count entries counts as a failure.
  if (!r.ok || r.sent != count) {
    std::fprintf(stderr, "push failed: %s (%lld)\n", r.error.c_str(), static_cast<long long>(r.sent));
    return false;
  }
  PGconn* c = Connect(db);
  const char* tables[] = {"kelmar.entries", "kelmar.entry_values", "kelmar.fills"};
  std::vector<std::string> rows;
  for (const char* t : tables) rows.push_back(CopyOut(c, t));
  // One TRUNCATE empties all three tables, and CHECKPOINT runs before t1, so neither is counted in
  // the COPY's time.
  PQclear(PQexec(c, "TRUNCATE kelmar.fills, kelmar.entry_values, kelmar.entries; CHECKPOINT"));
  const auto t1 = Clock::now();
  // The three COPYs run in one transaction, in the order of the tables array; after a failed one
  // the && skips the rest.
  PQclear(PQexec(c, "BEGIN"));
  bool ok = true;
  for (std::size_t i = 0; i < rows.size(); ++i) ok = ok && CopyIn(c, tables[i], rows[i]);
  PQclear(PQexec(c, "COMMIT"));
  const double copy = Seconds(t1);
  PQfinish(c);
  if (!ok) {
    std::fprintf(stderr, "the plain COPY failed\n");
    return false;
  }
  std::printf("push of %d entries with values and fills: %.2f s; plain COPY of the same rows: %.2f s; "
              "ratio %.2f (goal <= 2)\n",
              count, push, copy, push / copy);
  return true;
}

// One device's history, many times over, out of `count` entries for `devices` devices.
bool DeviceHistory(const std::filesystem::path& root, int count, int devices) {
  const std::string db = "bench_history";
  Home home(root, "history");
  if (!NewDatabase(home, db)) return false;
  // t0 covers the fill, the push and VACUUM ANALYZE, all reported together as the load time.
  const auto t0 = Clock::now();
  Fill(home, count, 200000, devices, "Петров П. П.");
  home.Enter();
  {
    TJournal journal(home.JournalFile());
    const TPushReport r = PushJournal(journal, Uri(kAdmin, db), {"bench", 5000, {}});
    if (!r.ok) {
      std::fprintf(stderr, "push failed: %s\n", r.error.c_str());
      return false;
    }
  }
  PGconn* c = Connect(db);
  // VACUUM ANALYZE refreshes the planner's statistics after the bulk load.
  PQclear(PQexec(c, "VACUUM ANALYZE"));
  PQfinish(c);
  std::printf("%d entries for %d devices loaded in %.0f s\n", count, devices, Seconds(t0));
  TCompanyReader reader(Uri(kAdmin, db));
  if (!reader.Ok()) {
    std::fprintf(stderr, "%s\n", reader.Error().c_str());
    return false;
  }
  // The fixed seed gives the same sequence of devices on every run; ids are 200000 plus an index
  // below devices, the same 200000 and devices given to Fill.
  std::mt19937 random(740);
  std::uniform_int_distribution<int> device(0, devices - 1);
  // These 200 reads warm the cache and are not timed.
  for (int i = 0; i < 200; ++i) reader.Journal({200000 + device(random), "", "", 100000});  // warm the cache
  std::vector<double> ms;
  std::size_t rows = 0;
  for (int i = 0; i < 1000; ++i) {
    const auto t = Clock::now();
    const TCompanyEntries e = reader.Journal({200000 + device(random), "", "", 100000});
    ms.push_back(Seconds(t) * 1000);
    rows += e.entries.size();
    if (!e.ok || e.refused) {
      std::fprintf(stderr, "the history read failed: %s (%zu refused)\n", e.error.c_str(), e.refused);
      return false;
    }
  }
  std::sort(ms.begin(), ms.end());
  std::printf("one device's history (%zu entries on average): median %.2f ms, 95th percentile %.2f ms "
              "(goal <= 5 ms)\n",
              rows / ms.size(), ms[ms.size() / 2], ms[ms.size() * 95 / 100]);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (Port().empty()) {
    std::fprintf(stderr, "run it through tests/company/with_postgres.sh\n");
    return 1;
  }
  const int pushCount = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int historyCount = argc > 2 ? std::atoi(argv[2]) : 1000000;
  // The process id keeps concurrent runs in separate directories.
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("kelmar-company-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  // && skips the history when the push fails, and a history count of 0 skips it on purpose; root
  // is removed either way.
  const bool ok = PushNextToCopy(root, pushCount) && (historyCount == 0 || DeviceHistory(root, historyCount, 10000));
  std::filesystem::remove_all(root);
  return ok ? 0 : 1;
}
