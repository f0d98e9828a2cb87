// TUpdateManager: checks an update server for a newer archive at most once a
// calendar day (and every hour while the program runs), downloads it in the
// background and hands it to the owner on the user-interface thread.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/dispatcher.h"
#include "common/ui_hand_over.h"
#include "values/orx_values.h"

namespace kelmar {

enum TDataType { dtRaw, dtZlib, dtZip };

// Results of a check.
enum : int {
  updDownloaded = 0,  // a newer archive; the data holds it
  updCheckedToday = 1,
  updNotNewer = 2,
  updFailed = 3,
};

// Called on the UI thread with the resource id, the address, the success flag
// (in: result is 0; the callee says whether it took the data), the result and
// the downloaded data (null unless the result is 0).
using TCheckUpdateEvent =
    std::function<void(int id, const std::string& url, bool& success, int result, const std::string* data)>;

// Where the date of the last completed check is kept (the GUI: its settings),
// and the server date of the last archive taken in (optional), so that the
// same archive is not fetched again after a restart.
struct TCheckDateStore {
  using TLoad = std::function<std::optional<std::chrono::system_clock::time_point>(int id)>;
  using TSave = std::function<void(int id, std::chrono::system_clock::time_point when)>;
  TLoad load;
  TSave save;
  TLoad loadTaken;
  TSave saveTaken;
};

class TUpdateManager {
 public:
  static constexpr int kHourMs = 3600000;
  static constexpr std::size_t kMaxDownload = 64u << 20;
  // A database is a few hundred KB: an unpacked file past this is refused.
  static constexpr std::size_t kMaxUnpacked = 32u << 20;

  TUpdateManager(IDispatcher& ui, int id, std::string url, std::optional<TorxDateTime> curDate,
                 TCheckDateStore store);
  // Cancels a check in progress and waits for it; its hand-over is dropped.
  ~TUpdateManager();
  TUpdateManager(const TUpdateManager&) = delete;
  TUpdateManager& operator=(const TUpdateManager&) = delete;

  void Start();  // the hourly timer, and a check now unless one succeeded today
  void Check();  // a check now, whatever the date
  bool Active() const { return timer_ != 0; }
  TCheckUpdateEvent OnCheckDone;

  // Inside OnCheckDone of a download: the server's date of the archive.
  std::optional<std::chrono::system_clock::time_point> HandedServerDate() const { return handedServerDate_; }

  // Stores received data as fileName: raw, inflated, or the archive member
  // named like fileName (a ZIP, read to its end so that its checksum is
  // checked), at most kMaxUnpacked bytes. The content must pass accept
  // (when given: it returns why not, or nothing) before it may replace
  // anything; it is written to a temporary name of this process,
  // synced, and renamed into place.
  static bool UnpackAndSave(const std::string& data, const std::filesystem::path& fileName,
                            TDataType type, std::string* error = nullptr,
                            const std::function<std::string(const std::string&)>& accept = {});

 private:
  using TimePoint = std::chrono::system_clock::time_point;
  void DoCheck(bool force);
  void RunTask(TUiHandOver& handOver, std::optional<TimePoint> reference);
  bool DoOnCheckDone(TUiHandOver& handOver, int result, const std::string* data,
                     std::optional<TimePoint> serverDate = std::nullopt);
  void StopTask();
  // The date the server copy must be later than: the current data's build
  // date, or the server date of an archive handed over since (taken in or
  // refused), if later.
  std::optional<TimePoint> Reference() const;

  IDispatcher& ui_;
  std::unique_ptr<TUiHandOver> taskHandOver_;  // one per check, cancelled to stop it
  int id_;
  std::string url_;
  std::optional<TorxDateTime> curDate_;
  TCheckDateStore store_;
  std::optional<TimePoint> taken_;  // server date of the last archive taken in
  std::optional<TimePoint> handedServerDate_;
  IDispatcher::TimerId timer_ = 0;
  std::thread task_;
  std::atomic<bool> cancel_{false};
  // A completion is running on the UI thread (it may show a modal box whose
  // event loop runs timers): a check asked for meanwhile cannot join the task
  // that waits for it, so it is postponed until the completion returns.
  bool inCompletion_ = false;
  std::optional<bool> postponed_;  // force flag of the postponed check
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A local date-time record as a point in time (the system's time zone).
std::chrono::system_clock::time_point ToTimePoint(const TorxDateTime& dt);

}  // namespace kelmar
