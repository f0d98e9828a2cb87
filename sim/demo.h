// The "demo" port: a simulated "Орвекс-740" started in-process on a
// pseudo-terminal, so every command can be tried without hardware.
#pragma once

#include <memory>
#include <string>

#include "sim/orvex_device.h"
#include "sim/sim_line.h"

namespace kelmar::sim {

inline constexpr const char* kDemoPortName = "demo";

// The demo device: ID 1638, an "Орвекс-740".
TDeviceOptions DemoOptions();

class TDemoSimulator {
 public:
  explicit TDemoSimulator(const TDeviceOptions& options = DemoOptions());
  ~TDemoSimulator();
  // The terminal to open as the port.
  const std::string& Port() const { return line_->SlavePath(); }
  TOrvexDevice& Device() { return *device_; }
  TSimLine& Line() { return *line_; }

 private:
  std::unique_ptr<TOrvexDevice> device_;
  std::unique_ptr<TSimLine> line_;
};

// The path to open for a port name; "demo" first starts a simulator into
// holder (replacing the one held), any other name is used as it is.
std::string PortPathFor(const std::string& name, std::unique_ptr<TDemoSimulator>& holder);
// The same for a holder that only keeps the simulator alive (a connection's
// port resolver).
std::string ResolveDemoPort(const std::string& name, std::shared_ptr<void>& holder);

}  // namespace kelmar::sim
