// Feeds arbitrary packets to the Orvex reader under every option set, in text
// and in line-byte form, and touches every accessor. Codec errors are the
// expected answer to garbage; anything else (a crash, a hang, a sanitizer
// report, another exception) is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codec/orx_reader.h"

namespace {

void Touch(const kelmar::TorxReader& r) {
  auto guarded = [](auto fn) {
    try {
      fn();
    } catch (const kelmar::EorxError&) {
    }
  };
  guarded([&] { (void)r.Address(); });
  guarded([&] { (void)r.Sync(); });
  const int count = r.Count();
  for (int c = -1; c <= count; ++c) {
    guarded([&] { (void)r.GetCommandCode(c); });
    int args = 0;
    guarded([&] { args = r.GetArgsCount(c); });
    for (int a = -1; a <= args; ++a) {
      guarded([&] {
        const kelmar::TorxValue v = r.GetArg(c, a);
        (void)kelmar::orxValueToStr(v);
      });
    }
    guarded([&] {
      const kelmar::TorxCommand cmd = r.GetCommand(c);
      kelmar::TorxValue err;
      (void)cmd.HasProtoErrors(err);
      (void)cmd.DateTime(0, c % 2 == 0);
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // First byte: the option set (three bits) and the form (text or line bytes).
  const unsigned opt = data[0] & 0x07;
  const bool binary = (data[0] & 0x08) != 0;
  const std::string_view buf(reinterpret_cast<const char*>(data + 1), size - 1);
  kelmar::TorxReader r;
  try {
    if (binary)
      r.InitBin(buf, opt);
    else
      r.InitChar(buf, opt);
  } catch (const kelmar::EorxError&) {
    // Incompatible options, an unclosed list, or an error raised at once.
  }
  Touch(r);
  return 0;
}
