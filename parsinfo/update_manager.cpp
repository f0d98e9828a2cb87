#include "parsinfo/update_manager.h"

#include <curl/curl.h>
#include <zip.h>

#include <cstdio>
#include <ctime>

#include "common/file_checks.h"
#include "common/path_text.h"
#include "common/platform.h"
#include "parsinfo/resource.h"

namespace kelmar {

namespace fs = std::filesystem;
using SysClock = std::chrono::system_clock;

namespace {

std::tm LocalDay(SysClock::time_point t) {
  return platform::LocalTime(SysClock::to_time_t(t));
}

bool SameDay(SysClock::time_point a, SysClock::time_point b) {
  const std::tm x = LocalDay(a), y = LocalDay(b);
  return x.tm_year == y.tm_year && x.tm_yday == y.tm_yday;
}

struct Download {
  std::string data;
  std::atomic<bool>* cancel;
};

std::size_t Collect(char* p, std::size_t size, std::size_t n, void* user) {
  auto* d = static_cast<Download*>(user);
  if (d->data.size() + size * n > TUpdateManager::kMaxDownload) return 0;  // refuse, not grow
  d->data.append(p, size * n);
  return size * n;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Download*>(user)->cancel->load() ? 1 : 0;
}

CURL* NewRequest(const std::string& url, Download& d) {
  CURL* c = curl_easy_init();
  if (!c) return nullptr;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &d);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &d);
  return c;
}

// The server's answer about the address: reached (a success status), and
// its modification time when the server sends one.
struct TServerDate {
  bool reached = false;
  std::optional<SysClock::time_point> modified;
};
TServerDate LastModified(const std::string& url, std::atomic<bool>& cancel) {
  Download d{{}, &cancel};
  CURL* c = NewRequest(url, d);
  if (!c) return {};
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c, CURLOPT_FILETIME, 1L);
  curl_off_t when = -1;
  TServerDate out;
  out.reached = curl_easy_perform(c) == CURLE_OK;  // an error status fails the request itself
  if (out.reached && curl_easy_getinfo(c, CURLINFO_FILETIME_T, &when) == CURLE_OK && when >= 0)
    out.modified = SysClock::from_time_t(static_cast<std::time_t>(when));
  curl_easy_cleanup(c);
  return out;
}

std::optional<std::string> Get(const std::string& url, std::atomic<bool>& cancel) {
  Download d{{}, &cancel};
  CURL* c = NewRequest(url, d);
  if (!c) return std::nullopt;
  const bool ok = curl_easy_perform(c) == CURLE_OK;
  curl_easy_cleanup(c);
  if (!ok) return std::nullopt;
  return std::move(d.data);
}

// The folder is made when missing; the file is replaced in one step.
bool WriteAtomically(const fs::path& target, const std::string& bytes, std::string* error) {
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  std::string why;
  if (WriteFileAtomically(target, bytes, why)) return true;
  if (error) *error = why;
  return false;
}

// One member of a ZIP archive held in memory, by its exact name.
bool ZipMember(const std::string& archive, const std::string& name, std::string& out,
               std::string* error) {
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &ze);
  zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY, &ze) : nullptr;
  if (!z) {
    if (src) zip_source_free(src);
    if (error) *error = "Архив повреждён";  // the library's English reason is not for the user
    zip_error_fini(&ze);
    return false;
  }
  zip_error_fini(&ze);
  bool ok = false;
  zip_stat_t st;
  const zip_int64_t index = zip_name_locate(z, name.c_str(), 0);
  if (index < 0 || zip_stat_index(z, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
    if (error) *error = "В архиве нет файла " + name;
  } else if (!(st.valid & ZIP_STAT_SIZE) || st.size > TUpdateManager::kMaxUnpacked) {
    if (error) *error = "Файл " + name + " в архиве слишком велик";
  } else if (zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0)) {
    // The checksum is checked only when a read reaches the member's end: read
    // until the library says "end" (0), so a damaged member fails (-1).
    out.clear();
    char buf[65536];
    zip_int64_t n = 0;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      if (out.size() > st.size) break;  // longer than it says: damaged
    }
    ok = n == 0 && out.size() == st.size;
    zip_fclose(f);
    if (!ok && error) *error = "Файл " + name + " в архиве повреждён";
  } else if (error) {
    *error = "Не удалось распаковать " + name;
  }
  zip_close(z);
  return ok;
}

}  // namespace

SysClock::time_point ToTimePoint(const TorxDateTime& dt) {
  std::tm tm{};
  tm.tm_year = dt.year - 1900;
  tm.tm_mon = dt.month - 1;
  tm.tm_mday = dt.day;
  tm.tm_hour = dt.hour;
  tm.tm_min = dt.minute;
  tm.tm_sec = dt.second;
  tm.tm_isdst = -1;
  return SysClock::from_time_t(std::mktime(&tm));
}

TUpdateManager::TUpdateManager(IDispatcher& ui, int id, std::string url,
                               std::optional<TorxDateTime> curDate, TCheckDateStore store)
    : ui_(ui), id_(id), url_(std::move(url)), curDate_(curDate), store_(std::move(store)) {
  static const bool curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)curlReady;
}

TUpdateManager::~TUpdateManager() {
  if (timer_) ui_.stopTimer(timer_);
  StopTask();
}

void TUpdateManager::StopTask() {
  cancel_ = true;
  // The task must not wait for the thread that is waiting for it.
  if (taskHandOver_) taskHandOver_->CancelAll();
  if (task_.joinable()) task_.join();
  taskHandOver_.reset();
  cancel_ = false;
}

void TUpdateManager::Start() {
  if (!timer_) timer_ = ui_.startTimer(kHourMs, [this] { DoCheck(false); });
  DoCheck(false);
}

void TUpdateManager::Check() { DoCheck(true); }

std::optional<SysClock::time_point> TUpdateManager::Reference() const {
  std::optional<TimePoint> ref;
  if (curDate_) ref = ToTimePoint(*curDate_);
  std::optional<TimePoint> taken = taken_;
  if (!taken && store_.loadTaken) taken = store_.loadTaken(id_);
  if (taken && (!ref || *taken > *ref)) ref = taken;
  return ref;
}

void TUpdateManager::DoCheck(bool force) {
  if (inCompletion_) {
    postponed_ = postponed_.value_or(false) || force;
    return;
  }
  StopTask();  // a check still running is stopped first
  if (!force && store_.load) {
    const auto last = store_.load(id_);
    if (last && SameDay(*last, SysClock::now())) {
      TUiHandOver direct(ui_);
      DoOnCheckDone(direct, updCheckedToday, nullptr);
      return;
    }
  }
  taskHandOver_ = std::make_unique<TUiHandOver>(ui_);
  task_ = std::thread([this, h = taskHandOver_.get(), ref = Reference()] { RunTask(*h, ref); });
}

void TUpdateManager::RunTask(TUiHandOver& handOver, std::optional<TimePoint> reference) {
  const TServerDate server = LastModified(url_, cancel_);
  if (!server.reached) {
    DoOnCheckDone(handOver, updFailed, nullptr);
    return;
  }
  // Without a date nothing can be newer: the check counts as done, not
  // failed (a failure would be retried every hour, for ever).
  if (!server.modified) {
    DoOnCheckDone(handOver, updNotNewer, nullptr);
    return;
  }
  const auto modified = server.modified;
  if (reference && *reference >= *modified) {
    DoOnCheckDone(handOver, updNotNewer, nullptr);
    return;
  }
  const auto data = Get(url_, cancel_);
  if (!data) {
    DoOnCheckDone(handOver, updFailed, nullptr);
    return;
  }
  DoOnCheckDone(handOver, updDownloaded, &*data, modified);
}

bool TUpdateManager::DoOnCheckDone(TUiHandOver& handOver, int result, const std::string* data,
                                   std::optional<TimePoint> serverDate) {
  bool success = result == updDownloaded;
  const bool ran = handOver.Run([&] {
    inCompletion_ = true;
    try {
      handedServerDate_ = serverDate;
      if (OnCheckDone) OnCheckDone(id_, url_, success, result, data);
    } catch (...) {
      success = false;  // nothing may leave the hand-over into the UI's loop
    }
    inCompletion_ = false;
    handedServerDate_.reset();
    // A check counts as done when the server had nothing newer or its data
    // was handed over, taken or refused: a refused archive is told once, not
    // fetched and refused again every hour and every day. The store belongs
    // to this thread (the GUI's settings).
    const bool handed = result == updDownloaded;
    if ((result == updNotNewer || handed) && store_.save) store_.save(id_, SysClock::now());
    if (handed && serverDate) {
      taken_ = serverDate;
      if (store_.saveTaken) store_.saveTaken(id_, *serverDate);
    }
    if (postponed_) {
      const bool force = *postponed_;
      postponed_.reset();
      ui_.post([this, alive = std::weak_ptr<bool>(alive_), force] {
        if (alive.lock()) DoCheck(force);
      });
    }
  });
  return ran && success;
}

bool TUpdateManager::UnpackAndSave(const std::string& data, const fs::path& fileName, TDataType type,
                                   std::string* error,
                                   const std::function<std::string(const std::string&)>& accept) {
  try {
    std::string content;
    switch (type) {
      case dtRaw:
        content = data;
        break;
      case dtZlib:
        if (!InflateZlib(data, content, kMaxUnpacked)) {
          if (error) *error = "Данные повреждены";
          return false;
        }
        break;
      case dtZip:
        // Only the one member named like the target, never a path from the
        // archive, so nothing lands outside the target's folder.
        if (!ZipMember(data, PathText(fileName.filename()), content, error)) return false;
        break;
      default:
        return false;
    }
    if (accept) {
      if (const std::string refusal = accept(content); !refusal.empty()) {
        if (error) *error = refusal;
        return false;
      }
    }
    return WriteAtomically(fileName, content, error);
  } catch (const std::exception&) {
    if (error) *error = "Не удалось сохранить " + PathText(fileName.filename());
  }
  return false;
}

}  // namespace kelmar
