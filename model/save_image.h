// Saving a device image: whatever is not known yet is read first (the
// configuration, then all parameters), then the document is written to the
// file. Each read re-enters the chain from its completion, so the same chain
// runs on the action queue for the window and in-line for the command line.
#pragma once

#include <functional>
#include <string>

#include "common/err_code.h"
#include "device/action.h"

namespace kelmar {

class TDev740;
class TParamList;
class TXmlTree;

class TSaveImageChain {
 public:
  // done(result, text): result 0 with "Образ устройства сохранен в файл" or
  // "Образ устройства считан"; otherwise the failed step's result and text.
  using TDone = std::function<void(const TErrCode& err, const std::string& text)>;
  // Called after each successful read, for the views that show its data.
  std::function<void()> AfterConfigRead;
  std::function<void()> AfterParamsRead;

  TSaveImageChain(TDev740& dev, TXmlTree& doc, TParamList& list) : fDev(dev), fDoc(doc), fList(list) {}

  // An empty file name only reads.
  void Start(std::string fileName, TDone done);

 private:
  void Step();
  void Fail(TAction& sender, const TErrCode& err, int cmdCode);
  void ConfigComplete(TAction& sender, const TErrCode& err);
  void ParamsComplete(TAction& sender, const TErrCode& err);

  TDev740& fDev;
  TXmlTree& fDoc;
  TParamList& fList;
  bool fConfigRead = false;
  std::string fFileName;
  TDone fDone;
};

}  // namespace kelmar
