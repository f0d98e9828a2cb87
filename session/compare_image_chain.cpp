/*
 * Reads the device's configuration, then its parameters, into a document and list of its own,
 * through two completions chained from Start. It hands done the differences between that document
 * and the image. Guarded wraps each step, so a completion arriving after destruction does nothing.
 * fAlive dies with the object, and the weak pointer then no longer locks.
 */
#include "session/compare_image_chain.h"

#include <utility>

#include "device/device.h"
#include "image/xml_tree.h"
#include "model/param_instances.h"
#include "parsinfo/param_list.h"

namespace kelmar {

TCompareImageChain::TCompareImageChain(TDev740& dev)
    : fDev(dev), fDeviceDoc(std::make_unique<TXmlTree>()), fDeviceList(std::make_unique<TParamList>()) {}

TCompareImageChain::~TCompareImageChain() = default;

TCompleteEvent TCompareImageChain::Guarded(void (TCompareImageChain::*step)(TAction&, const TErrCode&)) {
  return [this, step, alive = std::weak_ptr<bool>(fAlive)](TAction& a, const TErrCode& e) {
    if (alive.lock()) (this->*step)(a, e);
  };
}

void TCompareImageChain::Start(TXmlTree& image, TDone done) {
  fImage = &image;
  fDone = std::move(done);
  fDev.ReadConfig(Guarded(&TCompareImageChain::ConfigComplete), fDeviceDoc.get());
}

void TCompareImageChain::ConfigComplete(TAction& sender, const TErrCode& err) {
  if (err != errOk) {
    // A failed configuration read ends the chain; parameters are never read. std::exchange makes
    // sure done is called at most once.
    if (TDone done = std::exchange(fDone, nullptr)) done(err, sender.ErrToStr(err, 1), {});
    return;
  }
  ApplyConfigToParamList(*fDeviceDoc, *fDeviceList);
  BuildCompareSection(*fImage, *fDeviceDoc);
  fDev.ReadParams(Guarded(&TCompareImageChain::ParamsComplete), fDeviceDoc.get());
}

void TCompareImageChain::ParamsComplete(TAction& sender, const TErrCode& err) {
  TDone done = std::exchange(fDone, nullptr);
  // No done means it was already called or taken, so the result goes nowhere.
  if (!done) return;
  if (err != errOk) return done(err, sender.ErrToStr(err, 1), {});
  fDeviceList->SetIsRead(true);
  fDeviceList->LoadFromXml(*fDeviceDoc, -1);
  const std::vector<TImageDifference> diffs = CompareImages(*fImage, *fDeviceDoc, fDeviceList.get());
  done(errOk, diffs.empty() ? "Образ совпадает с устройством" : "Найдены отличия образа от устройства", diffs);
}

}  // namespace kelmar
