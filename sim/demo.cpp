#include "sim/demo.h"

namespace kelmar::sim {

TDeviceOptions DemoOptions() {
  TDeviceOptions o;
  o.id = 1638;
  o.deviceType = 52;
  o.nozzleMode = 1;  // nozzles in use, so dispensing can be tried on the demo device
  return o;
}

TDemoSimulator::TDemoSimulator(const TDeviceOptions& options)
    : device_(std::make_unique<TOrvexDevice>(options)) {
  device_->AddStandardRegisters();
  line_ = std::make_unique<TSimLine>(*device_);
  line_->Start();
}

TDemoSimulator::~TDemoSimulator() {
  line_.reset();  // the line first: it answers for the device
  device_.reset();
}

std::string PortPathFor(const std::string& name, std::unique_ptr<TDemoSimulator>& holder) {
  if (name != kDemoPortName) return name;
  holder.reset();  // one simulator at a time: the old line goes first
  holder = std::make_unique<TDemoSimulator>();
  return holder->Port();
}

std::string ResolveDemoPort(const std::string& name, std::shared_ptr<void>& holder) {
  if (name != kDemoPortName) return name;
  holder.reset();  // one simulator at a time: the old line goes first
  auto demo = std::make_shared<TDemoSimulator>();
  std::string path = demo->Port();
  holder = std::move(demo);
  return path;
}

}  // namespace kelmar::sim
