/*
 * Keeps a local SQLite journal of device operations, fuel fills, station names, settings and what
 * company servers have confirmed. The constructor opens or creates the file, sets aside one it
 * cannot use, and brings the schema forward. After that, each public method takes mutex_ and runs
 * its own statements through TStatement. An operation is recorded in steps: Begin stores it as
 * unfinished, Refuse and SetNewValue amend its values by their order, and Finish writes the final
 * result. TJournalRecorder drives these steps from change notices, and Unconfirmed with
 * MarkConfirmed let a push walk the entries a server still lacks.
 */
#include "model/journal.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <fstream>
#include <system_error>
#include <utility>

#include "common/path_text.h"
#include "common/platform.h"
#include "common/user_folders.h"
#include "device/change_values.h"

namespace kelmar {

namespace fs = std::filesystem;

namespace {

// "K740": marks the database as this program's journal.
constexpr int kApplicationId = 0x4B373430;
// user_version takes this value once CreateSchema commits; a journal below 4 is migrated first.
constexpr int kSchemaVersion = 4;
// The built-in demo device's port, as entries before the demo mark recorded it.
constexpr const char* kDemoPort = "demo";
// Another program (the desktop program and the command line) may hold the
// write lock for a moment: wait for it rather than lose an entry.
constexpr int kBusyTimeoutMs = 10000;

// The reason of a database failure in the system's words.
std::string Reason(int code) {
  // The low byte is the primary result code, so each extended code falls into its family. The
  // default text still shows the full code.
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

// Formats t as local time through platform::LocalTime; the formats used here fit the 32-byte
// buffer.
std::string LocalTime(std::chrono::system_clock::time_point t, const char* format) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  const std::tm tm = platform::LocalTime(tt);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// "+03:00" for an offset in seconds.
std::string ZoneText(long long offset) {
  // Example: 10800 gives "+03:00" and -16200 gives "-04:30". Hours and minutes come from the
  // absolute value, and the sign is written on its own.
  const char sign = offset < 0 ? '-' : '+';
  const long long a = offset < 0 ? -offset : offset;
  const auto two = [](long long n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  return sign + two(a / 3600 % 100) + ":" + two(a / 60 % 60);
}

// The local time's offset from UTC at t: the local calendar fields read as if UTC, less t.
long long ZoneOffset(std::time_t t) {
  // Example: when the local clock runs three hours ahead of UTC at t, the local fields read as UTC
  // land 10800 seconds after t, and 10800 is returned. Daylight saving at that instant comes in
  // through the local fields.
  const std::tm tm = platform::LocalTime(t);
  namespace c = std::chrono;
  const c::sys_days date{c::year{tm.tm_year + 1900} / c::month{static_cast<unsigned>(tm.tm_mon + 1)} /
                         c::day{static_cast<unsigned>(tm.tm_mday)}};
  const long long asUtc = c::duration_cast<c::seconds>(date.time_since_epoch()).count() + tm.tm_hour * 3600LL +
                          tm.tm_min * 60LL + tm.tm_sec;
  return asUtc - static_cast<long long>(t);
}

// Ms since 1970 of a local time "2026-12-13 10:15:02" recorded with an offset "+03:00"; 0 when unreadable.
std::int64_t EntryUnixMs(const std::string& time, const std::string& zone) {
  // A time that does not parse gives 0. A zone that does not parse leaves the offset at zero, so
  // the time is taken as UTC.
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, zh = 0, zm = 0;
  char sign = '+';
  if (std::sscanf(time.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &sec) != 6) return 0;
  if (std::sscanf(zone.c_str(), "%c%d:%d", &sign, &zh, &zm) != 3) zh = zm = 0;
  namespace c = std::chrono;
  const c::sys_days date{c::year{y} / c::month{static_cast<unsigned>(mo)} / c::day{static_cast<unsigned>(d)}};
  // Example: "10:15:02" recorded at "+03:00" is 07:15:02 UTC, so 10800 seconds are subtracted from
  // the local fields.
  const long long offset = (sign == '-' ? -1 : 1) * (zh * 3600LL + zm * 60LL);
  const long long secs =
      c::duration_cast<c::seconds>(date.time_since_epoch()).count() + h * 3600LL + mi * 60LL + sec - offset;
  return secs * 1000;
}

// A prepared statement that finalizes itself.
class TStatement {
 public:
  // rc_ keeps the prepare's result for Prepared, and the destructor finalizes whatever the prepare
  // left in stmt_.
  TStatement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  TStatement(sqlite3* db, const std::string& sql) : TStatement(db, sql.c_str()) {}
  ~TStatement() { sqlite3_finalize(stmt_); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  int Prepared() const { return rc_; }
  // SQLITE_TRANSIENT makes SQLite take its own copy, so temporaries such as std::string(kDemoPort)
  // may be bound.
  void Bind(int i, const std::string& text) { sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT); }
  void Bind(int i, std::int64_t n) { sqlite3_bind_int64(stmt_, i, n); }
  void Bind(int i, double d) { sqlite3_bind_double(stmt_, i, d); }
  // An empty optional binds NULL, which is how a fill stores an unknown sum, volume or mass.
  void Bind(int i, const std::optional<double>& d) {
    if (d) sqlite3_bind_double(stmt_, i, *d);
    else sqlite3_bind_null(stmt_, i);
  }
  int Step() { return sqlite3_step(stmt_); }
  // Ready to run again with new bindings.
  void Reset() {
    // The compiled statement stays. Clearing the bindings makes any parameter not bound again NULL
    // rather than the previous row's value.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  std::string Text(int col) const {
    // A NULL column reads as an empty string.
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    return t ? reinterpret_cast<const char*>(t) : "";
  }
  std::int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  double Real(int col) const { return sqlite3_column_double(stmt_, col); }
  // Tells NULL apart from zero, which Real cannot do. EntryFromRow also uses it to test an integer
  // column for NULL.
  std::optional<double> OptReal(int col) const {
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_double(stmt_, col);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

// An entry's own columns, in the order EntryFromRow reads them.
constexpr const char* kEntryColumns =
    "id, time, kind, device_id, port, front_end, operation, result, snapshot, uid, zone, demo,"
    " image_device_id, technician, station, snapshot_after";

// Column numbers follow kEntryColumns, so a change to that list needs the same change here.
TJournalEntry EntryFromRow(const TStatement& row) {
  TJournalEntry e;
  e.entry = row.Int(0);
  e.time = row.Text(1);
  e.kind = row.Text(2);
  e.deviceId = row.Int(3);
  e.port = row.Text(4);
  e.frontEnd = row.Text(5);
  e.operation = row.Text(6);
  e.result = row.Text(7);
  e.snapshot = row.Text(8);
  e.uid = row.Text(9);
  e.zone = row.Text(10);
  e.demo = row.Int(11) != 0;
  // image_device_id is the one nullable column of entries. NULL leaves imageDeviceId empty;
  // otherwise its integer is read.
  if (row.OptReal(12)) e.imageDeviceId = row.Int(12);
  e.technician = row.Text(13);
  e.station = row.Text(14);
  e.snapshotAfter = row.Text(15);
  return e;
}

// Runs SQL without results; the SQLite result code.
int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

}  // namespace

fs::path TJournal::DefaultPath() { return UserDataFolder() / "journal.sqlite"; }

// Opening, checking the file is ours and preparing the schema all report through why, and success
// of all three ends the constructor at once.
TJournal::TJournal(fs::path file) : file_(std::move(file)) {
  std::string why;
  if (OpenFile(why) && IsOurs(why) && CreateSchema(why)) return;
  // A file is set aside only when it opened but was judged unusable. An open failure has already
  // closed db_, and a busy file says nothing about its contents, so both fall through to the
  // error.
  if (db_ && !why.empty() && why != "busy") {
    // Not a journal of ours: keep it under another name and start anew.
    Close();
    // The time stamp gives each set-aside copy its own name.
    const std::string stamp = LocalTime(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S");
    const fs::path aside = PathWithSuffix(file_, ".damaged-" + stamp);
    std::error_code ec;
    fs::rename(file_, aside, ec);
    if (!ec) {
      // The write-ahead and shared-memory files move with the journal, so the new journal does not
      // find stale ones beside it. A failure to move them is ignored, since they may not exist.
      for (const char* suffix : {"-wal", "-shm"}) {
        std::error_code ignored;
        fs::rename(PathWithSuffix(file_, suffix), PathWithSuffix(aside, suffix), ignored);
      }
      notice_ = "Журнал изменений " + PathText(file_) + " не читается (" + why + "); он сохранён как " +
                PathText(aside) + ", начат новый журнал";
      // The fresh file is tried once; if it fails, its reason replaces the first one in error_.
      std::string again;
      if (OpenFile(again) && IsOurs(again) && CreateSchema(again)) return;
      why = again;
    }
  }
  // Whatever failed, db_ ends null, so every later method returns its empty or failing value.
  Close();
  // The "busy" marker is turned back into the readable reason here.
  error_ = "Журнал изменений " + PathText(file_) + " недоступен: " + (why == "busy" ? Reason(SQLITE_BUSY) : why);
}

TJournal::~TJournal() { Close(); }

void TJournal::Close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool TJournal::OpenFile(std::string& why) {
  // Appending opens the file without truncating it, so an existing journal is left untouched,
  // while a missing one exists before SQLite opens it.
  MakePrivateFolder(file_.parent_path());
  // The write-ahead files take the rights of the journal itself.
  std::ofstream(file_, std::ios::binary | std::ios::app).close();
  MakePrivateFile(file_);
  // FULLMUTEX serializes use of the connection across threads, beside the class's own mutex_.
  const int rc = sqlite3_open_v2(PathText(file_).c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    why = Reason(rc);
    Close();
    return false;
  }
  // The wait applies to each statement that meets another program's lock; past it the statement
  // fails as busy.
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  return true;
}

// why stays empty when the file cannot be judged (busy): nothing is set aside then.
bool TJournal::IsOurs(std::string& why) {
  // The file counts as ours when application_id matches, or when it has neither an id nor any
  // schema object yet, as a file just created has. Anything else is refused, including a valid
  // database of another program.
  TStatement id(db_, "PRAGMA application_id");
  if (id.Prepared() != SQLITE_OK) {
    why = Reason(id.Prepared());
    return false;
  }
  const int rc = id.Step();
  if (rc != SQLITE_ROW) {
    // Busy is reported as "busy", so the constructor does not move aside a journal another program
    // is writing.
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
    // The journal mode cannot change inside a transaction, so it is set before kTables opens one.
    // Its result is not checked.
    TStatement wal(db_, "PRAGMA journal_mode=WAL");
    wal.Step();
  }
  // kTables opens the transaction that kMarks commits. The column additions and MigrateTo4 run
  // inside it, so any failure rolls the whole schema step back.
  const char* kTables =
      "BEGIN IMMEDIATE;"
      "CREATE TABLE IF NOT EXISTS entries(id INTEGER PRIMARY KEY, time TEXT NOT NULL, kind TEXT NOT NULL,"
      " device_id INTEGER NOT NULL, port TEXT NOT NULL, front_end TEXT NOT NULL, operation TEXT NOT NULL,"
      " result TEXT NOT NULL, snapshot TEXT NOT NULL DEFAULT '', uid TEXT NOT NULL DEFAULT '',"
      " zone TEXT NOT NULL DEFAULT '', demo INTEGER NOT NULL DEFAULT 0, image_device_id INTEGER,"
      " technician TEXT NOT NULL DEFAULT '', station TEXT NOT NULL DEFAULT '',"
      " snapshot_after TEXT NOT NULL DEFAULT '');"
      "CREATE TABLE IF NOT EXISTS entry_values(entry INTEGER NOT NULL REFERENCES entries(id), ord INTEGER NOT NULL,"
      " code TEXT NOT NULL, instance TEXT NOT NULL, old_value TEXT NOT NULL, new_value TEXT NOT NULL,"
      " refused TEXT NOT NULL DEFAULT '', adjusted INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE IF NOT EXISTS fills(entry INTEGER PRIMARY KEY REFERENCES entries(id), side INTEGER NOT NULL,"
      " nozzle INTEGER NOT NULL, dose_kind TEXT NOT NULL, dose REAL NOT NULL, sum REAL, volume REAL, mass REAL);"
      "CREATE TABLE IF NOT EXISTS stations(device_id INTEGER PRIMARY KEY, station TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS settings(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
      // What a company server confirmed it holds, written after its COMMIT.
      "CREATE TABLE IF NOT EXISTS confirmed_entries(server TEXT NOT NULL, uid TEXT NOT NULL, PRIMARY KEY(server, uid));"
      "CREATE TABLE IF NOT EXISTS confirmed_snapshots(server TEXT NOT NULL, file TEXT NOT NULL, PRIMARY KEY(server, file));"
      "CREATE INDEX IF NOT EXISTS entries_by_device ON entries(device_id, time);"
      "CREATE INDEX IF NOT EXISTS values_by_entry ON entry_values(entry);";
  // Columns later versions added: an older journal gains them, its entries stay.
  struct TAdded {
    const char* table;
    const char* column;
    const char* add;
  };
  // CREATE TABLE IF NOT EXISTS leaves an existing table's columns as they are. Each column listed
  // here is therefore looked up and added only when absent.
  static constexpr TAdded kAdded[] = {
      {"entries", "snapshot", "ALTER TABLE entries ADD COLUMN snapshot TEXT NOT NULL DEFAULT ''"},
      {"entry_values", "refused", "ALTER TABLE entry_values ADD COLUMN refused TEXT NOT NULL DEFAULT ''"},
      {"entry_values", "adjusted", "ALTER TABLE entry_values ADD COLUMN adjusted INTEGER NOT NULL DEFAULT 0"},
      {"entries", "uid", "ALTER TABLE entries ADD COLUMN uid TEXT NOT NULL DEFAULT ''"},
      {"entries", "zone", "ALTER TABLE entries ADD COLUMN zone TEXT NOT NULL DEFAULT ''"},
      {"entries", "demo", "ALTER TABLE entries ADD COLUMN demo INTEGER NOT NULL DEFAULT 0"},
      {"entries", "image_device_id", "ALTER TABLE entries ADD COLUMN image_device_id INTEGER"},
      {"entries", "technician", "ALTER TABLE entries ADD COLUMN technician TEXT NOT NULL DEFAULT ''"},
      {"entries", "station", "ALTER TABLE entries ADD COLUMN station TEXT NOT NULL DEFAULT ''"},
      {"entries", "snapshot_after", "ALTER TABLE entries ADD COLUMN snapshot_after TEXT NOT NULL DEFAULT ''"},
  };
  const char* kMarks =
      "PRAGMA application_id = 1261909040;"
      "PRAGMA user_version = 4;"
      "COMMIT;";
  static_assert(kApplicationId == 1261909040 && kSchemaVersion == 4, "the schema text names both");
  int rc = Exec(db_, kTables);
  // version starts at the current value, so a failed read never triggers a migration.
  std::int64_t version = kSchemaVersion;
  if (rc == SQLITE_OK) {
    TStatement v(db_, "PRAGMA user_version");
    if (v.Step() == SQLITE_ROW) version = v.Int(0);
  }
  for (const TAdded& a : kAdded) {
    if (rc != SQLITE_OK) break;
    TStatement has(db_, "SELECT count(*) FROM pragma_table_info(?) WHERE name = ?");
    has.Bind(1, std::string(a.table));
    has.Bind(2, std::string(a.column));
    // A row means the count was read. Otherwise the prepare's error, if there was one, or else a
    // generic error stops the loop.
    rc = has.Step() == SQLITE_ROW ? SQLITE_OK : has.Prepared() != SQLITE_OK ? has.Prepared() : SQLITE_ERROR;
    if (rc == SQLITE_OK && has.Int(0) == 0) rc = Exec(db_, a.add);
  }
  // Forward only, in the same transaction: entries from before version 4.
  if (rc == SQLITE_OK && version < 4) rc = MigrateTo4();
  // The unique index is partial, so entries still without a uid do not collide with each other. It
  // is created after MigrateTo4 has given old entries their uids.
  if (rc == SQLITE_OK) rc = Exec(db_, "CREATE UNIQUE INDEX IF NOT EXISTS entries_by_uid ON entries(uid) WHERE uid <> ''");
  if (rc == SQLITE_OK) rc = Exec(db_, kMarks);
  if (rc != SQLITE_OK) {
    Exec(db_, "ROLLBACK");
    // As in IsOurs, "busy" makes the constructor report an occupied journal instead of moving it
    // aside.
    why = (rc & 0xFF) == SQLITE_BUSY ? "busy" : Reason(rc);
    return false;
  }
  return true;
}

// Entries recorded before version 4 get the laptop's offset from UTC at the
// migration, an id made from their time, and the demo mark by their port.
// Technician and station stay empty: nobody knows them for those entries.
int TJournal::MigrateTo4() {
  const std::string zone = LocalZoneNow();
  {
    TStatement update(db_, "UPDATE entries SET zone = ? WHERE zone = ''");
    update.Bind(1, zone);
    if (const int rc = update.Step(); rc != SQLITE_DONE) return rc;
  }
  {
    TStatement update(db_, "UPDATE entries SET demo = 1 WHERE port = ?");
    update.Bind(1, std::string(kDemoPort));
    if (const int rc = update.Step(); rc != SQLITE_DONE) return rc;
  }
  // The ids are collected first, so the select has finished before the rows it read are updated.
  std::vector<std::pair<std::int64_t, std::int64_t>> ids;  // entry, ms
  {
    // This runs after the zone update, so every entry's time is read together with a zone. An
    // unreadable time gives 0 ms, and its uid then has zero time bytes but random ones after them.
    TStatement select(db_, "SELECT id, time, zone FROM entries WHERE uid = '' ORDER BY id");
    int rc = SQLITE_OK;
    while ((rc = select.Step()) == SQLITE_ROW) ids.emplace_back(select.Int(0), EntryUnixMs(select.Text(1), select.Text(2)));
    if (rc != SQLITE_DONE) return rc;
  }
  for (const auto& [id, ms] : ids) {
    TStatement update(db_, "UPDATE entries SET uid = ? WHERE id = ?");
    update.Bind(1, NewEntryUid(ms));
    update.Bind(2, id);
    if (const int rc = update.Step(); rc != SQLITE_DONE) return rc;
  }
  return SQLITE_OK;
}

// Example: "YYYY-MM-DD HH:MM:SS" with zone "+03:00" becomes "YYYY-MM-DDTHH:MM:SS+03:00". A text
// without a space at that place only gets the zone appended.
std::string IsoTime(const TJournalEntry& e) {
  std::string t = e.time;
  if (t.size() > 10 && t[10] == ' ') t[10] = 'T';
  return t + e.zone;
}

std::string LocalZoneNow() { return ZoneText(ZoneOffset(std::time(nullptr))); }

// Gives the offset the local rules had at a given local time. It is empty when the text does not
// parse or mktime cannot place it.
std::string LocalZoneAt(const std::string& localTime) {
  std::tm tm{};
  if (std::sscanf(localTime.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                  &tm.tm_sec) != 6)
    return {};
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;  // as the zone's rules say for that day
  const std::time_t t = std::mktime(&tm);
  return t == static_cast<std::time_t>(-1) ? std::string() : ZoneText(ZoneOffset(t));
}

// Builds a 16-byte id: six bytes of milliseconds, big-endian, then random bits, written as
// lowercase 8-4-4-4-12 hex groups. Because the time leads and is fixed-width, ids of later
// milliseconds sort after earlier ones as text.
std::string NewEntryUid(std::int64_t unixMs) {
  // The engine is static and shared by every caller, so drawing from it is locked.
  static std::mutex m;
  static std::mt19937_64 random{std::random_device{}()};
  std::uint64_t r1 = 0, r2 = 0;
  {
    std::lock_guard lock(m);
    r1 = random();
    r2 = random();
  }
  unsigned char b[16];
  // A negative time is clamped to 0.
  const auto ms = static_cast<std::uint64_t>(unixMs < 0 ? 0 : unixMs);
  for (int i = 0; i < 6; ++i) b[i] = static_cast<unsigned char>(ms >> (8 * (5 - i)));
  // Bytes 6 and 7 take r1's bits 48 to 63, and bytes 8 to 10 its bits 0 to 23. Bytes 11 to 15 take
  // r2's bits 24 to 63.
  for (int i = 6; i < 16; ++i) b[i] = static_cast<unsigned char>((i < 11 ? r1 : r2) >> (8 * (i % 8)));
  b[6] = static_cast<unsigned char>(0x70 | (b[6] & 0x0F));  // version 7
  b[8] = static_cast<unsigned char>(0x80 | (b[8] & 0x3F));  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0F];
  }
  return out;
}

// The entry is committed at once with kJournalUnfinished as its result, so it persists before the
// operation runs. The returned id is the handle for Refuse, SetNewValue, SetSnapshotAfter and
// Finish, all of which ignore 0.
std::int64_t TJournal::Begin(const TJournalEntry& e) {
  std::lock_guard lock(mutex_);
  if (!db_) return 0;
  if (Exec(db_, "BEGIN IMMEDIATE") != SQLITE_OK) return 0;
  const std::int64_t id = InsertLocked(e, kJournalUnfinished);
  // InsertLocked has already rolled back.
  if (id == 0) return 0;
  return Exec(db_, "COMMIT") == SQLITE_OK ? id : (Exec(db_, "ROLLBACK"), 0);
}

// Inside a transaction; rolls it back on failure (0).
std::int64_t TJournal::InsertLocked(const TJournalEntry& e, const std::string& result) {
  // Parameters 1 to 12 are plain columns. The thirteenth ? names the settings row that holds the
  // technician. ?11 and ?3 reuse demo and device_id, so demo entries get no station. The last ?
  // becomes 14, one above the highest number so far, and takes snapshot_after.
  TStatement insert(db_,
                    "INSERT INTO entries(time, kind, device_id, port, front_end, operation, result, snapshot, uid, zone,"
                    " demo, image_device_id, technician, station, snapshot_after)"
                    " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
                    "  coalesce((SELECT value FROM settings WHERE name = ?), ''),"
                    "  CASE WHEN ?11 THEN '' ELSE coalesce((SELECT station FROM stations WHERE device_id = ?3), '') END, ?)");
  const auto now = std::chrono::system_clock::now();
  // An entry given its own time keeps it, and its uid's time then comes from that time and zone;
  // otherwise now serves for both.
  const std::string time = e.time.empty() ? LocalTime(now, "%Y-%m-%d %H:%M:%S") : e.time;
  const std::string zone = e.zone.empty() ? LocalZoneNow() : e.zone;
  insert.Bind(1, time);
  insert.Bind(2, e.kind);
  insert.Bind(3, e.deviceId);
  insert.Bind(4, e.port);
  insert.Bind(5, e.frontEnd);
  insert.Bind(6, e.operation);
  insert.Bind(7, result);
  insert.Bind(8, e.snapshot);
  // A given uid is kept as it is. The unique index refuses a second entry with the same uid, and
  // the insert then fails and rolls back.
  insert.Bind(9, e.uid.empty() ? NewEntryUid(e.time.empty() ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                 now.time_since_epoch()).count()
                                                           : EntryUnixMs(time, zone))
                              : e.uid);
  insert.Bind(10, zone);
  insert.Bind(11, static_cast<std::int64_t>(e.demo));
  // Leaving parameter 12 unbound stores NULL.
  if (e.imageDeviceId) insert.Bind(12, *e.imageDeviceId);
  insert.Bind(13, std::string(kTechnicianSetting));
  insert.Bind(14, e.snapshotAfter);
  if (insert.Step() != SQLITE_DONE) {
    Exec(db_, "ROLLBACK");
    return 0;
  }
  // The value rows take ord 0, 1, 2 and so on in the order of e.values; Refuse and SetNewValue
  // find a value by that number.
  const std::int64_t id = sqlite3_last_insert_rowid(db_);
  int ord = 0;
  for (const TChangeValue& v : e.values) {
    TStatement value(db_,
                     "INSERT INTO entry_values(entry, ord, code, instance, old_value, new_value, refused, adjusted)"
                     " VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    value.Bind(1, id);
    value.Bind(2, static_cast<std::int64_t>(ord++));
    value.Bind(3, v.code);
    value.Bind(4, v.instance);
    value.Bind(5, v.oldValue);
    value.Bind(6, v.newValue);
    value.Bind(7, v.refused);
    value.Bind(8, static_cast<std::int64_t>(v.adjusted));
    if (value.Step() != SQLITE_DONE) {
      Exec(db_, "ROLLBACK");
      return 0;
    }
  }
  return id;
}

// A fill is written whole. The entry's result is the fill's ended text, and the fills row, keyed
// by the entry id, goes in the same transaction, so neither exists without the other. Without a
// fill, 0 is returned.
std::int64_t TJournal::AddFill(const TJournalEntry& e) {
  std::lock_guard lock(mutex_);
  if (!db_ || !e.fill) return 0;
  if (Exec(db_, "BEGIN IMMEDIATE") != SQLITE_OK) return 0;
  const std::int64_t id = InsertLocked(e, e.fill->ended);
  if (id == 0) return 0;
  TStatement fill(db_, "INSERT INTO fills(entry, side, nozzle, dose_kind, dose, sum, volume, mass) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  fill.Bind(1, id);
  fill.Bind(2, static_cast<std::int64_t>(e.fill->side));
  fill.Bind(3, static_cast<std::int64_t>(e.fill->nozzle));
  fill.Bind(4, e.fill->doseKind);
  fill.Bind(5, e.fill->dose);
  fill.Bind(6, e.fill->sum);
  fill.Bind(7, e.fill->volume);
  fill.Bind(8, e.fill->mass);
  if (fill.Step() != SQLITE_DONE) {
    Exec(db_, "ROLLBACK");
    return 0;
  }
  return Exec(db_, "COMMIT") == SQLITE_OK ? id : (Exec(db_, "ROLLBACK"), 0);
}

// An unknown entry or value matches no row, and the call still returns true, since the update
// itself succeeded.
bool TJournal::Refuse(std::int64_t entry, std::size_t value, const std::string& text) {
  std::lock_guard lock(mutex_);
  if (!db_ || entry == 0) return false;
  TStatement update(db_, "UPDATE entry_values SET refused = ? WHERE entry = ? AND ord = ?");
  update.Bind(1, text);
  update.Bind(2, entry);
  update.Bind(3, static_cast<std::int64_t>(value));
  return update.Step() == SQLITE_DONE;
}

// Replaces the recorded new value with the given text; like Refuse, it returns true when no row
// matches.
bool TJournal::SetNewValue(std::int64_t entry, std::size_t value, const std::string& text) {
  std::lock_guard lock(mutex_);
  if (!db_ || entry == 0) return false;
  TStatement update(db_, "UPDATE entry_values SET new_value = ? WHERE entry = ? AND ord = ?");
  update.Bind(1, text);
  update.Bind(2, entry);
  update.Bind(3, static_cast<std::int64_t>(value));
  return update.Step() == SQLITE_DONE;
}

std::string TJournal::Station(std::int64_t deviceId) const {
  std::lock_guard lock(mutex_);
  if (!db_) return {};
  TStatement select(db_, "SELECT station FROM stations WHERE device_id = ?");
  select.Bind(1, deviceId);
  return select.Step() == SQLITE_ROW ? select.Text(0) : std::string();
}

// Later entries of this device pick the station up in InsertLocked; earlier entries keep the
// station they were stored with.
bool TJournal::SetStation(std::int64_t deviceId, const std::string& station) {
  std::lock_guard lock(mutex_);
  if (!db_) return false;
  TStatement upsert(db_, "INSERT INTO stations(device_id, station) VALUES(?, ?)"
                         " ON CONFLICT(device_id) DO UPDATE SET station = excluded.station");
  upsert.Bind(1, deviceId);
  upsert.Bind(2, station);
  return upsert.Step() == SQLITE_DONE;
}

// An unknown name, like a closed journal, reads as an empty string.
std::string TJournal::Setting(const std::string& name) const {
  std::lock_guard lock(mutex_);
  if (!db_) return {};
  TStatement select(db_, "SELECT value FROM settings WHERE name = ?");
  select.Bind(1, name);
  return select.Step() == SQLITE_ROW ? select.Text(0) : std::string();
}

bool TJournal::SetSetting(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex_);
  if (!db_) return false;
  TStatement upsert(db_, "INSERT INTO settings(name, value) VALUES(?, ?)"
                         " ON CONFLICT(name) DO UPDATE SET value = excluded.value");
  upsert.Bind(1, name);
  upsert.Bind(2, value);
  return upsert.Step() == SQLITE_DONE;
}

// When nothing was written, the entry's values are deleted so it lists no changes. The result is
// set either way.
bool TJournal::Finish(std::int64_t entry, const std::string& result, bool written) {
  std::lock_guard lock(mutex_);
  if (!db_ || entry == 0) return false;
  if (!written) {
    TStatement drop(db_, "DELETE FROM entry_values WHERE entry = ?");
    drop.Bind(1, entry);
    if (drop.Step() != SQLITE_DONE) return false;
  }
  TStatement update(db_, "UPDATE entries SET result = ? WHERE id = ?");
  update.Bind(1, result);
  update.Bind(2, entry);
  return update.Step() == SQLITE_DONE;
}

bool TJournal::SetSnapshotAfter(std::int64_t entry, const std::string& file) {
  std::lock_guard lock(mutex_);
  if (!db_ || entry == 0) return false;
  TStatement update(db_, "UPDATE entries SET snapshot_after = ? WHERE id = ?");
  update.Bind(1, file);
  update.Bind(2, entry);
  return update.Step() == SQLITE_DONE;
}

// Lists entries newest first. A missing device id leaves ?1 NULL, and an unbound ?5 (Any scope) is
// NULL too, so those filters drop out. An empty since, until or text drops its filter the same
// way. Text matching uses instr, so it is case-sensitive and covers the entry and each of its
// values.
std::vector<TJournalEntry> TJournal::List(const TJournalFilter& f) const {
  std::lock_guard lock(mutex_);
  std::vector<TJournalEntry> out;
  if (!db_) return out;
  TStatement select(db_,
                    std::string("SELECT ") + kEntryColumns + " FROM entries e"
                    " WHERE (?1 IS NULL OR device_id = ?1) AND (?2 = '' OR time >= ?2) AND (?5 IS NULL OR demo = ?5)"
                    " AND (?3 = '' OR time <= ?3 || ' 99')"
                    " AND (?4 = '' OR instr(operation, ?4) OR instr(port, ?4) OR instr(result, ?4)"
                    "  OR EXISTS(SELECT 1 FROM entry_values v WHERE v.entry = e.id AND (instr(v.code, ?4)"
                    "   OR instr(v.instance, ?4) OR instr(v.old_value, ?4) OR instr(v.new_value, ?4))))"
                    " ORDER BY id DESC");
  if (f.deviceId) select.Bind(1, *f.deviceId);
  select.Bind(2, f.since);
  // until is compared as text after " 99" is appended. Every time of that day sorts below the
  // bound, since hours never reach 99.
  select.Bind(3, f.until);
  select.Bind(4, f.text);
  if (f.scope != TDeviceScope::Any) select.Bind(5, static_cast<std::int64_t>(f.scope == TDeviceScope::Demo));
  while (select.Step() == SQLITE_ROW) out.push_back(EntryFromRow(select));
  LoadDetailsLocked(out);
  return out;
}

// The values and the fill of each entry.
void TJournal::LoadDetailsLocked(std::vector<TJournalEntry>& out) const {
  // Prepared once: a push reads thousands of entries at a time.
  TStatement values(db_,
                    "SELECT code, instance, old_value, new_value, refused, adjusted FROM entry_values"
                    " WHERE entry = ? ORDER BY ord");
  // Both statements are prepared once and reused for every entry.
  TStatement fill(db_, "SELECT side, nozzle, dose_kind, dose, sum, volume, mass FROM fills WHERE entry = ?");
  for (TJournalEntry& e : out) {
    // Reset rewinds the statement and clears the previous entry's binding before each reuse.
    values.Reset();
    values.Bind(1, e.entry);
    while (values.Step() == SQLITE_ROW) {
      TChangeValue v{values.Text(0), values.Text(1), values.Text(2), values.Text(3)};
      v.refused = values.Text(4);
      v.adjusted = values.Int(5) != 0;
      e.values.push_back(std::move(v));
    }
    fill.Reset();
    fill.Bind(1, e.entry);
    if (fill.Step() == SQLITE_ROW) {
      TJournalFill f;
      f.side = static_cast<int>(fill.Int(0));
      f.nozzle = static_cast<int>(fill.Int(1));
      f.doseKind = fill.Text(2);
      f.dose = fill.Real(3);
      f.sum = fill.OptReal(4);
      f.volume = fill.OptReal(5);
      f.mass = fill.OptReal(6);
      // A fill's ended text is not stored in fills; it is the entry's result, as AddFill wrote it.
      f.ended = e.result;
      e.fill = std::move(f);
    }
  }
}

// A push pages by id: after is the last id it holds, and limit caps the page. Demo entries,
// unfinished ones and those without a uid are never returned, and confirmation is counted per
// server.
std::vector<TJournalEntry> TJournal::Unconfirmed(const std::string& server, std::int64_t after, std::size_t limit) const {
  std::lock_guard lock(mutex_);
  std::vector<TJournalEntry> out;
  if (!db_) return out;
  TStatement select(db_,
                    std::string("SELECT ") + kEntryColumns + " FROM entries e"
                    " WHERE id > ?1 AND demo = 0 AND result <> ?2 AND uid <> ''"
                    " AND NOT EXISTS(SELECT 1 FROM confirmed_entries c WHERE c.server = ?3 AND c.uid = e.uid)"
                    " ORDER BY id LIMIT ?4");
  select.Bind(1, after);
  select.Bind(2, std::string(kJournalUnfinished));
  select.Bind(3, server);
  select.Bind(4, static_cast<std::int64_t>(limit));
  while (select.Step() == SQLITE_ROW) out.push_back(EntryFromRow(select));
  LoadDetailsLocked(out);
  return out;
}

// All uids are marked in one transaction, either all or none. A uid already marked is ignored, so
// repeating a confirmation changes nothing.
bool TJournal::MarkConfirmed(const std::string& server, const std::vector<std::string>& uids) {
  std::lock_guard lock(mutex_);
  if (!db_ || Exec(db_, "BEGIN IMMEDIATE") != SQLITE_OK) return false;
  for (const std::string& uid : uids) {
    TStatement insert(db_, "INSERT OR IGNORE INTO confirmed_entries(server, uid) VALUES(?, ?)");
    insert.Bind(1, server);
    insert.Bind(2, uid);
    if (insert.Step() != SQLITE_DONE) {
      Exec(db_, "ROLLBACK");
      return false;
    }
  }
  // A failed commit is rolled back and reported as false.
  return Exec(db_, "COMMIT") == SQLITE_OK || (Exec(db_, "ROLLBACK"), false);
}

// A pair already recorded is ignored and still counts as success.
bool TJournal::MarkSnapshotConfirmed(const std::string& server, const std::string& file) {
  std::lock_guard lock(mutex_);
  if (!db_) return false;
  TStatement insert(db_, "INSERT OR IGNORE INTO confirmed_snapshots(server, file) VALUES(?, ?)");
  insert.Bind(1, server);
  insert.Bind(2, file);
  return insert.Step() == SQLITE_DONE;
}

bool TJournal::SnapshotConfirmed(const std::string& server, const std::string& file) const {
  std::lock_guard lock(mutex_);
  if (!db_) return false;
  TStatement select(db_, "SELECT 1 FROM confirmed_snapshots WHERE server = ? AND file = ?");
  select.Bind(1, server);
  select.Bind(2, file);
  return select.Step() == SQLITE_ROW;
}

// True only while a company server is set, some non-demo entry names the file as its before or
// after snapshot, and no server has confirmed it. SnapshotConfirmed, by contrast, asks about one
// server.
bool TJournal::SnapshotAwaitsServer(const std::string& file) const {
  std::lock_guard lock(mutex_);
  if (!db_) return false;
  TStatement select(db_,
                    "SELECT 1 FROM settings WHERE name = ?1 AND value <> ''"
                    " AND EXISTS(SELECT 1 FROM entries WHERE demo = 0 AND (snapshot = ?2 OR snapshot_after = ?2))"
                    " AND NOT EXISTS(SELECT 1 FROM confirmed_snapshots WHERE file = ?2)");
  select.Bind(1, std::string(kCompanyServerSetting));
  select.Bind(2, file);
  return select.Step() == SQLITE_ROW;
}

// The pending snapshot name and before-document are taken by exchange, so the next operation does
// not reuse them. The document goes to FillOldValues with the values before Begin stores them.
// lastEntry_ keeps the handle, which is 0 when Begin failed.
std::int64_t TJournalRecorder::Started(const TChangeNotice& n) {
  TJournalEntry e;
  e.kind = n.kind;
  e.deviceId = n.deviceId;
  e.port = port_;
  e.frontEnd = frontEnd_;
  e.operation = n.operation;
  e.values = n.values;
  e.demo = demo_;
  e.imageDeviceId = n.imageDeviceId;
  e.snapshot = std::exchange(nextSnapshot_, std::string());
  if (TXmlTree* before = std::exchange(nextSnapshotDoc_, nullptr)) FillOldValues(e.values, *before);
  return lastEntry_ = journal_.Begin(e);
}

void TJournalRecorder::Refused(std::int64_t handle, std::size_t value, const std::string& text) {
  journal_.Refuse(handle, value, text);
}

void TJournalRecorder::ReadBack(std::int64_t handle, std::size_t value, const std::string& text) {
  journal_.SetNewValue(handle, value, text);
}

void TJournalRecorder::Finished(std::int64_t handle, bool done, const std::string& result) {
  // A completed operation stores kJournalDone; otherwise the given result is stored.
  journal_.Finish(handle, done ? kJournalDone : result);
}

void TJournalRecorder::FinishedUnwritten(std::int64_t handle, const std::string& result) {
  // Passing written as false deletes the entry's value rows along with setting its result.
  journal_.Finish(handle, result, false);
}

// Any result except these three counts as failed, kJournalUnfinished included.
bool JournalResultFailed(const TJournalEntry& e) {
  return e.result != kJournalDone && e.result != kFillDone && e.result != kFillStopped;
}

}  // namespace kelmar
