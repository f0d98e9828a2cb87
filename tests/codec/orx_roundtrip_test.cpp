// Whatever the writer builds, the reader reads back: address, sync, codes and
// values, over packets generated from a fixed seed.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/cp1251.h"
#include "codec/crc16.h"
#include "codec/orx_reader.h"
#include "codec/orx_writer.h"

namespace kelmar {
namespace {

// Draws every random choice from one std::mt19937 seeded in the constructor, so a given seed
// always yields the same packets and a failing packet number can be reproduced.
class PacketGenerator {
 public:
  explicit PacketGenerator(unsigned seed) : rng_(seed) {}

  // Both bounds are inclusive; a fresh distribution is built for each call, so rng_ is the
  // generator's only state.
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::int64_t Int64(std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_);
  }

  // Picks one of five address forms with equal chance; case 1 relies on Create turning -1 with
  // _addrAuto into a broadcast that expects an answer, and cases 2 and 3 cover device addresses
  // from 1 to 2^32-1.
  TorxAddress Address() {
    switch (Int(0, 4)) {
      case 0: return TorxAddress::Create(0, Int(1, 3), addrBroadcastNoAnswer);
      case 1: return TorxAddress::Create(-1, Int(1, 3), _addrAuto);
      case 2: return TorxAddress::Create(Int64(1, 4294967295LL), 0, addrSimple);
      case 3: return TorxAddress::Create(Int64(1, 4294967295LL), Int(1, 20), addrID);
      default: return TorxAddress::Create(0, 0, addrMissed);
    }
  }

  // A canonical register: runs and field values above 1 alternate, no run at the end.
  TorxValue Register() {
    // Element 0 is the register code in 0..5000; each later field adds an optional negative run of
    // 1..15 and then a value of 2..100000.
    std::vector<std::int32_t> el{Int(0, 5000)};
    const int fields = Int(0, 4);
    for (int i = 0; i < fields; ++i) {
      // The size check lets a run follow the code even when the code is 0, where el.back() > 0
      // alone would refuse it; after any value back() is positive, so two runs never stand
      // together.
      if (Int(0, 1) && (el.size() == 1 || el.back() > 0)) el.push_back(-Int(1, 15));
      el.push_back(Int(2, 100000));
    }
    return TorxValue::Register(std::move(el));
  }

  TorxValue Value() {
    switch (Int(0, 9)) {
      case 0: return TorxValue::Int(Int(-2000000000, 2000000000));
      case 1: return TorxValue::Int64(Int64(INT64_MIN + 1, INT64_MAX - 1));
      case 2: return TorxValue::Currency(TCurrency{Int64(-922337203685477LL, 922337203685477LL)});
      // A multiple of 1/1024 is exact in a double and has a short decimal form, so the value
      // survives the text encoding.
      case 3: return TorxValue::Double(static_cast<double>(Int64(-999999, 999999)) / 1024.0);
      case 4: return TorxValue::Bool(Int(0, 1));
      case 5: return Register();
      case 6: {
        std::vector<std::uint16_t> f(Int(1, 3));
        for (auto& x : f) x = static_cast<std::uint16_t>(Int(0, 65535));
        return TorxValue::DevError(std::move(f));
      }
      case 7: {
        // Random bytes 0..255, the empty string included, are converted from code page 1251 so the
        // string value holds UTF-8.
        std::string bytes(Int(0, 12), '\0');
        for (auto& b : bytes) b = static_cast<char>(Int(0, 255));
        return TorxValue::Str(Cp1251ToUtf8(bytes));
      }
      // At most six arguments a command: the sum stays within the reader's 100.
      case 8: return orxSkip(Int(1, 16));
      default: return TorxValue::Int(Int(0, 9), varByte);
    }
  }

 private:
  std::mt19937 rng_;
};

// The values as the reader gives them: skips expanded to nulls, trailing skips dropped.
std::vector<TorxValue> Expected(const std::vector<TorxValue>& written) {
  // For example {skip 2, Int(7), skip 1} becomes {null, null, 7, null} and then {null, null, 7}; a
  // Null written as the last value is dropped the same way.
  std::vector<TorxValue> out;
  for (const auto& v : written) {
    if (orxValueKind(v) == TorxValueKind::Skip)
      out.insert(out.end(), orxSkipCount(v), TorxValue::Null());
    else
      out.push_back(v);
  }
  while (!out.empty() && out.back().IsNull()) out.pop_back();
  return out;
}

// Numbers come back in the width their magnitude needs; compare exact values.
void ExpectSameValue(const TorxValue& got, const TorxValue& want, const std::string& where) {
  const auto kind = orxValueKind(want);
  // ASSERT ends the comparison on a kind mismatch, since the checks below depend on the kind.
  ASSERT_EQ(orxValueKind(got), kind) << where;
  if (kind != TorxValueKind::Number) {
    EXPECT_EQ(got, want) << where;
    return;
  }
  // The tolerance is relative to the expected value, so an expected 0.0 must come back exactly.
  if (want.IsFloat() || got.IsFloat()) {
    EXPECT_NEAR(got.AsDouble(), want.AsDouble(), std::fabs(want.AsDouble()) * 1e-14) << where;
    return;
  }
  // Plain integers are raised to currency units by TCurrency::kScale, so an integer and a currency
  // of the same amount compare equal; __int128 holds an int64 times the scale without overflow.
  auto scaled = [](const TorxValue& v) {
    return v.IsCurrency() ? static_cast<__int128>(v.AsInt())
                          : static_cast<__int128>(v.AsInt()) * TCurrency::kScale;
  };
  EXPECT_TRUE(scaled(got) == scaled(want)) << where << ": " << orxValueToStr(got) << " vs "
                                           << orxValueToStr(want);
}

TEST(RoundTrip, GeneratedPacketsReadBack) {
  PacketGenerator gen(740);
  for (int n = 0; n < 2000; ++n) {
    TorxWriter w(0, TorxWriter::kMaxPacketLength);
    const TorxAddress addr = gen.Address();
    const bool sync = gen.Int(0, 1);
    ASSERT_TRUE(w.SetAddress(addr));
    w.SetSync(sync);
    // One to five commands, with codes starting at 1 because the writer refuses code 0; each gets
    // up to six arguments.
    std::vector<std::pair<std::uint32_t, std::vector<TorxValue>>> cmds(gen.Int(1, 5));
    for (auto& [code, args] : cmds) {
      code = static_cast<std::uint32_t>(gen.Int(1, 100000));
      args.resize(gen.Int(0, 6));
      for (auto& a : args) a = gen.Value();
      ASSERT_TRUE(w.WriteCommand(code, args));
    }
    const std::string line = w.GetBuf(true);
    // The check bytes end the binary packet, so the CRC over the whole line comes to 0.
    ASSERT_EQ(Crc16Modbus(line), 0);
    ASSERT_EQ(static_cast<int>(line.size()), w.BytesLength()) << w.GetBuf(false);

    const auto r = TorxReader::CreateBin(line, 0);
    // The character form of the packet goes into every failure message, so the failing input can
    // be rebuilt.
    const std::string where = "packet " + std::to_string(n) + " " + w.GetBuf(false);
    ASSERT_FALSE(r->HasParsingErrors()) << where;
    EXPECT_EQ(r->Address(), addr) << where;
    EXPECT_EQ(r->Sync(), sync) << where;
    ASSERT_EQ(r->Count(), static_cast<int>(cmds.size())) << where;
    for (int c = 0; c < r->Count(); ++c) {
      EXPECT_EQ(r->GetCommandCode(c), static_cast<std::int32_t>(cmds[c].first)) << where;
      const auto want = Expected(cmds[c].second);
      ASSERT_EQ(r->GetArgsCount(c), static_cast<int>(want.size())) << where;
      for (int a = 0; a < r->GetArgsCount(c); ++a)
        ExpectSameValue(r->GetArg(c, a), want[a], where + " arg " + std::to_string(a));
    }
  }
}

}  // namespace
}  // namespace kelmar
