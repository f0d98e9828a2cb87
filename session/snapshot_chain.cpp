/*
 * Reads a device into a document and parameter list of its own through a save-image chain, either
 * only reading (Read) or also writing a snapshot file (Start). Each run rebuilds the document,
 * list and chain in NewChain, so Document() shows the last run only. A successful Start marks the
 * file private and prunes the folder to keep_ snapshots, sparing those held_ accepts.
 */
#include "session/snapshot_chain.h"

#include "common/path_text.h"
#include "common/user_folders.h"
#include "device/device.h"
#include "image/xml_tree.h"
#include "parsinfo/param_list.h"
#include "session/save_image_chain.h"

namespace kelmar {

namespace fs = std::filesystem;

void TSnapshotChain::NewChain() {
  // A fresh document and catalogue each time: nothing of an earlier device or
  // snapshot carries over.
  read_ = false;
  doc_ = std::make_unique<TXmlTree>();
  list_ = std::make_unique<TParamList>();
  list_->Refill(dev_.DevType());
  chain_ = std::make_unique<TSaveImageChain>(dev_, *doc_, *list_);
  // BeforeRead is copied into the chain here, so a handler set later reaches only the next run.
  chain_->BeforeRead = BeforeRead;
  // read_ turns true only when the chain reports its parameters read, even if saving the file then
  // fails.
  chain_->AfterParamsRead = [this] { read_ = true; };
}

void TSnapshotChain::Read(TDone done) {
  NewChain();
  chain_->Start({}, [done = std::move(done)](const TErrCode& e, const std::string& t) { done(e, t, fs::path()); });
}

TSnapshotChain::TSnapshotChain(TDev740& dev, int keep)
    : dev_(dev), keep_(keep), doc_(std::make_unique<TXmlTree>()), list_(std::make_unique<TParamList>()) {}

TSnapshotChain::~TSnapshotChain() = default;

void TSnapshotChain::Start(TDone done) {
  const fs::path folder = SnapshotFolder(dev_.KindName(), dev_.ID(), demo_);
  MakePrivateFolder(UserDataFolder());
  MakePrivateFolder(folder);
  const fs::path file = NewSnapshotFile(folder, std::chrono::system_clock::now());
  NewChain();
  chain_->Start(PathText(file), [this, folder, file, done = std::move(done)](const TErrCode& e, const std::string& t) {
    if (e == errOk) {
      MakePrivateFile(file);
      PruneSnapshots(folder, keep_, held_);
    }
    // A failure's text goes through SnapshotFailureText and comes with an empty path.
    done(e, e == errOk ? t : SnapshotFailureText(t), e == errOk ? file : fs::path());
  });
}

}  // namespace kelmar
