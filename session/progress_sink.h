// Where a running operation shows its progress and learns that the user
// wants it stopped: the window's progress dialog, the command line's progress
// line. Both are called on the thread that runs the session's completions.
#pragma once

#include "common/records.h"

namespace kelmar {

class IProgressSink {
 public:
  virtual ~IProgressSink() = default;
  // A step of the running operation ("Чтение параметров", 40 %).
  virtual void Report(const TProgressInfo& info) = 0;
  // The user asked to stop: the running action ends at its next step.
  virtual bool Cancelled() = 0;
};

// For operations whose progress nobody watches (a poll, a keep-alive).
class TSilentProgress final : public IProgressSink {
 public:
  void Report(const TProgressInfo&) override {}
  bool Cancelled() override { return false; }
};

}  // namespace kelmar
