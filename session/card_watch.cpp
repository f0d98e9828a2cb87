/*
 * Keeps the watch's state in a shared TState that every callback reaches through a weak pointer,
 * so a callback arriving after the watch is gone does nothing. Step holds the channel when needed,
 * then ReadOnce reads the register, reports the code and calls Step again while GoOn agrees. A
 * failure, or GoOn declining, releases the channel.
 */
#include "session/card_watch.h"

#include "session/device_reads.h"
#include "session/held_channel.h"

namespace kelmar {

struct TCardWatch::TState : std::enable_shared_from_this<TState> {
  TServiceSession& s;
  TCardWatch& owner;
  THeldChannel channel;
  bool reading = false;
  // Set by the destructor: a callback still holding the state must not reach owner, which dies
  // with the watch.
  bool gone = false;

  TState(TServiceSession& session, TCardWatch& o) : s(session), owner(o), channel(session) {}

  bool GoOn() const { return owner.GoOn && owner.GoOn(); }
  void Release() { channel.Release(); }

  void Fail(const std::string& why) {
    Release();
    if (owner.OnFailed) owner.OnFailed(why);
  }

  void Step() {
    if (reading) return;  // the running step goes on by itself
    reading = true;
    if (channel.Held()) {
      ReadOnce();
      return;
    }
    std::weak_ptr<TState> weak = shared_from_this();
    channel.Hold([weak](const TOpResult& r) {
      const auto self = weak.lock();
      if (!self || self->gone) return;
      if (!r.Ok()) {
        self->reading = false;
        self->Fail(r.text);
        return;
      }
      self->channel.SetHeld();
      if (self->GoOn()) {
        self->ReadOnce();
      } else {
        self->reading = false;
        self->Release();
      }
    });
  }

  void ReadOnce() {
    TParRec par;
    par.SetReg(kCardRegister, 0, 1);  // a plain register: group 0 has no field
    std::weak_ptr<TState> weak = shared_from_this();
    ReadRegister(s, par, nullptr, [weak](const TOpResult& r, const TParRec& read) {
      const auto self = weak.lock();
      if (!self || self->gone) return;
      // Cleared before Step runs again; otherwise Step's guard would stop the next read.
      self->reading = false;
      if (!r.Ok()) {
        self->Fail(r.text);
        return;
      }
      if (self->owner.OnCode) self->owner.OnCode(read.Value.ToStr());
      // An untick between two reads is seen here, and the channel goes.
      if (self->GoOn()) self->Step();
      else self->Release();
    });
  }
};

TCardWatch::TCardWatch(TServiceSession& s) : state_(std::make_shared<TState>(s, *this)) {}

TCardWatch::~TCardWatch() {
  state_->gone = true;
  state_->Release();
}

void TCardWatch::Start() { state_->Step(); }

bool TCardWatch::Busy() const { return state_->reading; }

}  // namespace kelmar
