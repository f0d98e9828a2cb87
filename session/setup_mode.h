// Setup mode: entering it, leaving it, interface conversion, and the guard
// that returns an "Орвекс-740" to working mode on every way out. A device
// left in setup mode is a dispenser out of service.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "device/cmd_device.h"
#include "session/service_session.h"

namespace kelmar {

// The device needs this pause after leaving setup mode before it takes the
// interface-conversion commands.
inline constexpr int kSoprWaitMs = 2000;

struct TEnterResult : TOpResult {
  std::int64_t id = 0;
  TCmdDevice kind = dvNull;
  std::int32_t programVariant = -1;
  // The device may be in setup mode (identified as a "740", or the request
  // went out before the chain failed): it must be left as a "740" is.
  bool mustLeave = false;
};

// Enters setup mode on the open port (passwords as the device object holds
// them); over288: through the converter, kept alive afterwards. On success
// the session is connected. leaveOnFailure: a failed entry that may have
// switched the device returns it to working mode at once (the command line's
// guard does that itself, and tells when it fails).
void EnterSetupMode(TServiceSession& s, bool over288, bool leaveOnFailure, IProgressSink* sink,
                    std::function<void(const TEnterResult&)> done);

// What a connection asks for: the port (empty: the one already open), the
// administrator password the exchanges go with (none: as the session has
// it), through the converter, and whether a failed entry that may have
// switched the device returns it to working mode at once.
struct TConnectRequest {
  std::string port;
  std::optional<std::uint32_t> password;
  bool over288 = false;
  bool leaveOnFailure = true;
};

// Opens the port in protocol "2.0" (a log that cannot be written refuses
// before anything is sent), sets the password and enters setup mode. On
// success the summary names the kind (its configuration not yet read, no
// dispensing until it is) and what a save read before is forgotten: this
// may be another device.
void Connect(TServiceSession& s, const TConnectRequest& request, IProgressSink* sink,
             std::function<void(const TEnterResult&)> done);

// The end of work with the device: once no action runs, the fills under way
// are stopped and finished (stopFills: the window's; a command's own fill
// stops itself), then the device goes back to working mode (leave: an
// "Орвекс-740" is connected, or an entry may have switched one). done comes
// on the next turn of the session's loop.
struct TEndWorkResult : TOpResult {
  std::string fillsText;  // why not every fill could be stopped (empty: none ran, or all stopped)
  bool left = true;       // the device is back in working mode, or needed no leave
};
void EndWork(TServiceSession& s, bool stopFills, bool leave, IProgressSink* sink,
             std::function<void(const TEndWorkResult&)> done);

// Returns the device to working mode once no action runs: a fresh Orvex
// protocol object, the leave (sent again while it gets no answer, for a few
// seconds), then the mode read back: only a device seen in working mode
// counts. The converter's keep-alive ends with it. A failure's text is
// LeaveFailureText's.
void LeaveSetupMode(TServiceSession& s, IProgressSink* sink, TServiceSession::TDone done);

// The converter's keep-alive ends once no action runs (the channel closes).
void EndConverterKeepAlive(TServiceSession& s);

// Interface conversion: a connected "740" leaves setup mode first and the
// commands follow after the device's pause, in "2.0", Iskra and Orvex; another
// kind gets its command on the port's fresh channel after the same pause.
// The session is no longer connected afterwards.
void ConvertInterfaces(TServiceSession& s, const std::string& port, IProgressSink* sink, TServiceSession::TDone done);

// Returns an "Орвекс-740" that was switched into setup mode to working mode
// when it goes out of scope armed: success, a refusal, an exception, a stop
// request. wait runs the session's loop until its argument holds (false: it
// gave up).
class TSetupModeGuard {
 public:
  using TWait = std::function<bool(const std::function<bool()>& done)>;

  TSetupModeGuard(TServiceSession& s, TWait wait, IProgressSink* sink = nullptr);
  ~TSetupModeGuard();
  TSetupModeGuard(const TSetupModeGuard&) = delete;
  TSetupModeGuard& operator=(const TSetupModeGuard&) = delete;

  void Arm() { armed_ = true; }
  // The device was handed on (interface conversion) or is to stay: nothing to undo.
  void Release() { armed_ = false; }
  bool Armed() const { return armed_; }
  // True while the guard itself talks to the device: a stop request must not
  // cut the way back short.
  bool Leaving() const { return leaving_; }
  // Returns the device to working mode now; the failure's text in the result.
  TOpResult Leave();
  // Told when the leave at scope's end fails (nobody else hears it then).
  std::function<void(const TOpResult&)> OnLeaveFailed;

 private:
  TServiceSession& s_;
  TWait wait_;
  IProgressSink* sink_;
  bool armed_ = false;
  bool leaving_ = false;
};

// "Не удалось вернуть устройство в рабочий режим: <why>".
std::string LeaveFailureText(const std::string& why);

}  // namespace kelmar
