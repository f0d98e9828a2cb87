// The channel a polling loop keeps open between its reads (the dispensing
// poll, the card watch): opened and left open in turn with the other
// exchanges, released when the loop ends; a keep-alive may still hold it.
// A page's loop may outlive the session (the window lets the session go
// before its pages): once the session has gone, nothing is released.
#pragma once

#include <functional>
#include <memory>

#include "session/service_session.h"

namespace kelmar {

class THeldChannel {
 public:
  explicit THeldChannel(TServiceSession& s) : s_(s), sessionAlive_(s.Lifetime()) {}

  // Asks the device to keep the channel open; done's success makes it held.
  // (done is the caller's own, guarded against its end: nothing of this
  // object is captured.)
  void Hold(TServiceSession::TDone done);
  void SetHeld() { held_ = true; }
  bool Held() const { return held_; }
  // The channel goes (closed unless a keep-alive holds it).
  void Release();
  bool SessionGone() const { return sessionAlive_.expired(); }

 private:
  TServiceSession& s_;
  std::weak_ptr<const void> sessionAlive_;
  bool held_ = false;
};

// Runs a chain of actions with the channel held from its first exchange to
// its last, so that no other program gets in between two of its actions (a
// restore corrupted half-way); the channel is let go when the chain has
// ended. exchanges false: the chain does not talk to the device, nothing is held.
void RunHeldChain(TServiceSession& s, std::function<void(TServiceSession::TDone finish)> start, IProgressSink* sink,
                  TServiceSession::TDone done, bool exchanges = true);

}  // namespace kelmar
