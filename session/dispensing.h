// Dispensing through the session: the side's status polled (and remembered,
// so the session knows where a fill runs), its commands, the dose, and the
// test fill as one run: dose, start, poll until the side stops, finish. A fill
// is stopped and finished on every way out: the user's stop, the window
// closed, Ctrl-C or a termination request.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "device/fuel_info.h"
#include "model/fill_rules.h"
#include "session/service_session.h"

namespace kelmar {

struct TPollResult : TOpResult {
  TFuelInfo info;
  TFuelMask mask = 0;  // the mask asked for, without what the device does not support
};

// The exchange's reply was lost or damaged: the command may have been taken.
bool ReplyLostOrDamaged(const TOpResult& r);

// "У устройства 2 стороны" (with the plural forms).
std::string SideCountText(std::int64_t sides);
// A side, and a nozzle of it (nozzle 0: none asked), the device has: the
// side count (register 128) and the side's nozzle count are read first, and
// one the device lacks is refused before anything is sent to that side. A
// device that does not tell its sides lets the side's own reply decide.
void CheckSideExists(TServiceSession& s, std::int32_t side, std::int32_t nozzle, TServiceSession::TDone done);

// One status request; the side's status is remembered on success.
void PollSide(TServiceSession& s, TFuelMask mask, std::int32_t side, std::function<void(const TPollResult&)> done);
// A refusal is worded for the command's own code. portLetGo: the port was let
// go since the side's status was last read (the window between the
// technician's steps); the side is read first and, when it is no longer
// where it was left, nothing is sent: kSideChangedOutside.
void FuelCommand(TServiceSession& s, TFuelCmd cmd, std::int32_t side, TServiceSession::TDone done,
                 bool portLetGo = false);
void SetSideDose(TServiceSession& s, const TFuelDoseInfo& dose, std::int32_t side, TServiceSession::TDone done);

// The side was started and has not been finished: it may be pumping.
bool FillRunning(const TFuelStatus& status);
// The sides whose last status shows a fill running.
std::vector<std::int32_t> RunningFills(TServiceSession& s);

inline constexpr const char* kStopUnconfirmed = "Налив прерван: сторона не подтвердила останов";

struct TFillResult : TOpResult {
  TFuelInfo info;          // the last status read
  bool stopGiven = false;  // the side was stopped before its dose was reached
  bool interrupted = false;
};

// A test fill on one side: the dose, the start, polls until the side stops,
// the finish. Stop() is the user's interrupt: from whatever state, the side is
// stopped and finished, within a bound; a side found free is done.
class TTestFill {
 public:
  // Polls of a side that is not moving yet are this far apart.
  static constexpr std::chrono::milliseconds kPollPause{100};
  // After an interrupt the side must be free again within this bound.
  static constexpr std::chrono::seconds kStopBound{4};
  // A fill that failed once its start may have reached the side is stopped
  // and finished within this bound (longer: the line is failing).
  static constexpr std::chrono::seconds kRescueBound{15};
  // Commands lost or damaged one after another before the fill gives up;
  // status reads (which the protocol has asked again already) the same.
  static constexpr int kLineRetries = 5;
  static constexpr int kPollRetries = 2;

  TTestFill(TServiceSession& s, std::int32_t side);
  ~TTestFill();
  TTestFill(const TTestFill&) = delete;
  TTestFill& operator=(const TTestFill&) = delete;

  // Each status read while the fill runs.
  std::function<void(const TFuelInfo&)> OnStatus;

  void Start(const TFuelDoseInfo& dose, std::function<void(const TFillResult&)> done);
  // Only stops and finishes the side (a fill found running at the end).
  void StopOnly(std::function<void(const TFillResult&)> done);
  void Stop();
  // Nothing more is sent and done is not called (the program gives up waiting).
  void Abandon();
  bool Finished() const;

 private:
  struct TState;
  std::shared_ptr<TState> state_;
};

// Stops and finishes every side where a fill runs, one after another.
void StopRunningFills(TServiceSession& s, TServiceSession::TDone done);

}  // namespace kelmar
