#include <gtest/gtest.h>

#include "protocols/orx_reader.h"
#include "protocols/orx_writer.h"
#include "protocols/proto_orvex.h"
#include "sim/orvex_device.h"
#include "sim/sim_line.h"
#include "sim/line_framer.h"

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

// The configuration registers of a "740", read and written by the client's
// protocol over the line: the next sessions build the configuration actions on them.
TEST(SimDevice, ConfigurationOfA740) {
  TOrvexDevice dev;
  dev.AddStandardRegisters();
  TSimLine line(dev);
  line.Start();
  TComCanal canal(line.SlavePath());
  canal.SetTimeout(300);
  ASSERT_EQ(canal.Open(), 0);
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
  EXPECT_EQ(pars[8].Value.AsInt64(), 2);
  EXPECT_EQ(pars[9].Value.AsInt64(), 1);

  TParArray write(1);
  write[0].InitForWrite(orxRegFromCode(608), TorxValue::Int(3));
  ASSERT_EQ(proto.WriteParams(addr, write, nullptr), 0);
  ASSERT_EQ(write[0].Err, 0);
  TValueEx one(TorxValue::Int(1));
  // Applying restarts the device before it answers.
  EXPECT_EQ(proto.WriteParam(addr, orxRegFromCode(613), one, nullptr), errNoAnswer);
  EXPECT_FALSE(dev.Initialised());
  TValueEx scheme;
  ASSERT_EQ(proto.ReadParam(addr, orxRegFromCode(607), scheme, nullptr), 0);  // re-initialises
  EXPECT_EQ(scheme.AsInt64(), 3);
}

TEST(SimDevice, CanonicalRegisters) {
  EXPECT_EQ(orxRegCanonical(orxRegCreate(106, {8, 1})), orxRegFromCode(106));
  EXPECT_EQ(orxRegCanonical(TorxValue::Register({108, 1, -2, 1, 2})), TorxValue::Register({108, -4, 2}));
  EXPECT_EQ(orxRegCanonical(orxRegCreate(108, {1, 2, 8, 2})), TorxValue::Register({108, 2, -6, 2}));
}

}  // namespace
}  // namespace kelmar::sim
