// A device connection (driver, channel, device and its action queue) talking
// to the simulator over a pseudo-terminal: the fixture of the device suites.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "common/event_loop_dispatcher.h"
#include "device/connection.h"
#include "image/xml_tree.h"
#include "sim/sim_line.h"
#include "support/timeouts.h"

namespace kelmar {

class DeviceChain : public ::testing::Test {
 protected:
  void Start(const sim::TDeviceOptions& o, int timeoutMs = testing::kAnsweredTimeoutMs) {
    line_.reset();  // a second start: the old line's thread stops before its device goes
    device_ = std::make_unique<sim::TOrvexDevice>(o);
    device_->AddStandardRegisters();
    line_ = std::make_unique<sim::TSimLine>(*device_);
    line_->Start();
    Connect(line_->SlavePath(), timeoutMs);
  }
  // A fresh connection (device, empty document) on the port.
  void Connect(const std::string& port, int timeoutMs = 300, TProtoType proto = pr20) {
    conn_.reset();
    TConnectionSettings s;
    s.timeoutMs = timeoutMs;
    conn_ = std::make_unique<TConnection>(&ui_, s);
    conn_->Open(port, proto);
  }
  TDev740& Dev() { return conn_->Device(); }
  TDriver& Driver() { return conn_->Driver(); }

  struct Done {
    TErrCode err = errNotProcessed;
    std::string text;
  };
  Done Run(const std::function<void(TCompleteEvent)>& start) {
    Done d;
    bool finished = false;
    start([&](TAction& a, const TErrCode& e) {
      d.err = e;
      d.text = a.ErrToStr(e, -1);
      finished = true;
    });
    EXPECT_TRUE(ui_.processUntil([&] { return finished; }, std::chrono::seconds(60))) << "the chain never ended";
    return d;
  }
  Done Enter() { return Run([&](TCompleteEvent c) { Dev().EnterSetupMode(std::move(c), false); }); }

  TEventLoopDispatcher ui_;
  std::unique_ptr<sim::TOrvexDevice> device_;
  std::unique_ptr<sim::TSimLine> line_;
  std::unique_ptr<TConnection> conn_;  // destroyed first: the device's queue stops before the line goes

  void TearDown() override { conn_.reset(); }
};

}  // namespace kelmar
