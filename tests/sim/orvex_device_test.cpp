#include <gtest/gtest.h>

#include "protocols/orx_reader.h"
#include "protocols/orx_writer.h"
#include "sim/orvex_device.h"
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

}  // namespace
}  // namespace kelmar::sim
