// TConnection: the one place where a port name and the connection settings
// become a channel with its exchange log, a protocol object, a device with
// its passwords, and an image document, all held by one driver. The program,
// the command line, the test fixtures and the benchmarks all connect here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/dispatcher.h"
#include "common/proto_type.h"
#include "device/driver.h"
#include "codec/orx_signature.h"

namespace kelmar {

// Turns a port name into the path to open; whatever must stay alive behind
// that path (an in-process simulator for "demo") goes into keep.
using TPortResolver = std::function<std::string(const std::string& name, std::shared_ptr<void>& keep)>;

struct TConnectionSettings {
  int timeoutMs = 1000;
  std::uint32_t password = 0;     // administrator
  std::uint32_t adjPassword = 0;  // adjustment
  TMasterKey masterKey = TMasterKey::Default();
  std::string logFile;            // empty: no exchange log is written
  TPortResolver resolvePort;      // empty: the port name is the path
};

class TConnection {
 public:
  // ui: where completions are delivered (the device runs its actions on a
  // worker); nullptr runs them in the caller's thread.
  TConnection(IDispatcher* ui, TConnectionSettings settings);
  ~TConnection();
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  // A new channel on the port, logging into the settings' log file, with a
  // fresh protocol object of the kind on it; the previous channel goes.
  // The caller makes sure no action runs.
  void Open(const std::string& port, TProtoType proto = pr20);
  // A fresh protocol object of the kind on the current channel.
  void ResetProto(TProtoType proto);
  // The time-out of channels opened from now on, and of the open one too
  // unless an action may be using it (channelToo false).
  void SetTimeout(int ms, bool channelToo = true);

  const TConnectionSettings& Settings() const { return settings_; }
  const std::string& Port() const { return port_; }
  TDriver& Driver() { return driver_; }
  TDev740& Device() { return *driver_.Device(); }
  TXmlTree& Document() { return *driver_.XmlTree(); }
  TCanal* Canal() const { return driver_.Canal(); }

 private:
  TConnectionSettings settings_;
  std::string port_;
  std::shared_ptr<void> keep_;  // outlives the driver: the channel's far end
  TDriver driver_;
};

}  // namespace kelmar
