#include "parsinfo/update_manager.h"

#include <curl/curl.h>
#include <zip.h>

#include <cstdio>
#include <ctime>
#include <fstream>

#include "parsinfo/resource.h"

namespace kelmar {

namespace fs = std::filesystem;
using SysClock = std::chrono::system_clock;

namespace {

std::tm LocalDay(SysClock::time_point t) {
  const std::time_t s = SysClock::to_time_t(t);
  std::tm tm{};
  localtime_r(&s, &tm);
  return tm;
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

// The server's modification time of the address; nothing on any failure.
std::optional<SysClock::time_point> LastModified(const std::string& url, std::atomic<bool>& cancel) {
  Download d{{}, &cancel};
  CURL* c = NewRequest(url, d);
  if (!c) return std::nullopt;
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c, CURLOPT_FILETIME, 1L);
  curl_off_t when = -1;
  const bool ok = curl_easy_perform(c) == CURLE_OK &&
                  curl_easy_getinfo(c, CURLINFO_FILETIME_T, &when) == CURLE_OK && when >= 0;
  curl_easy_cleanup(c);
  if (!ok) return std::nullopt;
  return SysClock::from_time_t(static_cast<std::time_t>(when));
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

bool WriteAtomically(const fs::path& target, const std::string& bytes, std::string* error) {
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  const fs::path tmp = target.string() + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      if (error) *error = "Не удалось записать файл " + tmp.string();
      fs::remove(tmp, ec);
      return false;
    }
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    if (error) *error = ec.message();
    fs::remove(tmp, ec);
    return false;
  }
  return true;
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
    if (error) *error = std::string("Архив повреждён: ") + zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return false;
  }
  zip_error_fini(&ze);
  bool ok = false;
  zip_stat_t st;
  const zip_int64_t index = zip_name_locate(z, name.c_str(), 0);
  if (index < 0 || zip_stat_index(z, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
    if (error) *error = "В архиве нет файла " + name;
  } else if (!(st.valid & ZIP_STAT_SIZE) || st.size > TUpdateManager::kMaxDownload * 4) {
    if (error) *error = "Файл " + name + " в архиве слишком велик";
  } else if (zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0)) {
    out.resize(static_cast<std::size_t>(st.size));
    ok = zip_fread(f, out.data(), st.size) == static_cast<zip_int64_t>(st.size);
    zip_fclose(f);
    if (!ok && error) *error = "Не удалось распаковать " + name;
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

void TUpdateManager::DoCheck(bool force) {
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
  task_ = std::thread([this, h = taskHandOver_.get()] { RunTask(*h); });
}

void TUpdateManager::RunTask(TUiHandOver& handOver) {
  const auto modified = LastModified(url_, cancel_);
  if (!modified) {
    DoOnCheckDone(handOver, updFailed, nullptr);
    return;
  }
  if (curDate_ && ToTimePoint(*curDate_) >= *modified) {
    DoOnCheckDone(handOver, updNotNewer, nullptr);
    return;
  }
  const auto data = Get(url_, cancel_);
  if (!data) {
    DoOnCheckDone(handOver, updFailed, nullptr);
    return;
  }
  DoOnCheckDone(handOver, updDownloaded, &*data);
}

bool TUpdateManager::DoOnCheckDone(TUiHandOver& handOver, int result, const std::string* data) {
  bool success = result == updDownloaded;
  const bool ran = handOver.Run([&] {
    if (OnCheckDone) OnCheckDone(id_, url_, success, result, data);
    // A check counts as done when the server had nothing newer or its data
    // was taken; the store belongs to this thread (the GUI's settings).
    const bool done = result == updNotNewer || (result == updDownloaded && success);
    if (done && store_.save) store_.save(id_, SysClock::now());
  });
  return ran && success;
}

bool TUpdateManager::UnpackAndSave(const std::string& data, const fs::path& fileName, TDataType type,
                                   std::string* error) {
  try {
    switch (type) {
      case dtRaw:
        return WriteAtomically(fileName, data, error);
      case dtZlib: {
        std::string plain;
        if (!InflateZlib(data, plain)) {
          if (error) *error = "Данные повреждены";
          return false;
        }
        return WriteAtomically(fileName, plain, error);
      }
      case dtZip: {
        // Only the one member named like the target, never a path from the
        // archive, so nothing lands outside the target's folder.
        std::string member;
        if (!ZipMember(data, fileName.filename().string(), member, error)) return false;
        return WriteAtomically(fileName, member, error);
      }
    }
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  }
  return false;
}

}  // namespace kelmar
