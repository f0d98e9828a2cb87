// One command-line session with a device: its channel, driver, device object,
// image document and parameter catalogue, and for the port "demo" the
// in-process simulator it talks to. Chains run on a plain event loop.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "apps/cli/cli_options.h"
#include "apps/cli/progress_line.h"
#include "common/event_loop_dispatcher.h"
#include "device/driver.h"
#include "parsinfo/param_list.h"

namespace kelmar::sim {
class TDemoSimulator;
}

namespace kelmar::cli {

inline constexpr int kExitOk = 0, kExitDevice = 1, kExitUsage = 2;

// What a finished chain left behind.
struct TChainResult {
  TErrCode err = errNotProcessed;
  std::string text;
  std::int64_t id = 0;
  TCmdDevice kind = dvNull;
  std::int32_t programVariant = -1;
};

class TSession {
 public:
  explicit TSession(const TCliOptions& o);
  ~TSession();

  TDev740& Device() { return *driver_.Device(); }
  TXmlTree& Document() { return *driver_.XmlTree(); }
  TParamList& Params() { return params_; }
  // The line the running action's progress is drawn on (stderr, terminals only).
  TProgressLine& Progress() { return progress_; }

  // Starts a chain and runs the event loop until it has completed. cmdCode
  // picks the wording of a device error (1 read, 2 write, -1 mode switch).
  TChainResult Run(const std::function<void(TCompleteEvent)>& start, int cmdCode = -1);
  // Runs the event loop until done() holds (bounded against a hang).
  bool Wait(const std::function<bool()>& done);

 private:
  TEventLoopDispatcher ui_;
  TProgressLine progress_;
  std::unique_ptr<sim::TDemoSimulator> demo_;
  TDriver driver_;
  TParamList params_;
};

int Fail(std::ostream& err, const std::string& text);
int Usage(std::ostream& err, const std::string& text);
TChainResult EnterSetupMode(TSession& s, const TCliOptions& o);
// Reads the configuration and fits the parameter catalogue to it.
TChainResult ReadConfig(TSession& s);
// A "740" goes back to working mode unless the user asked to stay.
int LeaveIfNeeded(TSession& s, const TCliOptions& o, std::ostream& err);

}  // namespace kelmar::cli
