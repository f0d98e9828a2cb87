// The watch on the card reader of the display test: the channel held open
// and the card register read again and again, each code told, until the
// watch is no longer wanted or a read fails; the channel released when it
// ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "session/service_session.h"

namespace kelmar {

// Where the device shows the code of the card held to its reader.
inline constexpr std::int32_t kCardRegister = 570;

class TCardWatch {
 public:
  explicit TCardWatch(TServiceSession& s);
  // Nothing more is read or told; a held channel is released.
  ~TCardWatch();
  TCardWatch(const TCardWatch&) = delete;
  TCardWatch& operator=(const TCardWatch&) = delete;

  // Asked after each step: false ends the watch (the channel goes).
  std::function<bool()> GoOn;
  // Each code read, in the terminal's form.
  std::function<void(const std::string& code)> OnCode;
  // The watch ended on a failure (the channel or a read): its text.
  std::function<void(const std::string& why)> OnFailed;

  // Starts the watch (one already running goes on by itself).
  void Start();
  // A read or the opening of the channel is under way.
  bool Busy() const;

 private:
  struct TState;
  std::shared_ptr<TState> state_;
};

}  // namespace kelmar
