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
#include "protocols/orx_values.h"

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

// Where the date of the last completed check is kept (the GUI: its settings).
struct TCheckDateStore {
  std::function<std::optional<std::chrono::system_clock::time_point>(int id)> load;
  std::function<void(int id, std::chrono::system_clock::time_point when)> save;
};

class TUpdateManager {
 public:
  static constexpr int kHourMs = 3600000;
  static constexpr std::size_t kMaxDownload = 64u << 20;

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

  // Stores received data as fileName: raw, inflated, or the archive member
  // named like fileName (a ZIP; when fileName is a folder, every member).
  // The file is written to a temporary name and renamed into place.
  static bool UnpackAndSave(const std::string& data, const std::filesystem::path& fileName,
                            TDataType type, std::string* error = nullptr);

 private:
  void DoCheck(bool force);
  void RunTask(TUiHandOver& handOver);
  bool DoOnCheckDone(TUiHandOver& handOver, int result, const std::string* data);
  void StopTask();

  IDispatcher& ui_;
  std::unique_ptr<TUiHandOver> taskHandOver_;  // one per check, cancelled to stop it
  int id_;
  std::string url_;
  std::optional<TorxDateTime> curDate_;
  TCheckDateStore store_;
  IDispatcher::TimerId timer_ = 0;
  std::thread task_;
  std::atomic<bool> cancel_{false};
};

// A local date-time record as a point in time (the system's time zone).
std::chrono::system_clock::time_point ToTimePoint(const TorxDateTime& dt);

}  // namespace kelmar
