// Arbitrary bytes on the line, from both ends: the simulated device cuts and
// answers whatever frames it finds, and the client-side reply tests and
// decoders of Orvex, "2.0" and Iskra read the same bytes as a reply. Nothing
// may crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocols/proto_20.h"
#include "protocols/proto_iskra.h"
#include "protocols/proto_orvex.h"
#include "sim/line_framer.h"
#include "sim/orvex_device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelmar;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  static sim::TOrvexDevice* device = [] {
    auto* d = new sim::TOrvexDevice();
    d->AddStandardRegisters();
    return d;
  }();
  sim::TLineFramer framer;
  framer.Feed(bytes);
  while (auto frame = framer.Next()) {
    switch (frame->protocol) {
      case sim::TLineProtocol::Orvex: device->HandleOrvex(frame->bytes); break;
      case sim::TLineProtocol::P20: device->Handle20(frame->bytes); break;
      case sim::TLineProtocol::Iskra: device->HandleIskra(frame->bytes); break;
    }
  }

  static TCommonLogger log("", "", false);
  const TorxReplyExpectation expect{true, {1, 2, 98}};
  for (const TorxReplyExpectation* e : {static_cast<const TorxReplyExpectation*>(nullptr), &expect}) {
    std::string rx = bytes;
    TProtoOrvex::CheckReply(rx, log, e);
  }
  static TProto20 p20(nullptr);
  std::string rx20 = bytes;
  p20.CheckAnswer(rx20, log);

  std::string text;
  for (bool longReply : {false, true}) static_cast<void>(TProto20::DecodeReply(bytes, longReply, text));
  TProto20::DecodeLongItems(bytes, text);
  TProto20::EncodeLongValue(bytes, text);
  TProtoIskra::Split(bytes);
  return 0;
}
