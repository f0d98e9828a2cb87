// The exchange log: time-stamped text lines and hex dumps appended to a text
// file that a viewer may read while it grows. No locking: one thread writes at
// a time (the exchange's worker, or the UI thread while no exchange runs).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dispatcher.h"

namespace kelmar {

// How a log or a journal shows a value that must stay unread (a password).
inline constexpr const char* kHiddenText = "******";

// A run of bytes of a frame that the exchange log does not show.
struct TByteRange {
  std::size_t from = 0;
  std::size_t count = 0;
};
using TByteRanges = std::vector<TByteRange>;

class ICommonLogger;
// Told the full file name each time a file is opened.
using TFileChangedEvent = std::function<void(ICommonLogger* sender, const std::string& fileName)>;

inline constexpr std::uint32_t kCodePage1251 = 1251;
inline constexpr std::uint32_t kCodePageUtf8 = 65001;
inline constexpr std::uint32_t kCodePageUtf16Le = 1200;

// Texts passed in are UTF-8; the file gets them in its code page.
class ICommonLogger {
 public:
  virtual ~ICommonLogger() = default;

  // When false every add operation does nothing; setting it false closes the file.
  virtual bool Active() const = 0;
  virtual void SetActive(bool value) = 0;
  // Folder of the log file: an absolute path ending in "/". A relative value
  // is taken relative to the program's own folder.
  virtual const std::string& Dir() const = 0;
  virtual void SetDir(const std::string& value) = 0;
  virtual const std::string& Prefix() const = 0;  // start of generated names
  virtual void SetPrefix(const std::string& value) = 0;
  // Fixed file name; empty: a name is generated. A value with a folder sets Dir too.
  virtual const std::string& FileName() const = 0;
  virtual void SetFileName(const std::string& value) = 0;
  // 1251, 65001 (UTF-8) or 1200 (UTF-16LE); any other passes UTF-8 through.
  // Changing it closes the file.
  virtual std::uint32_t CodePage() const = 0;
  virtual void SetCodePage(std::uint32_t value) = 0;
  virtual bool DateInTimestamp() const = 0;
  virtual void SetDateInTimestamp(bool value) = 0;
  virtual bool UseSizeForHexData() const = 0;
  virtual void SetUseSizeForHexData(bool value) = 0;
  virtual bool DateInFileName() const = 0;
  virtual void SetDateInFileName(bool value) = 0;
  virtual const std::string& FileExt() const = 0;
  virtual void SetFileExt(const std::string& value) = 0;
  // Above 0: a file that has reached this many bytes is replaced at the next write.
  virtual std::int32_t MaxSize() const = 0;
  virtual void SetMaxSize(std::int32_t value) = 0;
  // Reopen the one earlier file still below MaxSize instead of starting a new one.
  virtual bool ContinuePrevFile() const = 0;
  virtual void SetContinuePrevFile(bool value) = 0;
  // A sub-folder per day; the file is reopened when the date changes.
  virtual bool DayInDir() const = 0;
  virtual void SetDayInDir(bool value) = 0;
  // Above 0: old files are deleted on open so that all stay below this total.
  virtual std::int64_t MaxTotalSize() const = 0;
  virtual void SetMaxTotalSize(std::int64_t value) = 0;
  virtual const std::string& Banner() const = 0;  // first line of a new file
  virtual void SetBanner(const std::string& value) = 0;
  virtual const TFileChangedEvent& OnFileChanged() const = 0;
  virtual void SetOnFileChanged(TFileChangedEvent handler) = 0;
  virtual const std::string& LastOpenError() const = 0;
  virtual std::int64_t CurrentSize() const = 0;  // 0 while closed

  // False when the file cannot be opened; LastOpenError tells why.
  virtual bool Open() = 0;
  virtual bool IsOpened() const = 0;
  virtual void Close() = 0;  // also forgets pending empty lines
  virtual void Clear() = 0;  // empties an open file; writing goes on at its start

  virtual void AddStr(std::string_view str, bool needTime = true,
                      std::string_view delim = {}) = 0;
  // printf-style formatting of the line, then as AddStr.
  void AddStrFmt(bool needTime, std::string_view delim, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  void AddStrSimple(std::string_view str) { AddStr(str, false, {}); }
  // A blank line, the title line, then str on its own line.
  virtual void AddTitleStr(std::string_view title, std::string_view str, bool needTime = true,
                           std::string_view delim = {}) = 0;
  // One hex line marked as request (">>") or reply ("<<").
  virtual void AddHexData(std::string_view data, bool isReq, std::string_view prefix = {}) = 0;
  // One hex line marked with a delimiter word.
  virtual void AddHexData(std::string_view data, std::string_view delim,
                          std::string_view prefix) = 0;
  // Keeps a literal delimiter from converting to the bool of the request form.
  void AddHexData(std::string_view data, const char* delim, std::string_view prefix = {}) {
    AddHexData(data, std::string_view(delim), prefix);
  }
  // Byte pointers are std::uint8_t so a string literal never picks these forms.
  void AddHexData(const std::uint8_t* data, std::size_t size, bool isReq,
                  std::string_view prefix = {}) {
    AddHexData(Bytes(data, size), isReq, prefix);
  }
  void AddHexData(const std::uint8_t* data, std::size_t size, std::string_view delim,
                  std::string_view prefix) {
    AddHexData(Bytes(data, size), delim, prefix);
  }
  void AddHexData(const std::uint8_t* data, std::size_t size, const char* delim,
                  std::string_view prefix = {}) {
    AddHexData(Bytes(data, size), std::string_view(delim), prefix);
  }
  virtual void AddEmptyLine() = 0;  // written in front of the next line
  virtual void AddRawData(const void* data, std::size_t size) = 0;  // bytes as they are

 private:
  static std::string_view Bytes(const void* data, std::size_t size) {
    return {static_cast<const char*>(data), size};
  }
};

class TCommonLogger final : public ICommonLogger {
 public:
  using TClock = std::function<std::chrono::system_clock::time_point()>;

  explicit TCommonLogger(const std::string& dir = {}, const std::string& prefix = {},
                         bool active = false);
  ~TCommonLogger() override;
  TCommonLogger(const TCommonLogger&) = delete;
  TCommonLogger& operator=(const TCommonLogger&) = delete;

  // OnFileChanged goes through it: directly on its UI thread, else posted.
  // None: called directly.
  void SetDispatcher(IDispatcher* dispatcher) { dispatcher_ = dispatcher; }
  // Time source of stamps, file names and day folders (local time).
  void SetClock(TClock clock);

  bool Active() const override { return active_; }
  void SetActive(bool value) override;
  const std::string& Dir() const override { return dir_; }
  void SetDir(const std::string& value) override;
  const std::string& Prefix() const override { return prefix_; }
  void SetPrefix(const std::string& value) override { prefix_ = value; }
  const std::string& FileName() const override { return fileName_; }
  void SetFileName(const std::string& value) override;
  std::uint32_t CodePage() const override { return codePage_; }
  void SetCodePage(std::uint32_t value) override;
  bool DateInTimestamp() const override { return dateInTimestamp_; }
  void SetDateInTimestamp(bool value) override { dateInTimestamp_ = value; }
  bool UseSizeForHexData() const override { return useSizeForHexData_; }
  void SetUseSizeForHexData(bool value) override { useSizeForHexData_ = value; }
  bool DateInFileName() const override { return dateInFileName_; }
  void SetDateInFileName(bool value) override { dateInFileName_ = value; }
  const std::string& FileExt() const override { return fileExt_; }
  void SetFileExt(const std::string& value) override { fileExt_ = value; }
  std::int32_t MaxSize() const override { return maxSize_; }
  void SetMaxSize(std::int32_t value) override { maxSize_ = value; }
  bool ContinuePrevFile() const override { return continuePrevFile_; }
  void SetContinuePrevFile(bool value) override { continuePrevFile_ = value; }
  bool DayInDir() const override { return dayInDir_; }
  void SetDayInDir(bool value) override { dayInDir_ = value; }
  std::int64_t MaxTotalSize() const override { return maxTotalSize_; }
  void SetMaxTotalSize(std::int64_t value) override { maxTotalSize_ = value; }
  const std::string& Banner() const override { return banner_; }
  void SetBanner(const std::string& value) override { banner_ = value; }
  const TFileChangedEvent& OnFileChanged() const override { return onFileChanged_; }
  void SetOnFileChanged(TFileChangedEvent handler) override;
  const std::string& LastOpenError() const override { return lastOpenError_; }
  std::int64_t CurrentSize() const override { return IsOpened() ? bytesWritten_ : 0; }

  bool Open() override;
  bool IsOpened() const override { return fd_ >= 0; }
  void Close() override;
  void Clear() override;

  using ICommonLogger::AddHexData;
  void AddStr(std::string_view str, bool needTime = true, std::string_view delim = {}) override;
  void AddTitleStr(std::string_view title, std::string_view str, bool needTime = true,
                   std::string_view delim = {}) override;
  void AddHexData(std::string_view data, bool isReq, std::string_view prefix = {}) override;
  void AddHexData(std::string_view data, std::string_view delim,
                  std::string_view prefix) override;
  void AddEmptyLine() override;
  void AddRawData(const void* data, std::size_t size) override;
  // As AddHexData(data, delim, {}), with the hidden bytes shown as MaskedHex does.
  void AddMaskedHexData(std::string_view data, std::string_view delim, const TByteRanges& hidden);

  // "0A FF": two upper-case digits a byte, one space between, none at the end.
  static std::string BufToHex(std::string_view buf);
  // As BufToHex, with each run of hidden bytes written once as kHiddenText
  // ("0A ****** FF"): neither the bytes nor how many they are can be read.
  static std::string MaskedHex(std::string_view buf, const TByteRanges& hidden);
  static std::string NowTime2Str();      // "hh:nn:ss.zzz"
  static std::string NowDateTime2Str();  // "dd.mm.yyyy hh:nn:ss.zzz"
  static std::string Time2Str(std::chrono::system_clock::time_point t);
  static std::string DateTime2Str(std::chrono::system_clock::time_point t);

 private:
  std::string TimeStamp() const;
  std::string SizeMark(std::size_t count) const;
  bool NeedsReopen() const;
  // The add path: opens when needed, puts pending empty lines in front.
  void WriteLine(const std::string& utf8);
  void WriteBytes(std::string_view bytes);
  std::string Encode(std::string_view utf8) const;
  std::string ChooseFileName(const std::string& folder, bool continuePrev,
                             std::chrono::system_clock::time_point now) const;
  std::string FindFileToContinue(const std::string& folder) const;
  void CleanUpOldFiles(const std::string& keepFolder) const;
  void NotifyFileChanged(const std::string& path);
  void WriteFileStart(bool wasEmpty);
  void CloseFile();

  bool active_ = false;
  std::string dir_;
  std::string prefix_;
  std::string fileName_;
  std::uint32_t codePage_ = kCodePage1251;
  bool dateInTimestamp_ = false;
  bool useSizeForHexData_ = false;
  bool dateInFileName_ = true;
  std::string fileExt_ = ".txt";
  std::int32_t maxSize_ = 0;
  bool continuePrevFile_ = false;
  bool dayInDir_ = false;
  std::int64_t maxTotalSize_ = 0;
  std::string banner_;
  TFileChangedEvent onFileChanged_;
  std::string lastOpenError_;

  int fd_ = -1;
  std::int64_t bytesWritten_ = 0;  // starts at the file's size when opened
  int openDate_ = 0;               // yyyymmdd of the last open
  int pendingEmptyLines_ = 0;
  IDispatcher* dispatcher_ = nullptr;
  TClock clock_;
};

}  // namespace kelmar
