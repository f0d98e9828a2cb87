#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "common/records.h"
#include "parsinfo/param_table.h"
#include "codec/orx_reader.h"
#include "codec/orx_writer.h"
#include "protocols/proto_20.h"
#include "protocols/proto_orvex.h"
#include "sim/orvex_device.h"
#include "sim/param_set.h"
#include "sim/sim_line.h"
#include "support/sim_bench.h"
#include "sim/line_framer.h"
#include "support/timeouts.h"

namespace kelmar::sim {
namespace {

std::string Request(const TorxAddress& addr, std::vector<std::pair<int, std::vector<TorxValue>>> cmds) {
  TorxWriter w(0, 999);
  w.SetAddress(addr);
  for (auto& [code, args] : cmds) w.WriteCommand(static_cast<std::uint32_t>(code), args);
  return w.GetBuf(true, true);
}

TEST(SimFramer, CutsPacketsOutOfTheStream) {
  const std::string a = Request(TorxAddress::Create(-1, 1, _addrAuto), {{1, {orxRegFromCode(52)}}});
  const std::string b = Request(TorxAddress::Create(5, 0, addrSimple), {{29, {TorxValue::Int(200)}}});
  std::string broken = a;
  broken[4] = static_cast<char>(broken[4] ^ 0x10);

  TLineFramer f;
  f.Feed(std::string("\x00\xFF", 2) + broken + a.substr(0, 3));
  EXPECT_FALSE(f.Next());  // noise and a damaged packet are dropped; a is not whole yet
  f.Feed(a.substr(3) + b);
  EXPECT_EQ(f.Next()->bytes, a);
  EXPECT_EQ(f.Next()->bytes, b);
  EXPECT_FALSE(f.Next());
  EXPECT_GT(f.Dropped(), 0);
}

TEST(SimDevice, NeedsInitialisationAfterEveryRestart) {
  TOrvexDevice dev;
  dev.AddStandardRegisters();
  const TorxAddress any = TorxAddress::Create(-1, 1, _addrAuto);
  auto reply = [&](const std::string& req) { return TorxReader::CreateBin(dev.HandleOrvex(req), 0); };

  auto r = reply(Request(any, {{1, {orxRegFromCode(52)}}}));
  ASSERT_EQ(r->Count(), 1);
  EXPECT_EQ(r->GetArg(0, 0), TorxValue::DevError({15}));

  r = reply(Request(any, {{29, {TorxValue::Int(200)}}, {1, {orxRegFromCode(52)}}}));
  ASSERT_EQ(r->Count(), 2);
  EXPECT_EQ(r->GetArg(0, 0), TorxValue::Int(100));
  EXPECT_EQ(r->GetArg(1, 1), TorxValue::Int(123456));
  EXPECT_TRUE(dev.Initialised());

  dev.Restart();
  EXPECT_FALSE(dev.Initialised());
  r = reply(Request(any, {{1, {orxRegFromCode(52)}}}));
  EXPECT_EQ(r->GetArg(0, 0), TorxValue::DevError({15}));
}

// A packet that comes again byte for byte (same sync letter) repeats one whose
// reply was lost: the same reply, nothing executed twice. The next packet
// carries the other letter and is new.
TEST(SimDevice, RepeatedPacketGetsItsReplyAgain) {
  TOrvexDevice dev;
  dev.AddStandardRegisters();
  const TorxAddress any = TorxAddress::Create(-1, 1, _addrAuto);
  auto request = [&](bool sync, std::vector<std::pair<int, std::vector<TorxValue>>> cmds) {
    TorxWriter w(0, 999);
    w.SetAddress(any);
    w.SetSync(sync);
    for (auto& [code, args] : cmds) w.WriteCommand(static_cast<std::uint32_t>(code), args);
    return w.GetBuf(true, true);
  };
  dev.HandleOrvex(request(true, {{29, {TorxValue::Int(200)}}}));
  const std::string salt = request(false, {{98, {}}});
  const std::string first = dev.HandleOrvex(salt);
  const std::uint32_t saltAfter = dev.Salt();
  EXPECT_EQ(dev.HandleOrvex(salt), first);
  EXPECT_EQ(dev.Salt(), saltAfter);  // not asked again
  dev.HandleOrvex(request(true, {{98, {}}}));
  EXPECT_NE(dev.Salt(), saltAfter);
}

TEST(SimDevice, AnswersOnlyWhenAddressed) {
  TOrvexDevice dev;
  dev.AddStandardRegisters();
  const auto init = [](const TorxAddress& a) { return Request(a, {{29, {TorxValue::Int(200)}}}); };
  EXPECT_TRUE(dev.HandleOrvex(init(TorxAddress::Create(0, 1, addrBroadcastNoAnswer))).empty());
  EXPECT_TRUE(dev.HandleOrvex(init(TorxAddress::Create(654321, 1, addrID))).empty());
  EXPECT_FALSE(dev.HandleOrvex(init(TorxAddress::Create(123456, 1, addrID))).empty());
  EXPECT_TRUE(dev.HandleOrvex("garbage").empty());
  const auto r = TorxReader::CreateBin(
      dev.HandleOrvex(Request(TorxAddress::Create(123456, 1, addrID), {{77, {}}})), 0);
  EXPECT_EQ(r->GetArg(0, 0), TorxValue::DevError({2}));  // unknown command
}

// A command code 0 cannot be named in any reply (the fuzzer found the reply
// writer throwing on it, which ended the simulator): wherever it stands, before
// or after the initialisation, the packet gets silence and the device goes on.
TEST(SimDevice, CommandZeroGetsSilenceNotAnEnd) {
  const TorxAddress any = TorxAddress::Create(-1, 1, _addrAuto);
  auto raw = [&](bool sync, const std::string& body) {
    TorxWriter w(0, 999);
    w.SetAddress(any);
    w.SetSync(sync);
    w.WriteRowCommands(body);
    return w.GetBuf(true, true);
  };
  auto body = [](int code, std::vector<TorxValue> args) {
    TorxWriter w(toptInfoOnly, 999);
    w.WriteCommand(static_cast<std::uint32_t>(code), args);
    return w.GetBuf(false, false);
  };
  struct Case {
    const char* what;
    bool initialised;
    std::string body;  // command characters; "C0" separates commands
  };
  const Case cases[] = {
      {"alone, before the initialisation", false, "0"},
      {"alone, initialised", true, "0"},
      {"after a read", true, body(1, {orxRegFromCode(52)}) + "C00"},
      {"before the initialisation command", false, "0C0" + body(29, {TorxValue::Int(200)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TOrvexDevice dev;
    dev.AddStandardRegisters();
    if (c.initialised) dev.HandleOrvex(Request(any, {{29, {TorxValue::Int(200)}}}));
    std::string reply = "not called";
    EXPECT_NO_THROW(reply = dev.HandleOrvex(raw(false, c.body)));
    EXPECT_EQ(reply, "");
    const auto r = TorxReader::CreateBin(
        dev.HandleOrvex(Request(any, {{29, {TorxValue::Int(200)}}, {1, {orxRegFromCode(52)}}})), 0);
    ASSERT_EQ(r->Count(), 2);
    EXPECT_EQ(r->GetArg(1, 1), TorxValue::Int(123456));
  }
}

// Every input of the line fuzzer's corpus (among them the command-0 packets
// that once ended the simulator) goes through the framer and the device as
// the fuzzer feeds it: answered or met with silence, never an exception.
TEST(SimDevice, LineFuzzCorpusIsAnsweredOrMetWithSilence) {
  const std::filesystem::path corpus =
      std::filesystem::path(KELMAR_TEST_SOURCE_DIR) / ".." / "fuzz" / "corpus" / "line_protocols";
  ASSERT_TRUE(std::filesystem::exists(corpus / "cmd0"));
  TOrvexDevice dev;
  dev.AddStandardRegisters();
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TLineFramer framer;
    framer.Feed(bytes);
    while (auto frame = framer.Next()) {
      switch (frame->protocol) {
        case TLineProtocol::Orvex: EXPECT_NO_THROW(dev.HandleOrvex(frame->bytes)); break;
        case TLineProtocol::P20: EXPECT_NO_THROW(dev.Handle20(frame->bytes)); break;
        case TLineProtocol::Iskra: EXPECT_NO_THROW(dev.HandleIskra(frame->bytes)); break;
      }
    }
  }
}

// The configuration registers of a "740", read and written by the client's
// protocol over the line: the next sessions build the configuration actions on them.
TEST(SimDevice, ConfigurationOfA740) {
  testing::SimBench bench;
  bench.Start(TDeviceOptions{}, testing::kSomeSilenceTimeoutMs);  // the written configuration restarts it
  ASSERT_EQ(bench.Opened(), 0);
  TOrvexDevice& dev = bench.Device();
  TComCanal& canal = *bench.Canal();
  TProtoOrvex proto(&canal);
  const TorxAddress addr = TorxAddress::Create(123456, 1, addrID);
  ASSERT_EQ(proto.Init(addr, nullptr), 0);

  TParArray pars(10);
  const int codes[] = {607, 128, 609, 611, 659, 615, 54, 11};
  for (int i = 0; i < 8; ++i) pars[i].SetReg(codes[i], 0, 1);
  pars[8].SetReg(108, {1, 2, 2, 2});  // side 2, nozzle 2
  pars[9].SetRegRaw(616, 8, 2);       // the protocol of side 2, in the side field
  ASSERT_EQ(proto.ReadParams(addr, pars, nullptr), 0);
  for (const auto& p : pars) EXPECT_EQ(p.Err, 0) << orxRegToStr(p.Reg);
  EXPECT_EQ(pars[1].Value.AsInt64(), 2);
  EXPECT_EQ(pars[4].Value.Count(), 3);
  EXPECT_EQ(pars[5].Value.Get(3), TorxValue::Str("Орвекс"));
  EXPECT_EQ(pars[8].Value.AsInt64(), 4);  // nozzle addresses numbered through all sides
  EXPECT_EQ(pars[9].Value.AsInt64(), 1);

  TParArray write(1);
  write[0].InitForWrite(orxRegFromCode(608), TorxValue::Int(3));
  ASSERT_EQ(proto.WriteParams(addr, write, nullptr), 0);
  ASSERT_EQ(write[0].Err, 0);
  TValueEx one(TorxValue::Int(1));
  // Applying restarts the device before it answers: the client expects the silence.
  bench.Canal()->ExpectSilence();
  EXPECT_EQ(proto.WriteParam(addr, orxRegFromCode(613), one, nullptr), errNoAnswer);
  EXPECT_FALSE(dev.Initialised());
  TValueEx scheme;
  ASSERT_EQ(proto.ReadParam(addr, orxRegFromCode(607), scheme, nullptr), 0);  // re-initialises
  EXPECT_EQ(scheme.AsInt64(), 3);
}

// A device of the given options, initialised, spoken to one command at a time.
class PacketPeer {
 public:
  explicit PacketPeer(const TDeviceOptions& options = {})
      : dev_(options), addr_(TorxAddress::Create(options.id, 1, addrID)) {
    dev_.AddStandardRegisters();
    Exchange(29, {TorxValue::Int(999)});
  }
  // The values a read answers, or the device error alone.
  std::vector<TorxValue> Read(const TorxValue& reg) {
    std::vector<TorxValue> args = Exchange(1, {reg});
    if (!args.empty() && orxValueKind(args[0]) == TorxValueKind::Register) args.erase(args.begin());
    return args;
  }
  // The device error a write answers; empty when it took the value.
  std::vector<TorxValue> Write(const TorxValue& reg, std::vector<TorxValue> values) {
    values.insert(values.begin(), reg);
    return Exchange(2, values);
  }
  static bool Refused(const std::vector<TorxValue>& answer, std::vector<std::uint16_t> error) {
    return answer == std::vector<TorxValue>{TorxValue::DevError(std::move(error))};
  }

 private:
  std::vector<TorxValue> Exchange(int code, const std::vector<TorxValue>& args) {
    const std::string reply = dev_.HandleOrvex(Request(addr_, {{code, args}}));
    const auto r = TorxReader::CreateBin(reply, 0);
    EXPECT_EQ(r->Count(), 1);
    std::vector<TorxValue> out;
    for (int a = 0; a < r->GetArgsCount(0); ++a) out.push_back(r->GetArg(0, a));
    return out;
  }

  TOrvexDevice dev_;
  TorxAddress addr_;
};

TDeviceOptions OfKind(std::int32_t deviceType, int sides = 2, int nozzles = 2) {
  TDeviceOptions o;
  o.deviceType = deviceType;
  o.sides = sides;
  o.nozzlesPerSide = nozzles;
  return o;
}

// Which configuration registers a kind has: the rest answer "not supported",
// to writes as well, and the write-only ones refuse reads.
TEST(SimDevice, ConfigurationRegistersOfEachKind) {
  const std::vector<int> all = {11,  102, 106, 107, 108, 109, 128, 607, 608,
                                609, 610, 611, 612, 613, 615, 616, 659, 700};
  const std::set<int> writeOnly = {608, 610, 612, 613};
  struct Case {
    const char* kind;
    std::int32_t type;
    std::set<int> present;
    const char* name;  // what 695 answers
  };
  const Case cases[] = {
      {"740", 52, std::set<int>(all.begin(), all.end()), "Орвекс-740"},
      {"612-44", 54, {11, 102, 106, 107, 108, 109, 128, 700}, "Орвекс-612-44"},
      {"557Р2ВзМ-014", 56, {}, "Орвекс-557Р2ВзМ-014"},
      {"converter", 0, {}, "Орвекс-288"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    PacketPeer peer(OfKind(c.type, 3, 2));
    for (const int code : all) {
      SCOPED_TRACE(code);
      const std::vector<TorxValue> read = peer.Read(orxRegFromCode(code));
      if (!c.present.contains(code)) {
        EXPECT_TRUE(PacketPeer::Refused(read, {5})) << ::testing::PrintToString(read);
        const std::vector<TorxValue> write = peer.Write(orxRegFromCode(code), {TorxValue::Int(1)});
        EXPECT_TRUE(PacketPeer::Refused(write, {5}));
      } else if (writeOnly.contains(code)) {
        EXPECT_TRUE(PacketPeer::Refused(read, {9})) << ::testing::PrintToString(read);
      } else {
        ASSERT_FALSE(read.empty());
        EXPECT_NE(orxValueKind(read[0]), TorxValueKind::DevError) << read[0];
      }
    }
    const std::vector<TorxValue> type = peer.Read(orxRegFromCode(54));
    if (c.type == 0) {
      EXPECT_TRUE(PacketPeer::Refused(type, {5}));
    } else {
      EXPECT_EQ(type, std::vector<TorxValue>{TorxValue::Int(c.type)});
    }
    EXPECT_EQ(peer.Read(orxRegFromCode(695)), std::vector<TorxValue>{TorxValue::Str(c.name)});
    if (c.present.contains(128)) {
      EXPECT_EQ(peer.Read(orxRegFromCode(128)), std::vector<TorxValue>{TorxValue::Int(3)});
      EXPECT_EQ(peer.Read(orxBuildRegAddr(106, {1, 3})), std::vector<TorxValue>{TorxValue::Int(2)});
      EXPECT_TRUE(PacketPeer::Refused(peer.Read(orxBuildRegAddr(106, {1, 4})), {5}));
      EXPECT_TRUE(PacketPeer::Refused(peer.Read(orxBuildRegAddr(108, {1, 3, 2, 3})), {5}));
    }
  }
}

// A parameter answers at every instance of its scope and refuses the one past
// its count; a counter differs from instance to instance.
TEST(SimDevice, ParametersAnswerAtEachInstanceOfTheirScope) {
  struct Case {
    std::int32_t type;
    int code;
    int group, count;    // group 0: one instance
    int group2, count2;  // a nozzle within its side; 0: none
    bool counter;
  };
  const Case cases[] = {
      {52, 53, 0, 1, 0, 1, false},  {52, 110, 1, 3, 0, 1, false}, {52, 428, 1, 3, 2, 2, true},
      {52, 674, 1, 3, 2, 2, true},  {52, 117, 3, 3, 0, 1, false}, {52, 119, 7, 7, 0, 1, false},
      {52, 666, 8, 3, 0, 1, true},  {54, 526, 1, 3, 0, 1, false}, {54, 119, 7, 1, 0, 1, false},
      {54, 452, 8, 1, 0, 1, false}, {56, 675, 1, 3, 2, 2, true},  {0, 443, 8, 1, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.type << ", code " << c.code);
    PacketPeer peer(OfKind(c.type, 3, 2));
    auto reg = [&](int i, int j) {
      std::vector<std::int32_t> fields{c.group, i};
      if (c.group2) fields.insert(fields.end(), {c.group2, j});
      return orxBuildRegAddr(c.code, fields);
    };
    std::set<std::string> seen;
    for (int i = 1; i <= c.count; ++i) {
      for (int j = 1; j <= c.count2; ++j) {
        const std::vector<TorxValue> v = peer.Read(reg(i, j));
        ASSERT_EQ(v.size(), 1u) << orxRegToStr(reg(i, j));
        EXPECT_NE(orxValueKind(v[0]), TorxValueKind::DevError) << orxRegToStr(reg(i, j));
        seen.insert(orxValueToStr(v[0]));
      }
    }
    if (c.counter) {
      EXPECT_EQ(static_cast<int>(seen.size()), c.count * c.count2);
    }
    // Past the count; a device-wide parameter has no side field at all.
    const TorxValue past = c.group ? reg(c.count + 1, 1) : orxBuildRegAddr(c.code, {1, 2});
    EXPECT_TRUE(PacketPeer::Refused(peer.Read(past), {5})) << orxRegToStr(past);
    if (c.group2) {
      EXPECT_TRUE(PacketPeer::Refused(peer.Read(reg(1, c.count2 + 1)), {5}));
    }
  }
}

// A full parameter read of a "740": every parameter of the program's
// catalogue answers in its class's shape at its scope, but for the few this
// firmware lacks; read-only ones refuse writes, read-write ones take their
// own value back.
TEST(SimDevice, CatalogueParametersOfA740) {
  PacketPeer peer(OfKind(52));
  const auto& missing = UnsupportedParamCodes();
  int answered = 0;
  for (const TParamRow& row : CommonParamRows()) {
    SCOPED_TRACE(row.code);
    // The second instance of its scope, where it has one.
    const TorxValue reg = row.group == 0 ? orxRegFromCode(row.code)
                          : row.group == 2 ? orxBuildRegAddr(row.code, {1, 2, 2, 2})
                                           : orxBuildRegAddr(row.code, {row.group, 2});
    const std::vector<TorxValue> v = peer.Read(reg);
    if (std::find(missing.begin(), missing.end(), row.code) != missing.end()) {
      EXPECT_TRUE(PacketPeer::Refused(v, {5}));
      continue;
    }
    ASSERT_FALSE(v.empty());
    ASSERT_NE(orxValueKind(v[0]), TorxValueKind::DevError) << v[0];
    ++answered;
    switch (row.cls) {
      case TParamClass::Str:
        EXPECT_TRUE(v.size() == 1 && v[0].IsString());
        break;
      case TParamClass::Date:
        EXPECT_EQ(v.size(), 6u);
        for (const TorxValue& x : v) EXPECT_TRUE(x.IsInteger());
        break;
      case TParamClass::Int:
      case TParamClass::List:
      case TParamClass::IntList:
      case TParamClass::Mask:
        EXPECT_TRUE(v.size() == 1 && v[0].IsInteger()) << v[0];
        break;
      case TParamClass::Float:
        EXPECT_TRUE(v.size() == 1 && orxValueKind(v[0]) == TorxValueKind::Number) << v[0];
        break;
      case TParamClass::Param:
        EXPECT_EQ(v.size(), 1u);
        break;
    }
    if (row.cls == TParamClass::List) {
      EXPECT_LT(v[0].AsInt(), static_cast<std::int64_t>(row.items.size()));
    }
    // The run of test registers keeps 222 writable.
    if (row.io == ioRO && row.code != 222) {
      EXPECT_TRUE(PacketPeer::Refused(peer.Write(reg, v), {8}));
    } else if (row.io == ioRW) {
      EXPECT_EQ(peer.Write(reg, v), std::vector<TorxValue>{});
    }
  }
  EXPECT_GE(answered, static_cast<int>(CommonParamRows().size()) - 5);
}

// Writes to ordinary parameters, each on a fresh device, and what a read answers after.
TEST(SimDevice, WrittenParametersReadBack) {
  const auto money = [](std::int64_t count) {
    return TorxValue::Currency(TCurrency::FromCount(count));
  };
  const auto ints = [](std::initializer_list<int> xs) {
    std::vector<TorxValue> v;
    for (int x : xs) v.push_back(TorxValue::Int(x));
    return v;
  };
  struct Case {
    const char* name;
    TorxValue reg;
    std::vector<TorxValue> written;
    std::vector<std::uint16_t> refusal;  // empty: taken
    TorxValue readReg;
    std::vector<TorxValue> readBack;
  };
  const auto at = [](std::int32_t code, const std::vector<std::int32_t>& fields) {
    return orxBuildRegAddr(code, fields);
  };
  const TorxValue date = orxRegFromCode(125);
  const Case cases[] = {
      {"list item at driver 2", at(117, {3, 2}), ints({4}), {}, at(117, {3, 2}), ints({4})},
      {"other drivers keep theirs", at(117, {3, 2}), ints({4}), {}, at(117, {3, 1}), ints({2})},
      {"list item past the list", at(117, {3, 1}), ints({7}), {3}, at(117, {3, 1}), ints({2})},
      {"density of side 2 nozzle 1", at(428, {1, 2, 2, 1}), {money(7602500)}, {},
       at(428, {1, 2, 2, 1}), {money(7602500)}},
      {"density out of range", at(428, {1, 1, 2, 1}), {money(20000000)}, {3},
       at(428, {1, 1, 2, 1}), {money(7553000)}},
      {"control system 3", at(559, {8, 3}), ints({1}), {}, at(559, {8, 3}), ints({1})},
      {"date and time", date, ints({29, 2, 24, 23, 59, 58}), {}, date,
       ints({29, 2, 24, 23, 59, 58})},
      {"date alone: midnight", date, ints({1, 12, 25}), {}, date, ints({1, 12, 25, 0, 0, 0})},
      {"no such day", date, ints({29, 2, 25}), {3}, date, ints({14, 3, 24, 9, 30, 0})},
      {"text for a number", at(526, {1, 2}), {TorxValue::Str("10")}, {3}, at(526, {1, 2}),
       ints({10})},
      {"read-only counter", at(674, {}), {money(1)}, {8}, at(674, {}), {money(1234567800)}},
      {"write-only", at(608, {}), ints({2}), {}, at(608, {}), {TorxValue::DevError({9})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketPeer peer;
    const std::vector<TorxValue> w = peer.Write(c.reg, c.written);
    if (c.refusal.empty()) {
      EXPECT_EQ(w, std::vector<TorxValue>{});
    } else {
      EXPECT_TRUE(PacketPeer::Refused(w, c.refusal)) << ::testing::PrintToString(w);
    }
    EXPECT_EQ(peer.Read(c.readReg), c.readBack);
  }
}

// Protocol "2.0" reads a parameter by its code alone, the first instance;
// fractions travel as digits and a decimal exponent.
TEST(SimDevice, ParametersOverProtocol20) {
  testing::SimBench bench;
  bench.Start(TDeviceOptions{}, testing::kAnsweredTimeoutMs);
  ASSERT_EQ(bench.Opened(), 0);
  TComCanal& canal = *bench.Canal();
  TProto20 p20(&canal);
  const std::pair<int, const char*> cases[] = {
      {428, "755.3"}, {455, "0.5"}, {502, "-1"}, {674, "123456.78"}, {666, "1"}, {53, "12"}};
  for (const auto& [code, text] : cases) {
    TorxValue v;
    ASSERT_EQ(p20.ReadParam(123456, TorxValue::Int(code), v, nullptr), 0) << code;
    EXPECT_EQ(v, TorxValue::Str(text)) << code;
  }
}

// "2.0" interface conversion: the three packets whole and in order, nothing else.
TEST(SimDevice, InterfaceConversionOver20NeedsTheWholeSequence) {
  const struct {
    std::vector<const char*> packets;
    bool converts;
  } cases[] = {
      {{"W", "?", "??:"}, true},  {{"W", "?", "??"}, true},    {{"W", "W", "?", "??:"}, true},
      {{"W", "??:"}, false},      {{"?", "W", "??:"}, false},  {{"W", "?", "W1?", "??:"}, false},
      {{"??:"}, false},           {{"W", "?", "?", "??:"}, false},
  };
  for (const auto& c : cases) {
    TOrvexDevice dev;
    dev.AddStandardRegisters();
    std::string seq;
    for (const char* data : c.packets) {
      dev.Handle20(TProto20::BuildPacket(0, 0, data));
      seq += std::string(data) + " ";
    }
    EXPECT_EQ(dev.InSoprMode(), c.converts) << seq;
  }
}

TEST(SimDevice, CanonicalRegisters) {
  EXPECT_EQ(orxRegCanonical(orxRegCreate(106, {8, 1})), orxRegFromCode(106));
  EXPECT_EQ(orxRegCanonical(TorxValue::Register({108, 1, -2, 1, 2})), TorxValue::Register({108, -4, 2}));
  EXPECT_EQ(orxRegCanonical(orxRegCreate(108, {1, 2, 8, 2})), TorxValue::Register({108, 2, -6, 2}));
}

}  // namespace
}  // namespace kelmar::sim
