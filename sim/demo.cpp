#include "sim/demo.h"

namespace kelmar::sim {

TDeviceOptions DemoOptions() {
  TDeviceOptions o;
  o.id = 1638;
  o.deviceType = 52;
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

}  // namespace kelmar::sim
