// The continuous dispensing poll: the channel held open for the loop, one
// side's status read every kPace, a lost or damaged reply tried again at the
// next round, the loop ended after TPollFailures says so or when the device
// reports nothing more to read; the channel released whenever the loop ends.
// A single status request goes the same way without holding the channel.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "session/dispensing.h"

namespace kelmar {

class TDispensingPoll {
 public:
  static constexpr std::chrono::milliseconds kPace{250};

  explicit TDispensingPoll(TServiceSession& s);
  // Nothing more is read or told; a held channel is released.
  ~TDispensingPoll();
  TDispensingPoll(const TDispensingPoll&) = delete;
  TDispensingPoll& operator=(const TDispensingPoll&) = delete;

  // The side the next round reads (-1: none, and a held channel goes).
  std::function<int()> Side;
  // Whether the loop goes on after this round (the box ticked, the page
  // shown, the window not closing): false releases the channel.
  std::function<bool()> GoOn;
  // Each status read, or its failure's text.
  std::function<void(const TPollResult&)> OnPoll;
  // How the loop ended by itself.
  struct TEnd {
    std::string why;              // the failure's text; empty: the device has nothing more to report on the side
    bool channelRefused = false;  // the channel could not be held (no round was read)
  };
  std::function<void(const TEnd& end)> OnEnded;
  // Nothing is in flight any more after a completion (the window, closing,
  // waits for this).
  std::function<void()> OnSettled;

  // Holds the channel and polls round after round (a loop already running
  // goes on by itself).
  void Start();
  // A status read now: the next round at once while looping, else one
  // request on its own.
  void Request();
  // The loop ends: the channel goes now, or after the round in flight.
  void Stop();
  // A round or the opening of the channel is under way.
  bool Busy() const;
  // The loop's channel is held open.
  bool Holding() const;

 private:
  struct TState;
  std::shared_ptr<TState> state_;
};

}  // namespace kelmar
