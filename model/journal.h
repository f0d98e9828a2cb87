// The journal of changes: every write the program makes to a device, in the
// user's SQLite database, shared by the desktop program and the command line
// (WAL, a busy time-out, so both may write at once). An entry is written
// before the first byte goes out and completed after, so a program killed in
// the middle leaves an entry that says "не завершено".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/change_journal.h"

struct sqlite3;

namespace kelmar {

class TXmlTree;

inline constexpr const char* kJournalUnfinished = "не завершено";
inline constexpr const char* kJournalDone = "выполнено";
// How a test fill ended when it ended as the technician meant it to.
inline constexpr const char* kFillDone = "Налив завершён";
inline constexpr const char* kFillStopped = "Налив остановлен";
inline constexpr const char* kTechnicianSetting = "technician";
// The company's server the journal is pushed to by default (no password in it).
inline constexpr const char* kCompanyServerSetting = "company_server";
inline constexpr const char* kFillOperation = "Пробный налив";

// A test fill as the journal keeps it.
struct TJournalFill {
  int side = 0, nozzle = 0;
  std::string doseKind;  // the dose's unit: "л", "кг", "руб."; "полный бак"
  double dose = 0;
  std::optional<double> sum, volume, mass;  // none: the side did not report it
  std::string ended;                        // how it ended, in the system's words
};

struct TJournalEntry;
// The entry's result is a failure or unknown (a refusal, a line error, an
// entry never finished); a write done or a fill ended as meant is not.
bool JournalResultFailed(const TJournalEntry& e);

struct TJournalEntry {
  std::int64_t entry = 0;
  std::string uid;   // the entry's own id across journals: a time-ordered UUID made when recorded
  std::string time;  // local time, "2026-12-13 10:15:02"
  std::string zone;  // that time's offset from UTC, "+03:00"
  std::string kind;
  std::int64_t deviceId = 0;
  bool demo = false;  // the built-in demo device, never a real one of the same ID
  std::optional<std::int64_t> imageDeviceId;  // the ID the written image was taken from
  std::string port, frontEnd, operation;
  std::string technician, station;  // as remembered when the entry was recorded
  std::vector<TChangeValue> values;
  std::string result;  // kJournalUnfinished, kJournalDone, or the refusal's text
  std::string snapshot;  // the image saved from the device before the write; empty when none
  std::string snapshotAfter;  // the device as read back after the write; empty when none
  std::optional<TJournalFill> fill;  // the entry of a test fill
};

// "2026-12-13T10:15:02+03:00": the entry's time as ISO 8601 with its offset.
std::string IsoTime(const TJournalEntry& entry);
// The offset from UTC of the local time now, "+03:00".
std::string LocalZoneNow();
// The offset from UTC this machine's zone had at the local time
// "2026-12-13 10:15:02" (a snapshot's name gives no other); "" when unreadable.
std::string LocalZoneAt(const std::string& localTime);
// A new time-ordered UUID (version 7) of the moment given in ms since 1970.
std::string NewEntryUid(std::int64_t unixMs);

// Which devices a listing covers: the demo device is kept apart from real
// devices of the same ID.
enum class TDeviceScope { Real, Demo, Any };

struct TJournalFilter {
  std::optional<std::int64_t> deviceId;
  std::string since;  // "YYYY-MM-DD" or a time of that form; empty: from the start
  std::string until;  // up to the end of that day; empty: to now
  std::string text;   // found in the operation, a value, a port or the result
  TDeviceScope scope = TDeviceScope::Real;
};

class TJournal {
 public:
  // $XDG_DATA_HOME/Orvex/Kelmar740/journal.sqlite (~/.local/share/... without it).
  static std::filesystem::path DefaultPath();

  // Opens the journal, creating it (and its folder) when missing. A file that
  // is not this program's journal (damaged, or another program's database) is
  // renamed aside, never truncated, and a new journal is started; Notice()
  // says so. When no journal can be had, Ok() is false and Error() says why.
  explicit TJournal(std::filesystem::path file);
  ~TJournal();
  TJournal(const TJournal&) = delete;
  TJournal& operator=(const TJournal&) = delete;

  bool Ok() const { return db_ != nullptr; }
  const std::string& Error() const { return error_; }
  const std::string& Notice() const { return notice_; }
  const std::filesystem::path& File() const { return file_; }

  // The entry as not completed; its number, or 0 when it could not be written.
  std::int64_t Begin(const TJournalEntry& entry);
  // written: false when the write was refused before anything went out;
  // its values are then dropped, none of them is recorded as written.
  bool Finish(std::int64_t entry, const std::string& result, bool written = true);
  // The device as read back after the entry's write.
  bool SetSnapshotAfter(std::int64_t entry, const std::string& file);
  // The device refused the entry's value number `value` (0 first).
  bool Refuse(std::int64_t entry, std::size_t value, const std::string& text);
  // The entry's value number `value` is what the device held after the write.
  bool SetNewValue(std::int64_t entry, std::size_t value, const std::string& text);
  // A whole test fill (entry.fill set), recorded when it has ended; its number or 0.
  std::int64_t AddFill(const TJournalEntry& entry);

  // The station a device serves, as the technician typed it once; empty when never.
  std::string Station(std::int64_t deviceId) const;
  bool SetStation(std::int64_t deviceId, const std::string& station);
  // A setting both programs share (the technician's name: kTechnicianSetting).
  std::string Setting(const std::string& name) const;
  bool SetSetting(const std::string& name, const std::string& value);
  // Newest first.
  std::vector<TJournalEntry> List(const TJournalFilter& filter) const;

  // The company's server: finished entries of real devices that `server` has
  // not confirmed, oldest first, numbered above `after`, at most `limit`.
  std::vector<TJournalEntry> Unconfirmed(const std::string& server, std::int64_t after, std::size_t limit) const;
  // The server confirmed these entries (after its COMMIT) / this snapshot file.
  bool MarkConfirmed(const std::string& server, const std::vector<std::string>& uids);
  bool MarkSnapshotConfirmed(const std::string& server, const std::string& file);
  bool SnapshotConfirmed(const std::string& server, const std::string& file) const;
  // A snapshot a real device's entry links and no server has confirmed yet,
  // while a company server is set: the rotation keeps it.
  bool SnapshotAwaitsServer(const std::string& file) const;

 private:
  bool OpenFile(std::string& why);
  bool IsOurs(std::string& why);
  bool CreateSchema(std::string& why);
  int MigrateTo4();
  std::int64_t InsertLocked(const TJournalEntry& entry, const std::string& result);
  void LoadDetailsLocked(std::vector<TJournalEntry>& entries) const;
  void Close();

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  std::string error_, notice_;
  mutable std::mutex mutex_;
};

// The device's journal hook for one front end on one port.
class TJournalRecorder : public IChangeJournal {
 public:
  TJournalRecorder(TJournal& journal, std::string frontEnd, std::string port)
      : journal_(journal), frontEnd_(std::move(frontEnd)), port_(std::move(port)) {}

  // The port of the writes from now on (a reconnection may change it), and
  // whether it is the built-in demo device.
  void SetPort(std::string port, bool demo = false) {
    port_ = std::move(port);
    demo_ = demo;
  }
  bool Demo() const { return demo_; }
  const std::string& Port() const { return port_; }
  const std::string& FrontEnd() const { return frontEnd_; }
  // The snapshot taken for the next write: linked from its entry, its values
  // are the entry's old values where the program had read none, then it is
  // forgotten. The document must live until that write has started; the
  // front end clears both when the write did not start.
  void SetNextSnapshot(std::string file, TXmlTree* doc) {
    nextSnapshot_ = std::move(file);
    nextSnapshotDoc_ = doc;
  }

  std::int64_t Started(const TChangeNotice& notice) override;
  void Finished(std::int64_t handle, bool done, const std::string& result) override;
  void FinishedUnwritten(std::int64_t handle, const std::string& result) override;
  void Refused(std::int64_t handle, std::size_t value, const std::string& text) override;
  void ReadBack(std::int64_t handle, std::size_t value, const std::string& text) override;
  // The entry last started; 0 when none could be recorded.
  std::int64_t LastEntry() const { return lastEntry_; }

 private:
  TJournal& journal_;
  std::string frontEnd_, port_, nextSnapshot_;
  TXmlTree* nextSnapshotDoc_ = nullptr;
  bool demo_ = false;
  std::int64_t lastEntry_ = 0;
};

}  // namespace kelmar
