// The company's record against a real PostgreSQL server that
// tests/company/with_postgres.sh starts for this program: technicians'
// journals pushed exactly once (also after a SIGKILL or a server stopped
// mid-push), the grants, the reads across technicians, the snapshots.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "apps/cli/cli_app.h"
#include "image/dev_text.h"
#include "model/journal.h"
#include "session/company_record.h"
#include "session/company_server.h"
#include "support/company_fixture.h"
#include "support/readme_json_schema.h"
#include "support/temp_dir.h"

extern char** environ;

namespace kelmar {
namespace {

using namespace std::chrono_literals;
using namespace testing::company;

// The login roles, made once for the cluster.
class Cluster : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_FALSE(Port().empty()) << "run through tests/company/with_postgres.sh";
    ASSERT_TRUE(CreateLogins());
  }
};
const auto* const kCluster = ::testing::AddGlobalTestEnvironment(new Cluster);

struct CliResult {
  int code;
  std::string out, err;
};

CliResult Cli(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = cli::Main(args, out, err);
  return {code, out.str(), err.str()};
}

// kelmar740-cli as a program of its own, to be killed or left to finish.
class Process {
 public:
  explicit Process(std::vector<std::string> args) {
    args.insert(args.begin(), KELMAR_CLI_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string stem = "kelmar-company-" + std::to_string(::getpid());
    outFile_ = std::filesystem::temp_directory_path() / (stem + ".out");
    errFile_ = std::filesystem::temp_directory_path() / (stem + ".err");
    posix_spawn_file_actions_addopen(&fa, 1, outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, KELMAR_CLI_PATH, &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Process() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove(errFile_);
    std::filesystem::remove(outFile_);
  }
  bool Running() const { return pid_ > 0; }
  // Exit code (128 + signal), or -1 when it did not end within the bound.
  int Wait(std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(2ms);
    }
    return -1;
  }
  void Kill() { ::kill(pid_, SIGKILL); }
  std::string Err() const { return testing::ReadFileBytes(errFile_); }
  std::string Out() const { return testing::ReadFileBytes(outFile_); }

 private:
  pid_t pid_ = -1;
  std::filesystem::path outFile_, errFile_;
};

// Waits, bounded, until the server holds some of the entries.
long long WaitForPart(Db& db) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    const long long n = db.Count("kelmar.entries");
    if (n > 0) return n;
    std::this_thread::sleep_for(1ms);
  }
  return 0;
}

int PgCtl(const std::string& what) {
  const std::string cmd = "cd '" + Env("KELMAR_PG_SOCKET") + "' && " + Env("KELMAR_PG_CTL") + " " + what + " >/dev/null";
  return std::system(cmd.c_str());
}

// Each test on a database of its own, made and initialised by the admin.
class Company : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    db_ = "company_" + std::string(info->name());
    for (char& c : db_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    a_.Enter();
    std::string why;
    ASSERT_TRUE(NewCompanyDatabase(db_, why)) << why;
  }
  Db AdminDb() { return Db(kAdmin, Env("KELMAR_PG_ADMIN_PASSWORD"), db_); }
  std::string As(const std::string& user) { return Uri(user, db_); }

  std::string db_;
  testing::TempDir dir_;
  Home a_{dir_.Path(), "a"}, b_{dir_.Path(), "b"};
};

TEST_F(Company, TwoHomesPushExactlyOnceAlsoAfterAKillMidPush) {
  const Filled fa = Fill(a_, 20000, 1000, 50, "Иванов И. И.");
  const Filled fb = Fill(b_, 300, 1000, 50, "Петров П. П.");
  Db db = AdminDb();

  a_.Enter();
  long long atKill = 0;
  {
    Process push({"journal", "push", "--to", As("tech_a")});
    atKill = WaitForPart(db);
    push.Kill();
    EXPECT_EQ(push.Wait(30s), 128 + SIGKILL);
  }
  const long long held = db.Count("kelmar.entries");
  EXPECT_GT(held, 0);
  EXPECT_LT(held, fa.pushable) << "the push ended before the kill: " << atKill;

  // Again: the rest, nothing twice; the address was not remembered by the killed push.
  CliResult r = Cli({"journal", "push", "--to", As("tech_a")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(db.Count("kelmar.entries"), fa.pushable);
  b_.Enter();
  r = Cli({"journal", "push", "--to", As("tech_b")});
  ASSERT_EQ(r.code, 0) << r.err;
  // Once more from both: the server's counts do not move.
  for (const Home* h : {&a_, &b_}) {
    h->Enter();
    r = Cli({"--json", "journal", "push"});  // the remembered address
    ASSERT_EQ(r.code, 0) << r.err;
    const nlohmann::json pushed = nlohmann::json::parse(r.out);
    EXPECT_EQ(pushed["sent"], 0) << r.out;
    testing::CheckAgainstSchema(pushed, "journal push");
  }
  EXPECT_EQ(db.Count("kelmar.entries"), fa.pushable + fb.pushable);
  EXPECT_EQ(db.Count("kelmar.entry_values"), fa.values + fb.values);
  EXPECT_EQ(db.Count("kelmar.fills"), 2000 + 30);
  EXPECT_EQ(db.Value("SELECT count(*) FROM kelmar.entries WHERE pushed_by = 'tech_b'"), std::to_string(fb.pushable));
  EXPECT_EQ(db.Value("SELECT count(*) FROM kelmar.entries WHERE result = 'не завершено'"), "0");
  // Values with a tab and a backslash arrive as written.
  EXPECT_EQ(db.Value("SELECT count(*) FROM kelmar.entry_values WHERE new_value LIKE E'новое\\t\\\\\\\\%'"),
            std::to_string(fa.values + fb.values));
}

TEST_F(Company, ServerStoppedDuringPushLosesNothing) {
  const Filled fa = Fill(a_, 20000, 2000, 10, "Иванов И. И.");
  a_.Enter();
  const std::string local = std::to_string(std::filesystem::file_size(a_.JournalFile()));
  {
    Db db = AdminDb();
    Process push({"journal", "push", "--to", As("tech_a")});
    WaitForPart(db);
    ASSERT_EQ(PgCtl("-m immediate stop"), 0);
    EXPECT_EQ(push.Wait(60s), 1);
    const std::string err = push.Err();
    EXPECT_NE(err.find("Сервер компании 127.0.0.1, база " + db_ + ": "), std::string::npos) << err;
    EXPECT_EQ(err.find("connection"), std::string::npos) << err;  // no libpq nor server text
    EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
  }
  ASSERT_EQ(PgCtl("start"), 0);
  TJournal journal(a_.JournalFile());
  TJournalFilter all;
  all.scope = TDeviceScope::Any;
  EXPECT_EQ(journal.List(all).size(), static_cast<std::size_t>(fa.pushable + 2));
  const CliResult r = Cli({"journal", "push", "--to", As("tech_a")});
  ASSERT_EQ(r.code, 0) << r.err;
  Db db = AdminDb();
  EXPECT_EQ(db.Count("kelmar.entries"), fa.pushable);
  EXPECT_EQ(db.Count("kelmar.entry_values"), fa.values);
}

TEST_F(Company, BadDaysTellTheServerAndNoSecret) {
  Fill(a_, 5, 3000, 1, "Иванов И. И.");
  a_.Enter();
  struct Case {
    std::string address, told;
  } cases[] = {
      {As("tech_wrong"), "сервер не принял пароль"},
      {"postgresql://127.0.0.1:1/" + db_ + "?connect_timeout=2", "сервер недоступен"},
      {"postgresql://tech_a:pw-a@127.0.0.1:" + Port() + "/" + db_, "пароль в адресе"},
      {"postgresql://tech_a@db.example.com/" + db_ + "?sslmode=require", "нужен sslmode=verify-full"},
  };
  {
    // A role the server has, with a password the file does not hold.
    Db admin = AdminDb();
    ASSERT_EQ(admin.Exec("CREATE ROLE tech_wrong LOGIN PASSWORD 'right' IN ROLE kelmar_technician"), "");
    std::ofstream(a_.passFile, std::ios::app) << "127.0.0.1:" << Port() << ":*:tech_wrong:wrong\n";
  }
  for (const Case& c : cases) {
    const CliResult r = Cli({"journal", "push", "--to", c.address});
    EXPECT_EQ(r.code, 1) << c.address;
    EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("pw-a"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("wrong"), std::string::npos) << r.err;
  }
  // A schema newer than this program knows.
  AdminDb().Exec("INSERT INTO kelmar.schema_migrations(version) VALUES(" + std::to_string(kCompanySchemaMax + 1) + ")");
  const CliResult r = Cli({"journal", "push", "--to", As("tech_a")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Сервер компании 127.0.0.1, база " + db_ + ": схема базы версии"), std::string::npos) << r.err;
  EXPECT_EQ(AdminDb().Count("kelmar.entries"), 0);
}

TEST_F(Company, TechnicianInsertsAndReadsOnly) {
  Fill(a_, 3, 4000, 1, "Иванов И. И.");
  a_.Enter();
  ASSERT_EQ(Cli({"journal", "push", "--to", As("tech_a")}).code, 0);
  Db tech("tech_a", "pw-a", db_);
  Db office("office_c", "pw-c", db_);
  ASSERT_TRUE(tech.Ok());
  const char* refused[] = {
      "DELETE FROM kelmar.entries",
      "UPDATE kelmar.entries SET result = 'выполнено'",
      "UPDATE kelmar.entry_values SET new_value = '0'",
      "TRUNCATE kelmar.fills",
      "DELETE FROM kelmar.snapshots",
      // Who pushed is the server's to say.
      "INSERT INTO kelmar.entries(kind, device_id, uuid, at, zone, operation, result, port, front_end, technician,"
      " station, snapshot_name, snapshot_after_name, program_version, digest, pushed_by)"
      " VALUES('740', 1, gen_random_uuid(), now(), '+03:00', 'x', 'x', 'x', 'x', 'x', 'x', '', '', '1', 'x', 'tech_b')",
  };
  for (const char* sql : refused) EXPECT_EQ(tech.Exec(sql), "42501") << sql;
  EXPECT_EQ(office.Exec("DELETE FROM kelmar.entries"), "42501");
  EXPECT_EQ(office.Value("SELECT count(*) FROM kelmar.entries"), "3");
  EXPECT_EQ(tech.Value("SELECT string_agg(DISTINCT pushed_by::text, ',') FROM kelmar.entries"), "tech_a");
  // The schema's owner is neither group.
  EXPECT_EQ(tech.Value("SELECT nspowner::regrole::text FROM pg_namespace WHERE nspname = 'kelmar'"), kAdmin);
}

TEST_F(Company, JournalFromListsEveryTechniciansWorkOnADevice) {
  Fill(a_, 4, 5000, 2, "Иванов И. И.");  // devices 5000, 5001
  Fill(b_, 6, 5001, 1, "Петров П. П.");  // device 5001
  for (auto [home, user] : {std::pair{&a_, "tech_a"}, std::pair{&b_, "tech_b"}}) {
    home->Enter();
    ASSERT_EQ(Cli({"journal", "push", "--to", As(user)}).code, 0);
  }
  CliResult r = Cli({"--json", "journal", "--from", As("office_c"), "--id", "5001"});
  ASSERT_EQ(r.code, 0) << r.err;
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  testing::CheckAgainstSchema(doc, "journal --from");
  std::map<std::string, int> byWhom;
  for (const auto& e : doc["entries"]) {
    EXPECT_EQ(e["id"], 5001);
    ++byWhom[e["pushedBy"].get<std::string>()];
  }
  EXPECT_EQ(byWhom["tech_a"], 2);
  EXPECT_EQ(byWhom["tech_b"], 6);
  // From a day on, as the entries' own local time reads.
  r = Cli({"--json", "journal", "--from", As("office_c"), "--id", "5001", "--since", "2026-12-04"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["entries"].size(), 4u) << r.out;
  r = Cli({"journal", "--from", As("office_c"), "--id", "5001", "--technician", "Петров П. П."});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("Иванов"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("техник: Петров П. П. (tech_b)"), std::string::npos) << r.out;

  // The service report of the device: both technicians' work, each told whose.
  {
    Process report({"--json", "report", "--from", As("office_c"), "--id", "5001"});
    ASSERT_EQ(report.Wait(60s), 0) << report.Err();
    const nlohmann::json doc = nlohmann::json::parse(report.Out());
    testing::CheckAgainstSchema(doc, "report --from");
    std::map<std::string, int> whose;
    for (const auto& c : doc["changes"]) {
      const std::string program = c["frontEnd"];
      ++whose[program.substr(program.find("техник"))];
    }
    EXPECT_EQ(whose["техник Иванов И. И. (tech_a)"], 2) << report.Out();
    EXPECT_EQ(whose["техник Петров П. П. (tech_b)"], 5) << report.Out();
    EXPECT_EQ(doc["fills"].size(), 1u);
  }
  // A row changed on the server behind the pushers' back is refused, not shown.
  AdminDb().Exec("UPDATE kelmar.entries SET result = 'подделано' WHERE uuid = (SELECT uuid FROM kelmar.entries"
                 " WHERE device_id = 5001 ORDER BY uuid LIMIT 1)");
  r = Cli({"--json", "journal", "--from", As("office_c"), "--id", "5001"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["entries"].size(), 7u);
  EXPECT_EQ(r.out.find("подделано"), std::string::npos);
  EXPECT_NE(r.err.find("отклонено как повреждённых: 1"), std::string::npos) << r.err;
}

TEST_F(Company, SameIdWithOtherContentIsReportedNotOverwritten) {
  Fill(a_, 2, 6000, 1, "Иванов И. И.");
  a_.Enter();
  ASSERT_EQ(Cli({"journal", "push", "--to", As("tech_a")}).code, 0);
  // Laptop B holds an entry under one of A's ids with another operation.
  std::filesystem::create_directories(b_.JournalFile().parent_path());
  std::filesystem::copy_file(a_.JournalFile(), b_.JournalFile());
  sqlite3* db = nullptr;
  sqlite3_open(b_.JournalFile().c_str(), &db);
  sqlite3_exec(db, "DELETE FROM confirmed_entries; UPDATE entries SET operation = 'Другое' WHERE id = 1", nullptr,
               nullptr, nullptr);
  sqlite3_close(db);
  b_.Enter();
  const CliResult r = Cli({"journal", "push", "--to", As("tech_b")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("уже есть на сервере с другим содержанием"), std::string::npos) << r.err;
  Db admin = AdminDb();
  EXPECT_EQ(admin.Count("kelmar.entries"), 2);
  EXPECT_EQ(admin.Value("SELECT count(*) FROM kelmar.entries WHERE operation = 'Другое'"), "0");
}

TEST_F(Company, SnapshotFetchedHasTheLocalMd5AndRestores) {
  a_.Enter();
  const std::filesystem::path image = a_.dir / "device.dev";
  CliResult r = Cli({"-p", "demo", "backup", image.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  Fill(a_, 3, 1638, 1, "Иванов И. И.", image.string());
  ASSERT_EQ(Cli({"journal", "push", "--to", As("tech_a")}).code, 0);
  // Rotation: a snapshot the server confirmed may go, nothing else pinned it.
  {
    TJournal journal(a_.JournalFile());
    EXPECT_FALSE(journal.SnapshotAwaitsServer(image.string()));
  }
  const std::filesystem::path got = a_.dir / "got.dev";
  r = Cli({"--json", "snapshot", "get", "--from", As("office_c"), "--id", "1638", "--latest", "-o", got.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string local = testing::ReadFileBytes(image);
  const nlohmann::json fetched = nlohmann::json::parse(r.out);
  EXPECT_EQ(fetched["md5"], Md5Hex(local));
  testing::CheckAgainstSchema(fetched, "snapshot get");
  EXPECT_EQ(Md5Hex(testing::ReadFileBytes(got)), Md5Hex(local));
  r = Cli({"snapshot", "get", "--from", As("office_c"), "--id", "1638", "--file", "no-such.dev", "-o", got.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Md5Hex(testing::ReadFileBytes(got)), Md5Hex(local));  // the earlier file untouched
  r = Cli({"-p", "demo", "restore", got.string()});
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST(CompanyAddress, RefusedBeforeAnythingConnects) {
  struct Case {
    const char* address;
    const char* told;  // nullptr: accepted
  } cases[] = {
      {"postgresql://u:secret@localhost/db", "пароль в адресе"},
      {"host=localhost dbname=db password=secret", "пароль в адресе"},
      {"postgresql://u@db.example.com/db", "sslmode=verify-full"},
      {"postgresql://u@db.example.com/db?sslmode=verify-ca", "sslmode=verify-full"},
      {"postgresql://u@localhost,db.example.com/db?sslmode=require", "sslmode=verify-full"},
      {"postgresql://u@db.example.com/db?sslmode=verify-full", nullptr},
      {"postgresql://u@localhost/db", nullptr},
      {"host=/run/postgresql dbname=db", nullptr},
      {"", "не указан сервер компании"},
      {"postgresql://[::1", "не разобран"},
  };
  for (const Case& c : cases) {
    std::string why;
    const std::optional<TCompanyTarget> t = CheckCompanyServer(c.address, why);
    if (!c.told) {
      ASSERT_TRUE(t) << c.address << ": " << why;
      // No call waits without bound.
      std::map<std::string, std::string> p(t->params.begin(), t->params.end());
      EXPECT_EQ(p["connect_timeout"], "10");
      EXPECT_EQ(p["keepalives"], "1");
      continue;
    }
    EXPECT_FALSE(t) << c.address;
    EXPECT_NE(why.find(c.told), std::string::npos) << c.address << ": " << why;
    EXPECT_EQ(why.find("secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace kelmar
