/*
 * Reads whatever the document still lacks and then saves it, as a small state machine: Step picks
 * the next missing piece (configuration, then parameters, then the file), and each read's
 * completion records success and calls Step again. fDone doubles as the running flag. It is taken
 * with std::exchange wherever the chain ends, so the caller hears exactly once.
 */
#include "session/save_image_chain.h"

#include <utility>

#include "common/exceptions.h"
#include "common/path_text.h"
#include "device/device.h"
#include "image/xml_tree.h"
#include "model/param_instances.h"
#include "parsinfo/param_list.h"

namespace kelmar {

void TSaveImageChain::Start(std::string fileName, TDone done) {
  fFileName = std::move(fileName);
  fDone = std::move(done);
  Step();
}

void TSaveImageChain::Reset() {
  fConfigRead = false;
  fList.SetIsRead(false);
}

// The weak_ptr does not keep fAlive alive: once the chain is destroyed, lock() yields empty and
// the member is never called on a dangling this.
TCompleteEvent TSaveImageChain::Guarded(void (TSaveImageChain::*step)(TAction&, const TErrCode&)) {
  return [this, step, alive = std::weak_ptr<bool>(fAlive)](TAction& a, const TErrCode& e) {
    if (alive.lock()) (this->*step)(a, e);
  };
}

void TSaveImageChain::Step() {
  if (!fConfigRead) {
    // A configuration read starts a fresh document: the values go with it.
    fList.SetIsRead(false);
    if (BeforeRead) BeforeRead("Чтение конфигурации");
    fDev.ReadConfig(Guarded(&TSaveImageChain::ConfigComplete), &fDoc);
    return;
  }
  if (!fList.IsRead()) {
    try {
      // Covers every entry, 0 to Count()-1; a user error here ends the chain with its text before
      // anything is sent.
      BuildParamSection(fDoc, fList, 0, fList.Count() - 1);
    } catch (const EUserError& e) {
      if (TDone done = std::exchange(fDone, nullptr)) done(TErrCode::Text(e.what()), e.what());
      return;
    }
    if (BeforeRead) BeforeRead("Чтение параметров");
    fDev.ReadParams(Guarded(&TSaveImageChain::ParamsComplete), &fDoc);
    return;
  }
  // Both reads are done here; a chain whose fDone was already taken does nothing more.
  TDone done = std::exchange(fDone, nullptr);
  if (!done) return;
  if (fFileName.empty()) {
    done(errOk, "Образ устройства считан");
    return;
  }
  std::string err;
  if (fDoc.SaveToFile(PathFromText(fFileName), err)) done(errOk, "Образ устройства сохранен в файл");
  else done(TErrCode::Text(err), err);
}

void TSaveImageChain::Fail(TAction& sender, const TErrCode& err, int cmdCode) {
  if (TDone done = std::exchange(fDone, nullptr)) done(err, sender.ErrToStr(err, cmdCode));
}

void TSaveImageChain::ConfigComplete(TAction& sender, const TErrCode& err) {
  // A failed read leaves fConfigRead false, so the next Start reads the configuration again.
  fConfigRead = err == errOk;
  if (!fConfigRead) return Fail(sender, err, 1);
  ApplyConfigToParamList(fDoc, fList);
  if (AfterConfigRead) AfterConfigRead();
  Step();
}

void TSaveImageChain::ParamsComplete(TAction& sender, const TErrCode& err) {
  if (err != errOk) return Fail(sender, err, 1);
  // Marked read before Step, so Step goes on to saving instead of reading again.
  fList.SetIsRead(true);
  fList.LoadFromXml(fDoc, -1);
  if (AfterParamsRead) AfterParamsRead();
  Step();
}

}  // namespace kelmar
