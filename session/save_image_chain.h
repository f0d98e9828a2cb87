// Saving a device image: whatever is not known yet is read first (the
// configuration, then all parameters), then the document is written to the
// file. Each read re-enters the chain from its completion, so the same chain
// runs on the action queue for the window and in-line for the command line.
// The chain remembers what it has read: saving again right afterwards writes
// the file at once. Its owner resets it when that no longer holds (another
// device, an image written into the device, the document cleared).
#pragma once

#include <functional>
#include <memory>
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
  // Called before each read with what it does ("Чтение конфигурации",
  // "Чтение параметров"), for a progress display.
  std::function<void(const std::string& what)> BeforeRead;
  // Called after each successful read, for the views that show its data.
  std::function<void()> AfterConfigRead;
  std::function<void()> AfterParamsRead;

  // The document must stay the same object for the chain's life.
  TSaveImageChain(TDev740& dev, TXmlTree& doc, TParamList& list) : fDev(dev), fDoc(doc), fList(list) {}
  TSaveImageChain(const TSaveImageChain&) = delete;
  TSaveImageChain& operator=(const TSaveImageChain&) = delete;

  // An empty file name only reads.
  void Start(std::string fileName, TDone done);
  bool Running() const { return static_cast<bool>(fDone); }

  // Whether the document holds the device's configuration; the owner sets it
  // after reading the configuration by other means.
  bool ConfigRead() const { return fConfigRead; }
  void SetConfigRead(bool value) { fConfigRead = value; }
  // Nothing is known any more: the next start reads everything again.
  void Reset();

 private:
  void Step();
  void Fail(TAction& sender, const TErrCode& err, int cmdCode);
  void ConfigComplete(TAction& sender, const TErrCode& err);
  void ParamsComplete(TAction& sender, const TErrCode& err);
  // A completion that arrives after the chain is gone does nothing.
  TCompleteEvent Guarded(void (TSaveImageChain::*step)(TAction&, const TErrCode&));

  TDev740& fDev;
  TXmlTree& fDoc;
  TParamList& fList;
  bool fConfigRead = false;
  std::string fFileName;
  TDone fDone;
  std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
};

}  // namespace kelmar
