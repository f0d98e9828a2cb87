// TProtoOrvex: the controller's own request-reply protocol. Commands are
// batched into packets that fit the size the device accepts, framed with an
// alternating sync letter, signed with the device's passwords when they change
// the device, and the replies are mapped back to their requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codec/orx_codes.h"
#include "codec/orx_reader.h"
#include "codec/orx_signature.h"
#include "codec/orx_writer.h"
#include "protocols/proto.h"

namespace kelmar {

struct TSyncSalt {
  std::uint32_t master = 0;  // ours: the tick count when a signed request is built
  std::uint32_t slave = 0;   // the device's, from its last reply to command 98
};

// What the reply to one request packet must be: with the request's sync
// letter, and with the request's commands in order (a prefix of them; the
// device's command 98 may stand anywhere).
struct TorxReplyExpectation {
  bool sync = false;
  std::vector<std::int32_t> codes;

  static TorxReplyExpectation Of(const std::string& request);  // its line bytes
  bool AnsweredBy(const std::string& packet) const;
};

class TProtoOrvex : public TProto {
 public:
  static constexpr const char* kComParams = "19200-8-N-1";

  explicit TProtoOrvex(TCanal* canal);

  int fMaxTxSize = 100;  // largest request packet; the device's answer to command 29
  int fMaxRxSize = 200;  // largest reply we accept, told to the device in command 29
  bool fSync = false;    // sync bit of the last packet sent
  TSyncSalt fSalt;
  TMasterKey fMasterKey = TMasterKey::Default();

  bool CheckAnswer(std::string& rxBuf, TCommonLogger& log) override;
  // The reply test of one request: a packet that checks and, with expect,
  // answers that request; bytes before it are logged as noise and dropped.
  static bool CheckReply(std::string& rxBuf, TCommonLogger& log,
                         const TorxReplyExpectation* expect);
  void SetComParams() override;

  TErrCode ReadID(std::int64_t& id, const TProgressEvent& onProgress) override;
  using TProto::ReadParam;
  using TProto::WriteParam;
  TErrCode ReadParam(const TorxAddress& addr, const TorxValue& reg, TValueEx& value,
                     const TProgressEvent& onProgress) override;
  TErrCode WriteParam(const TorxAddress& addr, const TorxValue& reg, const TValueEx& value,
                      const TProgressEvent& onProgress) override;
  TErrCode EnterSoprMode() override;
  TErrCode EnterSoprModeForUpdate() override;

  std::string ErrToStr(const TErrCode& err, int cmdCode) const override;
  std::string ErrToStr(const TErrCode& err) const override;
  static std::string ErrText(const TErrCode& err, int cmdCode);

  // The initialisation exchange: tells the device our reply size, learns its
  // request size and its salt. Throws EMyAbort when the user aborts.
  TErrCode Init(const TorxAddress& addr, const TProgressEvent& onProgress);
  TErrCode ReadParams(const TorxAddress& addr, TParArray& pars, const TProgressEvent& onProgress,
                      const std::string& desc = {});
  TErrCode WriteParams(const TorxAddress& addr, TParArray& pars, const TProgressEvent& onProgress,
                       const std::string& desc = {});
  TErrCode SendCmd(const TorxAddress& addr, TCmdRec& cmd, const TProgressEvent& onProgress,
                   const std::string& desc = {});
  // The general operation. Requests are signed only when pass holds a password.
  // Throws EUserError for a command too large for any packet and for a reply
  // with a wrong signature.
  TErrCode SendCmds(const TorxAddress& addr, TCmdArray& cmds, int& doneCount,
                    const TProgressEvent& onProgress, const std::string& desc,
                    const TPassRec* pass);
  TErrCode SetDose(const TorxAddress& addr, const TFuelDoseInfo& dose,
                   const TProgressEvent& onProgress, const std::string& desc = {});
  // The index of the first write record that no request packet of this
  // device can carry (signed with the protocol's passwords); -1 when every
  // one fits. Lets a caller refuse a list before its first write goes out.
  int FirstUnsendableWrite(const TorxAddress& addr, const TParArray& pars) const;
  // The bytes of a packet (line form, request or reply) that carry the value
  // of the administrator password's register (101) in a write or a read
  // reply, and its check value: hidden in the exchange log. None when the
  // packet holds no such value.
  static TByteRanges PasswordBytes(std::string_view packet);
  static constexpr std::int32_t kAdminPasswordRegister = 101;
  // The plain register of the administrator password.
  static bool IsAdminPasswordReg(const TorxValue& reg);
  // The last signed reply carried the device's signature for the
  // administrator password: the request's password was the device's.
  bool AdminProofTaken() const { return fAdminProofTaken; }

  // A line that loses or damages replies: once the device has answered, a
  // list read or write whose exchange failed goes again, up to this many
  // times for one request (counted anew once a batch gets through).
  static constexpr int kLineRetries = 10;
  static constexpr int kNoCap = std::numeric_limits<int>::max();  // batches as large as fit
  // Rounds without progress before an exchange is given up.
  static constexpr int kMaxIdleRounds = 3;
  static constexpr int kMaxInitsPerPacket = 3;
  // A device that has just been switched into setup mode or restarted does not
  // answer the initialisation at once: it is asked this many times, this far
  // apart, before the exchange counts as unanswered.
  static constexpr int kInitTries = 11;
  static constexpr int kInitBadAnswers = 3;  // of those tries, damaged replies
  static constexpr std::chrono::milliseconds kInitRetryPause{100};
  // Reply growth over its request (characters) guessed for a command never
  // answered before: room for a value of a few elements. A guess too small
  // costs a resend of the commands the reply could not hold; too large, a
  // round trip more.
  static constexpr int kUnknownReplyGrowth = 28;
  // Added to a learned growth: the same register on another side or nozzle
  // may hold a longer number.
  static constexpr int kLearnedReplyMargin = 8;
  // Room the device's command 98 takes in a signed reply: salt and two
  // signatures, in characters.
  static constexpr int kReplySignatureRoom = 40;
  // The smallest request size a device may give in command 29: room for the
  // framing, a signature with both passwords and one register write.
  static constexpr int kMinTxSize = 64;

 private:
  struct Outgoing;
  struct TListProgress;
  // Some exchange of this protocol object got its reply: the device is
  // there, and a failed exchange is the line's doing.
  bool fDeviceAnswered = false;
  bool fAdminProofTaken = false;
  // Batches from command j on until every command is answered or an exchange
  // fails; failed: the number of commands of the batch that failed. cap
  // bounds the commands of a batch; it doubles after each batch that gets
  // through.
  TErrCode SendBatches(const TorxAddress& addr, TCmdArray& cmds, int& j, int& failed, int& cap,
                       TListProgress& progress, const std::string& desc, const TPassRec* pass);
  // Reads go again after a line failure, from the first unanswered command,
  // in smaller batches.
  TErrCode SendReadsRetrying(const TorxAddress& addr, TCmdArray& cmds, int& j,
                             TListProgress& progress, const std::string& desc);
  bool LineRetryAllowed(const TErrCode& r) const;
  // Tells the log and the progress that request goes again; false on an abort.
  bool AnnounceRetry(TListProgress& progress, int retry);
  // After a write whose reply was lost: reads the registers of the records
  // `which` and marks those the device holds as written (Err 0). With
  // signing, also learns the device's salt, which a lost reply has renewed.
  TErrCode ConfirmWrites(const TorxAddress& addr, TParArray& pars,
                         const std::vector<std::size_t>& which, bool signing);
  // How much longer than its request a command's reply was, in characters,
  // by command and register code: the largest seen, so the guess stays on
  // the safe side.
  std::map<std::pair<std::int32_t, std::int32_t>, int> fReplyGrowth;
  int BatchLimit(const TorxAddress& addr, const TPassRec* pass) const;
  // The commands from `from` on whose request fits into limit bytes and whose
  // replies are expected to fit into the reply size we announced.
  std::unique_ptr<TorxWriter> FillBatch(const TCmdArray& cmds, int from, int limit,
                                        int replyRoom, int cap) const;
  int ReplyRoom(const TorxAddress& addr, bool signing) const;
  int EstimateReply(const TCmdRec& cmd, int requestChars) const;
  void LearnReply(const TCmdRec& request, const TorxCommand& reply);
  TErrCode ExchangeBatch(const TorxWriter& batch, const TorxAddress& addr, const TPassRec* pass,
                         const std::string& desc, std::unique_ptr<TorxReader>& reply);
  std::unique_ptr<TorxWriter> BuildPacket(const Outgoing& out, const TorxAddress& addr);
  void Sign(TorxWriter& w, const TPassRec& pass);
  void TakeSlaveSalt(const TorxCommand& cmd);
  // fMaxTxSize from the device's command 29, at most what a header can hold;
  // a missing or unusably small size is refused with a text.
  TErrCode TakeMaxTxSize(const TorxCommand& setup);
  void CheckReplySignature(const TorxReader& reply, const TorxCommand& cmd,
                           const TPassRec& pass) const;
};

}  // namespace kelmar
