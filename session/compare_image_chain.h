// Comparing an image with the device before it is written: the device is
// read into a second document and parameter list, so the image stays as it
// is shown, and the two are compared. The window's "Сравнить с устройством"
// and the command line's "diff" use it alike.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/err_code.h"
#include "device/action.h"
#include "model/image_compare.h"

namespace kelmar {

class TDev740;
class TParamList;
class TXmlTree;

class TCompareImageChain {
 public:
  // done(result, text, differences): result 0 with the list (empty: equal),
  // otherwise the failed read's result and text.
  using TDone =
      std::function<void(const TErrCode& err, const std::string& text, const std::vector<TImageDifference>& diffs)>;

  explicit TCompareImageChain(TDev740& dev);
  ~TCompareImageChain();
  TCompareImageChain(const TCompareImageChain&) = delete;
  TCompareImageChain& operator=(const TCompareImageChain&) = delete;

  // The image must live until done has been called.
  void Start(TXmlTree& image, TDone done);

  TXmlTree& DeviceDocument() { return *fDeviceDoc; }

 private:
  void ConfigComplete(TAction& sender, const TErrCode& err);
  void ParamsComplete(TAction& sender, const TErrCode& err);
  TCompleteEvent Guarded(void (TCompareImageChain::*step)(TAction&, const TErrCode&));

  TDev740& fDev;
  TXmlTree* fImage = nullptr;
  std::unique_ptr<TXmlTree> fDeviceDoc;
  std::unique_ptr<TParamList> fDeviceList;
  TDone fDone;
  std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
};

}  // namespace kelmar
