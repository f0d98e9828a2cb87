// TProtoIskra: the fixed-length Iskra dispenser protocol, a second way to
// switch a device's setup mode on and one of the ways to enter interface
// conversion. Every request and reply is one 23-byte packet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocols/proto.h"

namespace kelmar {

struct TPacketInfo {
  std::string Price;   // field 1, six characters
  std::string Volume;  // field 2
  std::string Err;     // field 3, "00" = no error
  std::string Code;    // field 4, a status code
};

class TProtoIskra : public TProto {
 public:
  static constexpr const char* kComParams = "9600-8-N-1";
  static constexpr std::size_t kPacketSize = 23;

  explicit TProtoIskra(TCanal* canal);

  bool CheckAnswer(std::string& rxBuf, TCommonLogger& log) override;
  void SetComParams() override;

  // Reads parameter 52 to see that the device is there; the ID stays 0.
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

  std::string ErrToStr(const TErrCode& err) const override;
  static std::string ErrText(std::int64_t value);

  // ---- the packet, exposed for tests and the simulator's checks ----
  static std::string AddrToStr(std::uint8_t addr);
  // Empty when a field text is longer than six characters.
  static std::string BuildPacket(std::uint8_t addr, char command, std::string_view field1,
                                 std::string_view field2, std::string_view field3 = "00",
                                 std::string_view field4 = "00");
  static std::uint8_t CheckByte(std::string_view packet);  // XOR of positions 1..21
  static TPacketInfo Split(const std::string& packet);
  // The address byte of a request for a register.
  static std::uint8_t GetAddr(const TorxAddress& addr, const TorxValue& reg);
  static std::string Field(std::string_view text);  // padded to six with "0"
  // A packet that carries the main password (command "A" for parameter 500,
  // or the device's echo of it): its field 2 and the check byte computed
  // from it, hidden in the exchange log. None for any other packet.
  static TByteRanges PasswordBytes(std::string_view packet);

 private:
  TErrCode Transact(const std::string& packet, TPacketInfo& info);
  TErrCode ExchangeParam(const TorxAddress& addr, const TorxValue& reg, bool longRead,
                         TValueEx& value);
};

}  // namespace kelmar
