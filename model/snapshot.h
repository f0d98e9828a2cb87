// A snapshot: what the device holds (configuration and every parameter),
// read into a document of its own and saved as a signed image before a write
// that overwrites it, so the technician can always go back. Snapshots of one
// device live in one folder; the newest ones are kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/err_code.h"

namespace kelmar {

class TDev740;
class TParamList;
class TSaveImageChain;
class TXmlTree;

inline constexpr int kSnapshotsKept = 100;
inline constexpr int kMaxSnapshotsKept = 10000;

// The number of snapshots kept per device as the user set it: one outside
// 1…kMaxSnapshotsKept gives the default.
int SnapshotsKeptFrom(std::int64_t stored);

// <user data>/snapshots/<kind>-<ID>.
std::filesystem::path SnapshotFolder(const std::string& kind, std::int64_t id);
// A new file in the folder named by the time, "2026-12-13_10-15-02.dev"; a
// name already taken gets "-2", "-3" ...
std::filesystem::path NewSnapshotFile(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);
// Removes the oldest snapshots of the folder beyond the newest `keep`.
void PruneSnapshots(const std::filesystem::path& folder, int keep);

// Reads the device's configuration and parameters into its own document (the
// caller's document and list stay as they are) and saves them as a snapshot.
class TSnapshotChain {
 public:
  // done(result, text, file): result 0 with the file written; otherwise the
  // failed step's result and text.
  using TDone = std::function<void(const TErrCode& err, const std::string& text, const std::filesystem::path& file)>;
  std::function<void(const std::string& what)> BeforeRead;

  explicit TSnapshotChain(TDev740& dev, int keep = kSnapshotsKept);
  ~TSnapshotChain();
  TSnapshotChain(const TSnapshotChain&) = delete;
  TSnapshotChain& operator=(const TSnapshotChain&) = delete;

  void Start(TDone done);
  // Reads the device the same way and saves nothing (a write without a
  // snapshot still compares with the device); done gets no file.
  void Read(TDone done);
  void SetKeep(int keep) { keep_ = keep; }
  // What the last snapshot read; valid until the next start.
  TXmlTree& Document() { return *doc_; }
  // The last start or read read the whole device (its file may still have failed).
  bool DeviceRead() const { return read_; }

 private:
  TDev740& dev_;
  int keep_;
  bool read_ = false;
  std::unique_ptr<TXmlTree> doc_;
  std::unique_ptr<TParamList> list_;
  std::unique_ptr<TSaveImageChain> chain_;

  void NewChain();
};

// "Не удалось сохранить снимок устройства: <why>".
std::string SnapshotFailureText(const std::string& why);

}  // namespace kelmar
