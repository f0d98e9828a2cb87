// The snapshot taken before a write that overwrites the device: what the
// device holds, read into a document of its own and saved as a signed image.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/err_code.h"
#include "model/snapshot.h"

namespace kelmar {

class TDev740;
class TParamList;
class TSaveImageChain;
class TXmlTree;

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
  // A snapshot the rotation must keep (the company's server lacks it).
  void SetHeld(std::function<bool(const std::filesystem::path&)> held) { held_ = std::move(held); }
  // The device is the built-in demo device: its snapshots live apart.
  void SetDemo(bool demo) { demo_ = demo; }
  // What the last snapshot read; valid until the next start.
  TXmlTree& Document() { return *doc_; }
  // The last start or read read the whole device (its file may still have failed).
  bool DeviceRead() const { return read_; }

 private:
  TDev740& dev_;
  int keep_;
  bool read_ = false;
  bool demo_ = false;
  std::unique_ptr<TXmlTree> doc_;
  std::unique_ptr<TParamList> list_;
  std::unique_ptr<TSaveImageChain> chain_;
  std::function<bool(const std::filesystem::path&)> held_;

  void NewChain();
};

}  // namespace kelmar
