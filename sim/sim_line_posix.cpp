/*
 * Runs the device behind a pseudo-terminal. A worker thread pumps the master side, echoes if
 * asked, frames requests and hands each to Answer. Answer lets the device handle the request, then
 * applies the faults before sending. Faults are copied per request under faultsMutex_, while the
 * one-shot counters are decremented in the shared copy.
 */
#include "sim/sim_line.h"

#include "sim/raw_pty.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace kelmar::sim {

TSimLine::TSimLine(TOrvexDevice& device) : device_(device) {
  const TRawPty pty = OpenRawPty();
  master_ = pty.master;
  slave_ = pty.slave;
  slavePath_ = pty.slavePath;
  // The pipe's write end wakes the pump's poll, so Stop never waits for line traffic.
  if (::pipe(wake_) != 0) throw std::runtime_error("pipe");
}

TSimLine::~TSimLine() {
  Stop();
  ::close(master_);
  ::close(slave_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void TSimLine::Start() {
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] { Loop(); });
}

void TSimLine::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  [[maybe_unused]] const auto n = ::write(wake_[1], "x", 1);
  thread_.join();
  char drain[16];
  // Empties the pipe so a later Start does not end at once. Polling before each further read keeps
  // the blocking read from hanging once the pipe is empty.
  while (::read(wake_[0], drain, sizeof drain) > 0) {
    pollfd p{wake_[0], POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
  }
}

void TSimLine::SetFaults(const TLineFaults& faults) {
  std::lock_guard lock(faultsMutex_);
  faults_ = faults;
}

void TSimLine::Loop() {
  PumpMaster(master_, wake_[0], stop_, [this](std::string_view bytes) {
    bytesIn_ += static_cast<long>(bytes.size());
    bool echo = false;
    {
      std::lock_guard lock(faultsMutex_);
      echo = faults_.echo;
    }
    // The echo goes out unpaced and ahead of any reply, as the request's own bytes.
    if (echo) Send(std::string(bytes), 0);
    framer_.Feed(bytes);
    while (auto frame = framer_.Next()) Answer(*frame);
  });
}

void TSimLine::Answer(const TFrame& frame) {
  TLineFaults f;
  {
    std::lock_guard lock(faultsMutex_);
    f = faults_;
  }
  // On a real line the request's last byte arrives only after its wire time.
  if (f.baud > 0) std::this_thread::sleep_for(WireTime(frame.bytes.size(), f.baud));
  // Reseeding only when the seed changes keeps one random sequence across requests. chance draws
  // only for a nonzero percentage, so turning one fault on shifts the others' draws.
  if (f.seed != seed_) {
    seed_ = f.seed;
    rng_.seed(f.seed);
  }
  auto chance = [this](int percent) {
    return percent > 0 && std::uniform_int_distribution<int>(0, 99)(rng_) < percent;
  };
  // A lost request skips even NotifyHandled, so waiters see nothing happen.
  if (chance(f.lostRequestPercent)) return;
  std::string reply;
  try {
    switch (frame.protocol) {
      case TLineProtocol::Orvex: reply = device_.HandleOrvex(frame.bytes); break;
      case TLineProtocol::P20: reply = device_.Handle20(frame.bytes); break;
      case TLineProtocol::Iskra: reply = device_.HandleIskra(frame.bytes); break;
    }
  } catch (const std::exception&) {
    // Whatever a request does to the device, the line stays up: a request
    // it cannot answer gets silence, never the end of the simulator.
    reply.clear();
  }
  device_.NotifyHandled();
  if (reply.empty() || f.silent) return;
  ++answered_;
  // Example: dropEvery 3 loses the 3rd, 6th and later answered replies; 1 loses them all.
  if (f.dropEvery > 0 && answered_ % f.dropEvery == 0) return;
  {
    std::lock_guard lock(faultsMutex_);
    // Decremented in faults_, not in the copy f, so the count carries over to the next request.
    if (faults_.dropNext > 0) {
      --faults_.dropNext;
      return;
    }
  }
  if (chance(f.dropPercent)) return;
  bool corrupt = f.corruptCrc;
  {
    std::lock_guard lock(faultsMutex_);
    if (faults_.corruptNext > 0) {
      --faults_.corruptNext;
      corrupt = true;
    }
  }
  // XOR with 0x5A always changes the last byte, so it no longer matches what the device computed.
  if (corrupt || chance(f.corruptPercent)) reply.back() = static_cast<char>(reply.back() ^ 0x5A);
  std::string noise = f.noise;
  if (chance(f.noisePercent))
    for (int n = std::uniform_int_distribution<int>(1, 4)(rng_); n > 0; --n) {
      // Half of it looks like the start of an Orvex packet (0xD0..0xD9).
      const bool headerLike = std::uniform_int_distribution<int>(0, 1)(rng_) == 1;
      noise += static_cast<char>(headerLike ? std::uniform_int_distribution<int>(0xD0, 0xD9)(rng_)
                                            : std::uniform_int_distribution<int>(0, 255)(rng_));
    }
  if (f.turnaroundMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(f.turnaroundMs));
  // Counted before it goes out: the client may act on the reply before Send returns.
  ++replies_;
  Send(noise + reply, f.baud);
}

std::chrono::nanoseconds TSimLine::WireTime(std::size_t bytes, int baud) {
  // Example: 10 bytes at 9600 baud give 100e9 / 9600 ns, about 10.4 ms.
  return std::chrono::nanoseconds(static_cast<std::int64_t>(bytes) * 10'000'000'000LL / baud);
}

void TSimLine::Send(const std::string& bytes, int baud) {
  // Paced against the start so that sleeping late never adds up over a reply.
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t chunk = baud > 0 ? 1 : bytes.size() - i;
    const ssize_t n = ::write(master_, bytes.data() + i, chunk);
    if (n > 0) {
      i += static_cast<std::size_t>(n);
      bytesOut_ += n;
      if (baud > 0) std::this_thread::sleep_until(start + WireTime(i, baud));
      continue;
    }
    // The master is non-blocking: a failed write waits up to a second for room, and the rest of
    // the reply is abandoned if none comes.
    pollfd p{master_, POLLOUT, 0};
    if (::poll(&p, 1, 1000) <= 0) return;
  }
}

}  // namespace kelmar::sim
