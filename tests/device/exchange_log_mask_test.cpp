// The passwords a mode switch sends, and a new administrator password, reach
// the device but never the exchange log: it shows them as "******".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "device/param_actions.h"
#include "support/device_fixture.h"
#include "support/temp_dir.h"
#include "support/timeouts.h"

namespace kelmar {
namespace {

std::string WithoutSpaces(std::string s) {
  std::erase(s, ' ');
  return s;
}

// The forms a password takes in a hex dump of the frames that carry it: its
// decimal digits (the Orvex packet's characters are its bytes' hex digits,
// at either nibble alignment once the spaces are gone), its ASCII digits
// (Iskra), and its ASCII digits each followed by its complement ("2.0").
std::vector<std::string> LineForms(std::uint32_t password) {
  const std::string digits = std::to_string(password);
  std::string ascii, paired;
  for (const char d : digits) {
    ascii += TCommonLogger::BufToHex(std::string(1, d));
    paired += TCommonLogger::BufToHex(std::string{d, static_cast<char>(~d & 0x7F)});
  }
  return {digits, WithoutSpaces(ascii), WithoutSpaces(paired)};
}

void ExpectNotInLog(const std::string& log, std::uint32_t password) {
  const std::string flat = WithoutSpaces(log);
  for (const std::string& form : LineForms(password))
    EXPECT_EQ(flat.find(form), std::string::npos) << "the log shows " << password << " as " << form << ":\n" << log;
}

class ExchangeLogMask : public DeviceChain {
 protected:
  void LogTo(const std::string& path) {
    TCommonLogger& log = Driver().Canal()->Log();
    log.SetFileName(path);
    log.SetActive(true);
    ASSERT_TRUE(log.Open()) << log.LastOpenError();
  }
};

TEST_F(ExchangeLogMask, PasswordsReachTheDeviceButNotTheLog) {
  struct Case {
    const char* name;
    bool speaks20, speaksIskra;  // the entry goes through the first protocol spoken
    std::uint32_t password;      // the administrator's, the mode switch sends it
    std::uint32_t newPassword;   // written to the administrator's register after; 0: none
  };
  const Case cases[] = {
      {"2.0", true, true, 3947261805u, 0},
      {"Iskra", false, true, 924673u, 0},  // six digits: all its field holds
      {"Orvex", false, false, 3947261805u, 2047318596u},
  };
  for (const Case& c : cases) {
    for (const bool echo : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (echo ? ", the line echoes" : ""));
      testing::TempDir dir;
      sim::TDeviceOptions o;
      o.speaks20 = c.speaks20;
      o.speaksIskra = c.speaksIskra;
      o.adminPassword = c.password;
      Start(o, testing::kSomeSilenceTimeoutMs);
      if (echo) {
        sim::TLineFaults faults;
        faults.echo = true;
        line_->SetFaults(faults);
      }
      LogTo((dir / "exchange.txt").string());
      Dev().SetPass(c.password);

      const Done entered = Enter();
      ASSERT_EQ(entered.err, errOk) << entered.text;
      // A device silent in both foreign protocols is taken as in setup mode
      // already: only those two switch it, with the password.
      if (c.speaks20 || c.speaksIskra) {
        EXPECT_TRUE(device_->SetupMode()) << "the device took the password";
      }
      if (c.speaks20) {
        EXPECT_GT(device_->PasswordWrites20(), 0);
      }

      if (c.newPassword != 0) {
        TParRec write;
        write.InitForWrite(orxRegFromCode(101), TValueEx(TorxValue::Int(static_cast<std::int32_t>(c.newPassword))));
        const Done written = Run([&](TCompleteEvent done) { Dev().WriteParam({write}, std::move(done)); });
        ASSERT_EQ(written.err, errOk) << written.text;
        const auto held = device_->Value(orxRegFromCode(101));
        ASSERT_FALSE(held.empty());
        EXPECT_EQ(held[0].AsInt(), static_cast<std::int64_t>(c.newPassword));
        // A reply that carries the register's value is hidden too, and the
        // reader still gets the value.
        TParRec read;
        read.Reg = orxRegFromCode(101);
        std::string readValue;
        Done readBack;
        bool finished = false;
        Dev().ReadRandParam(read, [&](TAction& a, const TErrCode& e) {
          readBack.err = e;
          readValue = static_cast<TActionReadRandPar&>(a).Par().Value.AsString();
          finished = true;
        });
        ASSERT_TRUE(ui_.processUntil([&] { return finished; }, std::chrono::seconds(60)));
        ASSERT_EQ(readBack.err, errOk);
        EXPECT_EQ(readValue, std::to_string(c.newPassword));
      }

      const std::string log = testing::ReadFileBytes(dir / "exchange.txt");
      EXPECT_NE(log.find(kHiddenText), std::string::npos) << log;
      ExpectNotInLog(log, c.password);
      if (c.newPassword != 0) ExpectNotInLog(log, c.newPassword);
      conn_.reset();  // the log's file closes before its folder goes
    }
  }
}

}  // namespace
}  // namespace kelmar
