// Text a user types or an image file carries: terminal lines (then encoded as
// a packet would be), parameter values written back from an image, the blink
// field and the dose fields. Every input ends in a value or in the system's
// own message; nothing else may escape, crash or hang.
#include <cstddef>
#include <cstdint>
#include <locale>
#include <string>

#include "common/exceptions.h"
#include "device/param_actions.h"
#include "device/terminal_line.h"
#include "model/blink_field.h"
#include "model/dose_rules.h"
#include "codec/orx_writer.h"

namespace {

struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelmar;
  if (size < 1) return 0;
  const std::uint8_t selector = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  switch (selector % 4) {
    case 0:
      try {
        const TTerminalLine line = ParseTerminalLine(text);
        TorxWriter w(0, TorxWriter::kMaxPacketLength);
        for (const TCmdRec& c : line.cmds) {
          try {
            w.WriteCommand(static_cast<std::uint32_t>(c.Code), c.Values.data);
          } catch (const EorxError&) {
            // values a packet cannot carry are the codec's to refuse
          }
        }
      } catch (const EUserError&) {
      }
      break;
    case 1: {
      static const std::locale comma(std::locale::classic(), new CommaPunct);
      const int type = selector >> 2;
      for (const std::locale* loc : {&std::locale::classic(), &comma}) {
        try {
          WrittenValue(text, type, *loc);
        } catch (const EUserError&) {
        }
      }
      break;
    }
    case 2: {
      const std::size_t cut = text.find('\n');
      ParseBlink(text.substr(0, cut), cut == std::string::npos ? std::string() : text.substr(cut + 1));
      break;
    }
    case 3: {
      TDoseInput in;
      in.nozzle = selector >> 4;
      in.unit = static_cast<TDoseUnit>(static_cast<int>((selector >> 2) & 3) - 1);
      in.fullTank = selector & 0x40;
      const std::size_t a = text.find('\n'), b = a == std::string::npos ? a : text.find('\n', a + 1);
      in.dose = text.substr(0, a);
      if (a != std::string::npos) in.price = text.substr(a + 1, b == std::string::npos ? b : b - a - 1);
      if (b != std::string::npos) in.density = text.substr(b + 1);
      CheckDose(in);
      break;
    }
  }
  return 0;
}
