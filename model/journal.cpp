#include "model/journal.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <utility>

#include "common/user_folders.h"
#include "device/change_values.h"

namespace kelmar {

namespace fs = std::filesystem;

namespace {

// "K740": marks the database as this program's journal.
constexpr int kApplicationId = 0x4B373430;
constexpr int kSchemaVersion = 2;
// Another program (the desktop program and the command line) may hold the
// write lock for a moment: wait for it rather than lose an entry.
constexpr int kBusyTimeoutMs = 10000;

// The reason of a database failure in the system's words.
std::string Reason(int code) {
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "журнал занят другой программой";
    case SQLITE_FULL: return "нет места на диске";
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: return "нет прав на запись или папка недоступна";
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return "файл повреждён";
    case SQLITE_IOERR: return "ошибка чтения или записи диска";
    default: return "ошибка базы данных (код " + std::to_string(code) + ")";
  }
}

std::string LocalTime(std::chrono::system_clock::time_point t, const char* format) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// A prepared statement that finalizes itself.
class TStatement {
 public:
  TStatement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~TStatement() { sqlite3_finalize(stmt_); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  int Prepared() const { return rc_; }
  void Bind(int i, const std::string& text) { sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT); }
  void Bind(int i, std::int64_t n) { sqlite3_bind_int64(stmt_, i, n); }
  int Step() { return sqlite3_step(stmt_); }
  std::string Text(int col) const {
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    return t ? reinterpret_cast<const char*>(t) : "";
  }
  std::int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

// Runs SQL without results; the SQLite result code.
int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

}  // namespace

fs::path TJournal::DefaultPath() { return UserDataFolder() / "journal.sqlite"; }

TJournal::TJournal(fs::path file) : file_(std::move(file)) {
  std::string why;
  if (OpenFile(why) && IsOurs(why) && CreateSchema(why)) return;
  if (db_ && !why.empty() && why != "busy") {
    // Not a journal of ours: keep it under another name and start anew.
    Close();
    const std::string stamp = LocalTime(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S");
    const fs::path aside = file_.string() + ".damaged-" + stamp;
    std::error_code ec;
    fs::rename(file_, aside, ec);
    if (!ec) {
      for (const char* suffix : {"-wal", "-shm"}) {
        std::error_code ignored;
        fs::rename(file_.string() + suffix, aside.string() + suffix, ignored);
      }
      notice_ = "Журнал изменений " + file_.string() + " не читается (" + why + "); он сохранён как " +
                aside.string() + ", начат новый журнал";
      std::string again;
      if (OpenFile(again) && IsOurs(again) && CreateSchema(again)) return;
      why = again;
    }
  }
  Close();
  error_ = "Журнал изменений " + file_.string() + " недоступен: " + (why == "busy" ? Reason(SQLITE_BUSY) : why);
}

TJournal::~TJournal() { Close(); }

void TJournal::Close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool TJournal::OpenFile(std::string& why) {
  MakePrivateFolder(file_.parent_path());
  // The write-ahead files take the rights of the journal itself.
  if (FILE* created = std::fopen(file_.c_str(), "ab")) std::fclose(created);
  MakePrivateFile(file_);
  const int rc = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    why = Reason(rc);
    Close();
    return false;
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  return true;
}

// why stays empty when the file cannot be judged (busy): nothing is set aside then.
bool TJournal::IsOurs(std::string& why) {
  TStatement id(db_, "PRAGMA application_id");
  if (id.Prepared() != SQLITE_OK) {
    why = Reason(id.Prepared());
    return false;
  }
  const int rc = id.Step();
  if (rc != SQLITE_ROW) {
    why = (rc & 0xFF) == SQLITE_BUSY ? "busy" : Reason(rc);
    return false;
  }
  const std::int64_t app = id.Int(0);
  if (app == kApplicationId) return true;
  TStatement tables(db_, "SELECT count(*) FROM sqlite_master");
  if (tables.Step() == SQLITE_ROW && app == 0 && tables.Int(0) == 0) return true;  // a new file
  why = "это не журнал этой программы";
  return false;
}

bool TJournal::CreateSchema(std::string& why) {
  // WAL lets a reader and a writer of another program go on together.
  {
    TStatement wal(db_, "PRAGMA journal_mode=WAL");
    wal.Step();
  }
  const char* kTables =
      "BEGIN IMMEDIATE;"
      "CREATE TABLE IF NOT EXISTS entries(id INTEGER PRIMARY KEY, time TEXT NOT NULL, kind TEXT NOT NULL,"
      " device_id INTEGER NOT NULL, port TEXT NOT NULL, front_end TEXT NOT NULL, operation TEXT NOT NULL,"
      " result TEXT NOT NULL, snapshot TEXT NOT NULL DEFAULT '');"
      "CREATE TABLE IF NOT EXISTS entry_values(entry INTEGER NOT NULL REFERENCES entries(id), ord INTEGER NOT NULL,"
      " code TEXT NOT NULL, instance TEXT NOT NULL, old_value TEXT NOT NULL, new_value TEXT NOT NULL);"
      "CREATE INDEX IF NOT EXISTS entries_by_device ON entries(device_id, time);"
      "CREATE INDEX IF NOT EXISTS values_by_entry ON entry_values(entry);";
  // A journal of the first version has no snapshot column: it gains one, its
  // entries stay.
  const char* kSnapshotColumn =
      "SELECT count(*) FROM pragma_table_info('entries') WHERE name = 'snapshot'";
  const char* kMarks =
      "PRAGMA application_id = 1261909040;"
      "PRAGMA user_version = 2;"
      "COMMIT;";
  static_assert(kApplicationId == 1261909040 && kSchemaVersion == 2, "the schema text names both");
  int rc = Exec(db_, kTables);
  if (rc == SQLITE_OK) {
    TStatement has(db_, kSnapshotColumn);
    rc = has.Step() == SQLITE_ROW ? SQLITE_OK : has.Prepared();
    if (rc == SQLITE_OK && has.Int(0) == 0)
      rc = Exec(db_, "ALTER TABLE entries ADD COLUMN snapshot TEXT NOT NULL DEFAULT ''");
  }
  if (rc == SQLITE_OK) rc = Exec(db_, kMarks);
  if (rc != SQLITE_OK) {
    Exec(db_, "ROLLBACK");
    why = (rc & 0xFF) == SQLITE_BUSY ? "busy" : Reason(rc);
    return false;
  }
  return true;
}

std::int64_t TJournal::Begin(const TJournalEntry& e) {
  std::lock_guard lock(mutex_);
  if (!db_) return 0;
  if (Exec(db_, "BEGIN IMMEDIATE") != SQLITE_OK) return 0;
  TStatement insert(db_,
                    "INSERT INTO entries(time, kind, device_id, port, front_end, operation, result, snapshot)"
                    " VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  insert.Bind(1, e.time.empty() ? LocalTime(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M:%S") : e.time);
  insert.Bind(2, e.kind);
  insert.Bind(3, e.deviceId);
  insert.Bind(4, e.port);
  insert.Bind(5, e.frontEnd);
  insert.Bind(6, e.operation);
  insert.Bind(7, std::string(kJournalUnfinished));
  insert.Bind(8, e.snapshot);
  if (insert.Step() != SQLITE_DONE) {
    Exec(db_, "ROLLBACK");
    return 0;
  }
  const std::int64_t id = sqlite3_last_insert_rowid(db_);
  int ord = 0;
  for (const TChangeValue& v : e.values) {
    TStatement value(db_,
                     "INSERT INTO entry_values(entry, ord, code, instance, old_value, new_value) VALUES(?, ?, ?, ?, ?, ?)");
    value.Bind(1, id);
    value.Bind(2, static_cast<std::int64_t>(ord++));
    value.Bind(3, v.code);
    value.Bind(4, v.instance);
    value.Bind(5, v.oldValue);
    value.Bind(6, v.newValue);
    if (value.Step() != SQLITE_DONE) {
      Exec(db_, "ROLLBACK");
      return 0;
    }
  }
  return Exec(db_, "COMMIT") == SQLITE_OK ? id : (Exec(db_, "ROLLBACK"), 0);
}

bool TJournal::Finish(std::int64_t entry, const std::string& result) {
  std::lock_guard lock(mutex_);
  if (!db_ || entry == 0) return false;
  TStatement update(db_, "UPDATE entries SET result = ? WHERE id = ?");
  update.Bind(1, result);
  update.Bind(2, entry);
  return update.Step() == SQLITE_DONE;
}

std::vector<TJournalEntry> TJournal::List(const TJournalFilter& f) const {
  std::lock_guard lock(mutex_);
  std::vector<TJournalEntry> out;
  if (!db_) return out;
  TStatement select(db_,
                    "SELECT id, time, kind, device_id, port, front_end, operation, result, snapshot FROM entries e"
                    " WHERE (?1 IS NULL OR device_id = ?1) AND (?2 = '' OR time >= ?2)"
                    " AND (?3 = '' OR time <= ?3 || ' 99')"
                    " AND (?4 = '' OR instr(operation, ?4) OR instr(port, ?4) OR instr(result, ?4)"
                    "  OR EXISTS(SELECT 1 FROM entry_values v WHERE v.entry = e.id AND (instr(v.code, ?4)"
                    "   OR instr(v.instance, ?4) OR instr(v.old_value, ?4) OR instr(v.new_value, ?4))))"
                    " ORDER BY id DESC");
  if (f.deviceId) select.Bind(1, *f.deviceId);
  select.Bind(2, f.since);
  select.Bind(3, f.until);
  select.Bind(4, f.text);
  while (select.Step() == SQLITE_ROW) {
    TJournalEntry e;
    e.entry = select.Int(0);
    e.time = select.Text(1);
    e.kind = select.Text(2);
    e.deviceId = select.Int(3);
    e.port = select.Text(4);
    e.frontEnd = select.Text(5);
    e.operation = select.Text(6);
    e.result = select.Text(7);
    e.snapshot = select.Text(8);
    out.push_back(std::move(e));
  }
  for (TJournalEntry& e : out) {
    TStatement values(db_, "SELECT code, instance, old_value, new_value FROM entry_values WHERE entry = ? ORDER BY ord");
    values.Bind(1, e.entry);
    while (values.Step() == SQLITE_ROW)
      e.values.push_back({values.Text(0), values.Text(1), values.Text(2), values.Text(3)});
  }
  return out;
}

std::int64_t TJournalRecorder::Started(const TChangeNotice& n) {
  TJournalEntry e;
  e.kind = n.kind;
  e.deviceId = n.deviceId;
  e.port = port_;
  e.frontEnd = frontEnd_;
  e.operation = n.operation;
  e.values = n.values;
  e.snapshot = std::exchange(nextSnapshot_, std::string());
  if (TXmlTree* before = std::exchange(nextSnapshotDoc_, nullptr)) FillOldValues(e.values, *before);
  return journal_.Begin(e);
}

void TJournalRecorder::Finished(std::int64_t handle, bool done, const std::string& result) {
  journal_.Finish(handle, done ? kJournalDone : result);
}

}  // namespace kelmar
