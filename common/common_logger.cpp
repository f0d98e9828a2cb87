/*
 * Implements the exchange log. Each add call builds one UTF-8 line (time stamp, delimiter, then
 * text or hex), and WriteLine reopens the file when it is closed, full or the day has changed,
 * puts any pending blank lines in front, encodes the line into the chosen code page and appends it
 * through a raw descriptor. Open picks the folder (with an optional day sub-folder) and the name,
 * creates the folders and trims old files against the total size limit. It then writes a byte
 * order mark and the banner to a new file and tells the file-changed handler. Local helpers
 * convert UTF-8 to UTF-16LE, list and delete old logs, and format times.
 */
#include "common/common_logger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "common/cp1251.h"
#include "common/file_checks.h"
#include "common/path_text.h"
#include "common/platform.h"

namespace kelmar {

namespace fs = std::filesystem;
using SysClock = std::chrono::system_clock;

namespace {

constexpr std::string_view kCrLf = "\r\n";

std::tm LocalTm(SysClock::time_point t) {
  // Floors to whole seconds before converting, so the seconds shown agree with Millis, which
  // floors the same time point.
  return platform::LocalTime(SysClock::to_time_t(std::chrono::floor<std::chrono::seconds>(t)));
}

int Millis(SysClock::time_point t) {
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
  // The double modulo keeps the result in 0..999 for times before the epoch, where % of a negative
  // count is negative; e.g. -1 ms gives ((-1)+1000)%1000 = 999.
  return static_cast<int>(((ms % 1000) + 1000) % 1000);
}

int DateKey(SysClock::time_point t) {
  const std::tm tm = LocalTm(t);
  // Packs the local date as yyyymmdd so dates compare as integers; e.g. 5 March 2024 gives
  // 2024*10000 + 3*100 + 5 = 20240305.
  return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

std::string FormatTm(const char* format, const std::tm& tm) {
  char buf[64];
  // strftime returns 0 when the text does not fit in 64 bytes, which gives an empty string here.
  const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

// "2024.03.05": the day folder.
std::string DayFolderName(SysClock::time_point t) { return FormatTm("%Y.%m.%d", LocalTm(t)); }

std::string FileTimeStamp(SysClock::time_point t, bool withDate) {
  return FormatTm(withDate ? "%Y.%m.%d_%H.%M.%S" : "%H.%M.%S", LocalTm(t));
}

fs::path ProgramDir() {
  // Prefers the executable's folder; falls back to the working directory, and to an empty path
  // when even that fails.
  if (const fs::path exe = platform::ProgramFile(); !exe.empty()) return exe.parent_path();
  std::error_code ec;
  return fs::current_path(ec);
}

// A folder as a path without the trailing "/", for comparisons and creation.
fs::path FolderPath(const std::string& dir) {
  fs::path p = PathFromText(dir).lexically_normal();
  // lexically_normal keeps a trailing separator as an empty file name, so "/var/log/" becomes
  // "/var/log" here to match parent_path results; a bare root such as "/" is kept.
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

bool NameMatches(const std::string& name, std::string_view prefix, std::string_view ext) {
  // The size check rejects names where prefix and extension would overlap; e.g. prefix "a.t" with
  // ".txt" both fit "a.txt", but 5 < 3 + 4.
  return name.size() >= prefix.size() + ext.size() && name.starts_with(prefix) &&
         name.ends_with(ext);
}

void AppendUtf16Le(std::string& out, char32_t c) {
  auto unit = [&out](std::uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
  };
  // Code points below U+10000 take one 16-bit unit; others take a surrogate pair, e.g. U+1F600: v
  // = 0xF600, high 0xD800 + 0x3D = 0xD83D, low 0xDC00 + 0x200 = 0xDE00.
  if (c < 0x10000) {
    unit(c);
  } else {
    const std::uint32_t v = c - 0x10000;
    unit(0xD800 + (v >> 10));
    unit(0xDC00 + (v & 0x3FF));
  }
}

// Decodes one UTF-8 sequence at s[i], advancing i; a broken one gives U+FFFD.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) return b0;
  int extra;
  // Lead bytes 0xC2..0xF4 set the number of continuation bytes; 0xC0, 0xC1, stray continuation
  // bytes and 0xF5 and above give U+FFFD, consuming only that one byte.
  if (b0 >= 0xC2 && b0 < 0xE0) {
    extra = 1;
  } else if (b0 >= 0xE0 && b0 < 0xF0) {
    extra = 2;
  } else if (b0 >= 0xF0 && b0 < 0xF5) {
    extra = 3;
  } else {
    return U'\uFFFD';
  }
  // 0x3F >> extra masks the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
  // 0x07 for four.
  char32_t c = b0 & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    // A missing or wrong continuation byte ends the sequence without consuming that byte, so the
    // next call decodes it afresh.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return U'\uFFFD';
    c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  // Rejects overlong three- and four-byte forms, values past U+10FFFF and surrogate halves;
  // two-byte overlongs are already excluded by the 0xC2 lower bound.
  const bool overlong = (extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return U'\uFFFD';
  return c;
}

std::string Utf8ToUtf16Le(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  for (std::size_t i = 0; i < utf8.size();) AppendUtf16Le(out, NextCodePoint(utf8, i));
  return out;
}

std::string_view ByteOrderMark(std::uint32_t codePage) {
  if (codePage == kCodePageUtf16Le) return "\xFF\xFE";
  if (codePage == kCodePageUtf8) return "\xEF\xBB\xBF";
  return {};
}

std::string TrimLeft(const std::string& s) {
  const auto first = std::find_if(s.begin(), s.end(), [](char c) {
    // Skips leading spaces and control bytes; bytes of UTF-8 multi-byte characters are above ' '
    // as unsigned values, so they stay.
    return static_cast<unsigned char>(c) > ' ';
  });
  return std::string(first, s.end());
}

struct TLogFile {
  fs::path path;
  std::uintmax_t size;
  fs::file_time_type time;
};

std::vector<TLogFile> ListLogFiles(const fs::path& root, const std::string& prefix) {
  std::vector<TLogFile> files;
  std::error_code ec;
  const auto options = fs::directory_options::skip_permission_denied;
  // An iteration error ends the walk quietly, keeping what was found so far; folders that deny
  // access are skipped instead of ending it.
  for (fs::recursive_directory_iterator it(root, options, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc)) continue;
    if (!NameMatches(PathText(it->path().filename()), prefix, ".txt")) continue;
    const auto size = it->file_size(fileEc);
    const auto time = it->last_write_time(fileEc);
    // A file whose size or time cannot be read is left out, so it is neither counted nor deleted.
    if (!fileEc) files.push_back({it->path(), size, time});
  }
  return files;
}

// Removes the folder and its parents below root while they are empty.
void RemoveEmptyFolders(fs::path folder, const fs::path& root, const fs::path& keep) {
  std::error_code ec;
  // Climbs until the kept folder, or until the path text is no longer than root's. It stops at the
  // first folder that is not empty, cannot be checked or cannot be removed.
  while (folder != keep && folder.native().size() > root.native().size()) {
    if (!fs::is_empty(folder, ec) || ec || !fs::remove(folder, ec)) return;
    folder = folder.parent_path();
  }
}

}  // namespace

void ICommonLogger::AddStrFmt(bool needTime, std::string_view delim, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first pass with a null buffer only measures the length; args is copied because a va_list
  // can be walked once. A negative n gives an empty line.
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  // size() + 1 lets vsnprintf write its terminating null into the slot std::string keeps past the
  // end.
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  AddStr(text, needTime, delim);
}

TCommonLogger::TCommonLogger(const std::string& dir, const std::string& prefix, bool active)
    : active_(active), prefix_(prefix), clock_([] { return SysClock::now(); }) {
  SetDir(dir);
}

TCommonLogger::~TCommonLogger() { Close(); }

void TCommonLogger::SetClock(TClock clock) {
  // An empty clock falls back to the system clock, so clock_ is always callable.
  clock_ = clock ? std::move(clock) : TClock([] { return SysClock::now(); });
}

void TCommonLogger::SetActive(bool value) {
  active_ = value;
  if (!value) Close();
}

void TCommonLogger::SetDir(const std::string& value) {
  fs::path p = PathFromText(value);
  if (!p.is_absolute()) p = ProgramDir() / p;
  dir_ = PathText(p.lexically_normal());
  // Dir always ends in "/" so folder and file names can be appended by plain concatenation.
  if (dir_.empty() || dir_.back() != '/') dir_ += '/';
}

void TCommonLogger::SetFileName(const std::string& value) {
  const fs::path p = PathFromText(value);
  // A value with a folder part moves Dir there, and only the bare name is kept.
  if (p.has_parent_path()) SetDir(PathText(p.parent_path()));
  fileName_ = PathText(p.filename());
}

void TCommonLogger::SetCodePage(std::uint32_t value) {
  // The same page changes nothing. Otherwise the file is closed, so the next write reopens it and
  // encodes with the new page.
  if (value == codePage_) return;
  Close();
  codePage_ = value;
}

void TCommonLogger::SetOnFileChanged(TFileChangedEvent handler) {
  onFileChanged_ = std::move(handler);
}

bool TCommonLogger::Open() {
  // Decided before CloseFile resets the count. Continuing needs a size limit and a last file below
  // it, e.g. MaxSize 1000 with 400 bytes written. A first open has 0 bytes written, so it can pick
  // up a file left from an earlier run.
  const bool continuePrev = continuePrevFile_ && maxSize_ > 0 && bytesWritten_ < maxSize_;
  CloseFile();  // pending empty lines stay: they were asked for before the next line
  bytesWritten_ = 0;
  const auto now = clock_();
  // With day folders the file goes into dir_ plus "yyyy.mm.dd/", taken from the same clock reading
  // as the name.
  const std::string folder = dayInDir_ ? dir_ + DayFolderName(now) + "/" : dir_;
  const std::string path = folder + ChooseFileName(folder, continuePrev, now);

  std::error_code ec;
  fs::create_directories(FolderPath(folder), ec);
  if (ec) {
    lastOpenError_ = "Не удалось создать папку \"" + PathText(FolderPath(folder)) + "\"";
    return false;
  }
  // Cleanup runs before the new file exists, and it never removes the folder the file is about to
  // go into.
  CleanUpOldFiles(folder);
  // A device node or a FIFO named as the log would swallow it (or block).
  if (lastOpenError_ = OutputTargetProblem(PathFromText(path)); !lastOpenError_.empty()) return false;

  // Appending, without locks: the log viewer reads the file while it grows.
  // Only the user may read it: it records the user's work with the device
  // (the passwords in it are hidden, the rest is not).
  const int fd = platform::OpenForAppending(PathFromText(path));
  if (fd < 0) {
    lastOpenError_ = FileErrorText(PathFromText(path), errno);
    return false;
  }
  fd_ = fd;
  // The stored open date drives the day-change reopen in NeedsReopen.
  openDate_ = DateKey(now);
  lastOpenError_.clear();
  NotifyFileChanged(path);

  struct stat st {};
  // An existing file's size seeds the byte count, so MaxSize covers the whole file. If fstat
  // fails, the file is treated as empty and gets a byte order mark.
  const bool wasEmpty = ::fstat(fd_, &st) != 0 || st.st_size == 0;
  bytesWritten_ = wasEmpty ? 0 : st.st_size;
  WriteFileStart(wasEmpty);
  return true;
}

void TCommonLogger::WriteFileStart(bool wasEmpty) {
  if (wasEmpty) WriteBytes(ByteOrderMark(codePage_));
  // The banner goes into a new file, or into a continued one when ContinuePrevFile is set; a blank
  // line is then asked to follow it.
  if (banner_.empty() || !(wasEmpty || continuePrevFile_)) return;
  WriteBytes(Encode(TrimLeft(banner_) + std::string(kCrLf)));
  ++pendingEmptyLines_;
}

void TCommonLogger::Close() {
  CloseFile();
  // Unlike CloseFile, which reopening uses, Close also forgets the blank lines asked for earlier.
  pendingEmptyLines_ = 0;
}

void TCommonLogger::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TCommonLogger::Clear() {
  if (!IsOpened()) return;
  // The byte count restarts only when the truncation succeeds.
  if (::ftruncate(fd_, 0) == 0) bytesWritten_ = 0;
}

void TCommonLogger::AddStr(std::string_view str, bool needTime, std::string_view delim) {
  if (!active_) return;
  std::string line = needTime ? TimeStamp() : std::string();
  // Line form: stamp, " delim ", text, CR LF. Without a stamp, a delimiter still gets its leading
  // space.
  if (!delim.empty()) line.append(" ").append(delim).append(" ");
  line.append(str).append(kCrLf);
  WriteLine(line);
}

void TCommonLogger::AddTitleStr(std::string_view title, std::string_view str, bool needTime,
                                std::string_view delim) {
  if (!active_) return;
  std::string text(kCrLf);
  if (needTime) text += TimeStamp();
  if (!delim.empty()) text.append(" ").append(delim).append(" ");
  text.append(title).append(kCrLf).append(str).append(kCrLf);
  WriteLine(text);
}

void TCommonLogger::AddHexData(std::string_view data, bool isReq, std::string_view prefix) {
  AddHexData(data, isReq ? std::string_view(">>") : std::string_view("<<"), prefix);
}

void TCommonLogger::AddHexData(std::string_view data, std::string_view delim,
                               std::string_view prefix) {
  if (!active_) return;
  std::string line = TimeStamp();
  line.append(" ").append(delim).append(" ").append(SizeMark(data.size()));
  line.append(prefix).append(BufToHex(data)).append(kCrLf);
  WriteLine(line);
}

void TCommonLogger::AddMaskedHexData(std::string_view data, std::string_view delim,
                                     const TByteRanges& hidden) {
  if (!active_) return;
  std::string line = TimeStamp();
  line.append(" ").append(delim).append(" ").append(SizeMark(data.size()));
  line.append(MaskedHex(data, hidden)).append(kCrLf);
  WriteLine(line);
}

void TCommonLogger::AddEmptyLine() {
  if (active_) ++pendingEmptyLines_;
}

void TCommonLogger::AddRawData(const void* data, std::size_t size) {
  if (!active_) return;
  WriteLine({});
  // WriteLine with empty text opens the file when needed and writes any pending blank lines; the
  // raw bytes then follow with no encoding and no line end.
  if (IsOpened()) WriteBytes(std::string_view(static_cast<const char*>(data), size));
}

std::string TCommonLogger::BufToHex(std::string_view buf) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(buf.size() * 3);
  for (const char ch : buf) {
    const auto b = static_cast<unsigned char>(ch);
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string TCommonLogger::MaskedHex(std::string_view buf, const TByteRanges& hidden) {
  std::vector<bool> masked(buf.size(), false);
  for (const TByteRange& r : hidden)
    for (std::size_t i = r.from; i < buf.size() && i - r.from < r.count; ++i) masked[i] = true;
  std::string out;
  for (std::size_t i = 0; i < buf.size(); ++i) {
    // Only the first byte of a masked run writes kHiddenText, and adjacent ranges merge into one
    // run; e.g. 0A 11 22 FF with {1, 2} hidden gives "0A ****** FF".
    if (masked[i] && i > 0 && masked[i - 1]) continue;  // the run is already written
    if (!out.empty()) out += ' ';
    out += masked[i] ? std::string(kHiddenText) : BufToHex(buf.substr(i, 1));
  }
  return out;
}

std::string TCommonLogger::NowTime2Str() { return Time2Str(SysClock::now()); }

std::string TCommonLogger::NowDateTime2Str() { return DateTime2Str(SysClock::now()); }

std::string TCommonLogger::Time2Str(SysClock::time_point t) {
  char ms[8];
  std::snprintf(ms, sizeof ms, ".%03d", Millis(t));
  return FormatTm("%H:%M:%S", LocalTm(t)) + ms;
}

std::string TCommonLogger::DateTime2Str(SysClock::time_point t) {
  return FormatTm("%d.%m.%Y ", LocalTm(t)) + Time2Str(t);
}

std::string TCommonLogger::TimeStamp() const {
  const auto now = clock_();
  return dateInTimestamp_ ? DateTime2Str(now) : Time2Str(now);
}

std::string TCommonLogger::SizeMark(std::size_t count) const {
  if (!useSizeForHexData_) return {};
  std::string mark = "[" + std::to_string(count) + "] ";
  // Pads to six characters so hex columns line up for counts of up to three digits; e.g. "[5] "
  // becomes "[5]   ".
  if (mark.size() < 6) mark.resize(6, ' ');
  return mark;
}

bool TCommonLogger::NeedsReopen() const {
  if (!IsOpened()) return true;
  if (maxSize_ > 0 && bytesWritten_ >= maxSize_) return true;
  // Checked before each write, so a file may pass MaxSize by its last line. With day folders, a
  // local date that differs from the open date also forces a reopen.
  return dayInDir_ && DateKey(clock_()) != openDate_;
}

void TCommonLogger::WriteLine(const std::string& utf8) {
  // When the open fails the line is lost, but pending blank lines are kept for the next try.
  if (NeedsReopen() && !Open()) return;  // the line is dropped
  std::string text;
  // Pending blank lines go in front of the text and are encoded in the same write.
  for (; pendingEmptyLines_ > 0; --pendingEmptyLines_) text += kCrLf;
  text += utf8;
  if (!text.empty()) WriteBytes(Encode(text));
}

void TCommonLogger::WriteBytes(std::string_view bytes) {
  // Failures are not reported: a log that cannot be written must not stop the exchange.
  while (!bytes.empty() && fd_ >= 0) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    // A write interrupted by a signal is retried; a partial write goes on with the remaining
    // bytes.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytesWritten_ += n;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string TCommonLogger::Encode(std::string_view utf8) const {
  // Code page 1251 and UTF-16LE are converted; UTF-8 and any other page pass the bytes unchanged.
  switch (codePage_) {
    case kCodePage1251:
      return Utf8ToCp1251(utf8);
    case kCodePageUtf16Le:
      return Utf8ToUtf16Le(utf8);
    default:
      return std::string(utf8);
  }
}

std::string TCommonLogger::ChooseFileName(const std::string& folder, bool continuePrev,
                                          SysClock::time_point now) const {
  // Order: the fixed name, then the one continuable earlier file, then prefix, stamp and
  // extension, e.g. "log" at 14:05:09 on 5 March 2024 with dates gives
  // "log2024.03.05_14.05.09.txt".
  if (!fileName_.empty()) return fileName_;
  if (continuePrev) {
    std::string previous = FindFileToContinue(folder);
    if (!previous.empty()) return previous;
  }
  return prefix_ + FileTimeStamp(now, dateInFileName_) + fileExt_;
}

// The one file of the folder below MaxSize; none when there are several.
std::string TCommonLogger::FindFileToContinue(const std::string& folder) const {
  std::string found;
  int count = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fileEc;
    const std::string name = PathText(it->path().filename());
    // Only this folder is searched, not its sub-folders; names must match both the prefix and the
    // extension.
    if (!it->is_regular_file(fileEc) || !NameMatches(name, prefix_, fileExt_)) continue;
    const auto size = it->file_size(fileEc);
    if (fileEc || size >= static_cast<std::uintmax_t>(maxSize_)) continue;
    found = name;
    ++count;
  }
  // With two or more candidates none is chosen, so a new file is started.
  return count == 1 ? found : std::string();
}

void TCommonLogger::CleanUpOldFiles(const std::string& keepFolder) const {
  // Zero or a negative total turns cleanup off. Otherwise it counts files named prefix...".txt" in
  // the whole tree under Dir.
  if (maxTotalSize_ <= 0) return;
  const fs::path root = FolderPath(dir_);
  std::vector<TLogFile> files = ListLogFiles(root, prefix_);
  std::uintmax_t total = 0;
  for (const auto& f : files) total += f.size;
  const auto limit = static_cast<std::uintmax_t>(maxTotalSize_);
  const auto reserve = static_cast<std::uintmax_t>(std::max(maxSize_, 0));
  // Room for one more full file is reserved: with limit 10000, MaxSize 1000 and 9200 bytes
  // present, 10200 >= 10000, so old files go until the total drops below 9000.
  if (reserve + total < limit) return;

  // Sorted newest first and then walked from the back, so the oldest files are deleted first.
  std::stable_sort(files.begin(), files.end(),
                   [](const TLogFile& a, const TLogFile& b) { return a.time > b.time; });
  std::vector<fs::path> touchedFolders;
  for (auto it = files.rbegin(); it != files.rend() && reserve + total >= limit; ++it) {
    std::error_code ec;
    if (!fs::remove(it->path, ec)) continue;  // one that cannot go is skipped
    total -= it->size;
    touchedFolders.push_back(it->path.parent_path());
  }
  const fs::path keep = FolderPath(keepFolder);
  // Folders emptied by deletion are pruned up towards Dir, except the folder of the new file.
  for (const auto& folder : touchedFolders) RemoveEmptyFolders(folder, root, keep);
}

void TCommonLogger::NotifyFileChanged(const std::string& path) {
  if (!onFileChanged_) return;
  // With no dispatcher, or when already on its UI thread, the handler runs now. Otherwise a copy
  // of the handler is posted, so a later SetOnFileChanged does not change a call already posted.
  if (dispatcher_ == nullptr || dispatcher_->isUiThread()) {
    onFileChanged_(this, path);
    return;
  }
  dispatcher_->post([handler = onFileChanged_, sender = this, path] { handler(sender, path); });
}

}  // namespace kelmar
