// A service session (the use cases both programs run) on a plain event loop,
// talking to the simulator over a pseudo-terminal, with its journal and
// snapshots in a folder of the suite's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/event_loop_dispatcher.h"
#include "session/service_session.h"
#include "sim/sim_line.h"
#include "support/temp_dir.h"
#include "support/timeouts.h"

namespace kelmar {

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_DATA_HOME", home_.Path().c_str(), 1); }
  void TearDown() override {
    session_.reset();  // the worker stops before the line goes
    line_.reset();
  }

  void Start(sim::TDeviceOptions o = {}, int timeoutMs = testing::kAnsweredTimeoutMs) {
    device_ = std::make_unique<sim::TOrvexDevice>(o);
    device_->AddStandardRegisters();
    line_ = std::make_unique<sim::TSimLine>(*device_);
    line_->Start();
    TSessionSettings s;
    s.timeoutMs = timeoutMs;
    s.frontEnd = "CLI";
    s.checkReopenedPort = false;
    if (asDemo_) s.demoPort = line_->SlavePath();
    s.logFile = logFile_;
    session_ = std::make_unique<TServiceSession>(ui_, s);
    ASSERT_EQ(session_->OpenPort(line_->SlavePath()), "");
  }

  // Starts a use case and runs the loop until its completion.
  template <class R>
  R Await(const std::function<void(std::function<void(const R&)>)>& start) {
    std::optional<R> result;
    start([&result](const R& r) { result = r; });
    EXPECT_TRUE(ui_.processUntil([&] { return result.has_value(); }, std::chrono::seconds(60)))
        << "the operation never completed";
    return result.value_or(R{});
  }
  // Runs the loop until the condition holds (bounded).
  bool Until(const std::function<bool()>& done) { return ui_.processUntil(done, std::chrono::seconds(30)); }

  TServiceSession& S() { return *session_; }
  sim::TOrvexDevice& Sim() { return *device_; }

  bool asDemo_ = false;  // the line stands for the built-in demo device
  // The exchange log of the session Start makes; empty: none.
  std::string logFile_;
  testing::TempDir home_;
  TEventLoopDispatcher ui_;
  std::unique_ptr<sim::TOrvexDevice> device_;
  std::unique_ptr<sim::TSimLine> line_;
  std::unique_ptr<TServiceSession> session_;
};

}  // namespace kelmar
