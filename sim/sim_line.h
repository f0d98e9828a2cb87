// The simulated device on a serial line: a pseudo-terminal whose slave path a
// client opens as its port, and a thread on the master side that answers the
// requests, with the faults of a real line when asked.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "sim/orvex_device.h"
#include "sim/line_framer.h"

namespace kelmar::sim {

struct TLineFaults {
  std::string noise;        // bytes sent before every reply
  bool corruptCrc = false;  // replies fail their check
  int dropEvery = 0;        // every n-th reply is not sent (1: none is)
  int dropNext = 0;         // the next n replies are not sent
  int corruptNext = 0;      // the next n replies arrive with a broken check (the request was handled)
  bool silent = false;      // answers nothing
  bool echo = false;        // every request byte comes back first (a two-wire converter)
  int baud = 0;             // pace replies at this rate (0: as fast as possible)
  int turnaroundMs = 0;     // pause before a reply
  // A flaky line: the share of replies (in percent) that are lost, arrive
  // with a broken check, or come after a few bytes of noise (often bytes that
  // look like a packet header); drawn from seed.
  int dropPercent = 0;
  int corruptPercent = 0;
  int noisePercent = 0;
  // The share of requests (in percent) that never reach the device (damaged
  // on the way): nothing is done and nothing answered.
  int lostRequestPercent = 0;
  std::uint32_t seed = 740;
};

class TSimLine {
 public:
  explicit TSimLine(TOrvexDevice& device);
  ~TSimLine();
  TSimLine(const TSimLine&) = delete;
  TSimLine& operator=(const TSimLine&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  void Start();
  void Stop();

  void SetFaults(const TLineFaults& faults);
  int RepliesSent() const { return replies_; }
  // Bytes of the line both ways since the start: requests in, replies out.
  long BytesReceived() const { return bytesIn_; }
  long BytesSent() const { return bytesOut_; }

 private:
  void Loop();
  void Answer(const TFrame& frame);
  void Send(const std::string& bytes, int baud);
  // Ten bit times per byte (start, 8 data, stop).
  static std::chrono::nanoseconds WireTime(std::size_t bytes, int baud);

  TOrvexDevice& device_;
  TLineFramer framer_;
  int master_ = -1;
  int slave_ = -1;  // kept open so the line stays up between the client's opens
  int wake_[2] = {-1, -1};
  std::string slavePath_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex faultsMutex_;
  TLineFaults faults_;
  std::atomic<int> replies_{0};
  std::atomic<long> bytesIn_{0};
  std::atomic<long> bytesOut_{0};
  int answered_ = 0;
  std::mt19937 rng_;
  std::uint32_t seed_ = 0;
};

}  // namespace kelmar::sim
