// Actions: every exchange with the device is one action object that carries
// what it needs and one work method. It runs either in the caller's thread or
// on the action queue (device/action_queue.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/err_code.h"
#include "common/records.h"
#include "protocols/proto.h"

namespace kelmar {

class TXmlTree;
class TProtoOrvex;
class TAction;

// Called with the action and its final result.
using TCompleteEvent = std::function<void(TAction& sender, const TErrCode& err)>;

struct TTotalProgress {
  float prCurIdx = 0;
  float prCurStep = 0;
  std::int32_t prMax = 0;
};

class TAction {
 public:
  explicit TAction(TCompleteEvent onComplete = nullptr);
  virtual ~TAction();
  TAction(const TAction&) = delete;
  TAction& operator=(const TAction&) = delete;

  // Opens the channel when it is closed (and closes it again afterwards),
  // runs DoExecute, turns exceptions into -7 (abort) or -3 (their text), then
  // calls the completion callback.
  virtual TErrCode Execute();

  // The protocol object is shared: whoever replaces it elsewhere, the action
  // keeps the one it was given until it has run.
  const std::shared_ptr<TProto>& Proto() const { return fProto; }
  void SetProto(std::shared_ptr<TProto> proto) { fProto = std::move(proto); }

  std::int64_t ID = 0;          // 0: not known
  TXmlTree* XmlTree = nullptr;  // the device image document; not owned
  const void* Owner = nullptr;  // the device or parent action that dispatched it
  bool SupressErrors = false;   // carried for callers
  TProgressEvent OnProgress;
  TCompleteEvent OnComplete;

  TProgressInfo& pi() { return fpi; }
  TTotalProgress& tp() { return ftp; }

  // A sub-action sharing this one's protocol, ID, document and progress
  // callback, run by calling its Execute from inside DoExecute.
  template <class A, class... Args>
  std::unique_ptr<A> CreateSubAction(TCompleteEvent onComplete, Args&&... args) {
    auto sub = std::make_unique<A>(std::move(onComplete), std::forward<Args>(args)...);
    sub->ID = ID;
    sub->XmlTree = XmlTree;
    sub->SetProto(fProto);
    sub->Owner = this;
    sub->OnProgress = OnProgress;
    return sub;
  }

  // Asks the progress callback whether the user aborted (progress -4).
  bool CheckAborted();
  // Reports fpi; throws EMyAbort when the user aborted.
  bool DoProgress();
  bool DoProgress(std::int32_t progress, const std::string& text, bool incTotal);
  void DoProgressMarquee(const std::string& text);

  // The user text of a result; device errors in the protocol's words.
  std::string ErrToStr(const TErrCode& err, int cmdCode) const;

 protected:
  virtual void DoExecute(TErrCode& err) = 0;

  std::shared_ptr<TProto> fProto;
  TProgressInfo fpi;
  TTotalProgress ftp;
};

// An action in the Orvex protocol, addressed to one logical device.
class TOrxAction : public TAction {
 public:
  explicit TOrxAction(TCompleteEvent onComplete = nullptr, std::int32_t logDev = 1);

  TErrCode Execute() override;
  std::int32_t LogDevice() const { return fLogDev; }
  // Broadcast with answer when the ID is not known, else the ID with the
  // logical device as its index.
  TorxAddress GetAddr() const;

 protected:
  // The protocol as the Orvex protocol; throws when another one is current.
  TProtoOrvex& Orvex() const;

  TProtoOrvex* fPr = nullptr;  // fProto seen as the Orvex protocol
  std::int32_t fLogDev = 1;
};

// The keep-alive: one byte 0x00, no answer expected.
class TActionPing : public TAction {
 public:
  using TAction::TAction;

 protected:
  void DoExecute(TErrCode& err) override;
};

}  // namespace kelmar
