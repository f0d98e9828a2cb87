// TProto20: the character-oriented dispenser protocol "2.0", with which a
// device in working mode is reached: its ID is read, its setup mode switched
// on (parameter 614) and interface conversion entered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocols/proto.h"

namespace kelmar {

class TProto20 : public TProto {
 public:
  static constexpr const char* kComParams = "4800-7-E-2";
  static constexpr std::uint8_t kAck = 0x06, kNak = 0x15, kCan = 0x18;
  static constexpr std::int32_t kNakValue = 21, kCanValue = 24;
  static constexpr std::int32_t kNeedsPassword = -107;
  // Rounds of "password, then the write again" before giving up.
  static constexpr int kMaxPasswordRounds = 3;

  explicit TProto20(TCanal* canal);

  std::uint32_t fPassTick = 0;  // when the main password was last accepted; 0: never

  bool CheckAnswer(std::string& rxBuf, TCommonLogger& log) override;
  void SetComParams() override;
  // No reply of this protocol repeats its request: a lone copy is the line's
  // echo, so the echo is learned here as well as in any other protocol.
  TErrCode WriteRead(const std::string& txBuf, std::string& rxBuf, const std::string& desc) override;

  TErrCode ReadID(std::int64_t& id, const TProgressEvent& onProgress) override;
  TErrCode ReadParam(const TorxAddress& addr, const TorxValue& reg, TValueEx& value,
                     const TProgressEvent& onProgress) override;
  TErrCode ReadParam(std::int64_t id, const TorxValue& code, TorxValue& value,
                     const TProgressEvent& onProgress) override;
  TErrCode ReadParam(int addr, const TorxValue& code, TorxValue& value,
                     const TProgressEvent& onProgress) override;
  TErrCode WriteParam(const TorxAddress& addr, const TorxValue& reg, const TValueEx& value,
                      const TProgressEvent& onProgress) override;
  TErrCode WriteParam(std::int64_t id, const TorxValue& code, const TorxValue& value,
                      const TProgressEvent& onProgress) override;
  TErrCode WriteParam(int addr, const TorxValue& code, const TorxValue& value,
                      const TProgressEvent& onProgress) override;
  TErrCode EnterSoprMode() override;
  TErrCode EnterSoprModeForUpdate() override;

  std::string Name() const override { return "Протокол \"2.0\""; }
  std::string ErrToStr(const TErrCode& err) const override;
  static std::string ErrText(std::int64_t value);

  // ---- the packet, exposed for tests and the simulator's checks ----
  // Address block: ID when not 0, else a plain address 1..225, else none.
  static std::string AddressBlock(std::int64_t id, int addr);
  static std::string BuildPacket(std::int64_t id, int addr, std::string_view data);
  // Check byte over a packet that starts with 0x7F and ends with 0x03 0x03 (+ check).
  static std::uint8_t CheckByte(std::string_view packet);
  // The decoded reply: result code and the data characters.
  static TErrCode DecodeReply(const std::string& rx, bool longReply, std::string& data);
  static std::string ShortCode(int code);
  static bool HasShortForm(int code) { return code >= 48 && code <= 139; }
  // Numbers separated by "|" as long value items; false for an element that
  // is not a decimal number (or has an exponent beyond ±300).
  static bool EncodeLongValue(std::string_view text, std::string& items);
  // Items of a long reply as decimal texts joined with "|"; false when the
  // text is not a sequence of items.
  static bool DecodeLongItems(std::string_view data, std::string& text);
  static std::string DescSuffix(std::int64_t id, int addr);
  static bool IsAdjustmentParam(int code);
  // The main password (501) and the adjustment password (74) are written as
  // parameters: the value of such a write never reaches the exchange log.
  static bool IsPasswordParam(int code) { return code == 501 || code == 74; }
  // The bytes of a packet built by BuildPacket(id, addr, data) that carry
  // data from secretFrom on, with the check byte computed from them.
  static TByteRanges SecretBytes(std::int64_t id, int addr, std::size_t dataSize,
                                 std::size_t secretFrom);

 private:
  struct Target {
    std::int64_t id = 0;
    int addr = 0;
    bool noWait = false;
  };
  static Target TargetOf(const TorxAddress& a);

  // Data from secretFrom on (a password) is hidden in the exchange log.
  TErrCode Exchange(const Target& t, const std::string& data, const std::string& desc, bool longReply,
                    std::string& replyData, std::size_t secretFrom = std::string::npos);
  TErrCode ReadParamShort(const Target& t, int code, std::string& value);
  TErrCode ReadParamLong(const Target& t, int code, std::string& value);
  TErrCode WriteParamShort(const Target& t, int code, const std::string& value);
  TErrCode WriteParamLong(const Target& t, int code, const std::string& value);
  TErrCode Read(const Target& t, int code, std::string& value);
  TErrCode Write(const Target& t, int code, const std::string& value);
  TErrCode WriteMain(const Target& t, int code, const std::string& value);
  TErrCode SendPassword(const Target& t, std::uint32_t window);
  TErrCode SendPasswordNow(const Target& t);
  static std::uint32_t Now();
};

}  // namespace kelmar
