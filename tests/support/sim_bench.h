// The simulated device on its line with a client channel opened on it and an
// exchange log: the bench the end-to-end suites start.
#pragma once

#include <filesystem>
#include <memory>

#include "sim/sim_line.h"
#include "transport/canal.h"

namespace kelmar::testing {

class SimBench {
 public:
  ~SimBench() { Stop(); }

  // Replaces whatever ran before; the channel is open afterwards. Without a
  // log path the exchange is not logged.
  void Start(const sim::TDeviceOptions& options, int timeoutMs, const std::filesystem::path& log = {}) {
    Stop();
    device_ = std::make_unique<sim::TOrvexDevice>(options);
    device_->AddStandardRegisters();
    line_ = std::make_unique<sim::TSimLine>(*device_);
    line_->Start();
    canal_ = std::make_unique<TComCanal>(line_->SlavePath());
    canal_->SetTimeout(timeoutMs);
    if (!log.empty()) {
      canal_->Log().SetFileName(log.string());
      canal_->Log().SetActive(true);
    }
    opened_ = canal_->Open();
  }
  // The client first, then the line, then the device it answers for.
  void Stop() {
    canal_.reset();
    line_.reset();
    device_.reset();
  }

  TErrCode Opened() const { return opened_; }
  sim::TOrvexDevice& Device() { return *device_; }
  sim::TSimLine& Line() { return *line_; }
  TComCanal* Canal() { return canal_.get(); }

 private:
  std::unique_ptr<sim::TOrvexDevice> device_;
  std::unique_ptr<sim::TSimLine> line_;
  std::unique_ptr<TComCanal> canal_;
  TErrCode opened_ = errNotProcessed;
};

}  // namespace kelmar::testing
