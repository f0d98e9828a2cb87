// The doors to the device that only the use-case units of session/ (and the
// tests' fixtures) pass: the device object, the connection, the raw road of
// an action, the snapshot and image chains, the fills under way. Front ends
// never include this header (tools/check_layers.sh refuses it): they get
// operations and typed results.
#pragma once

#include "device/connection.h"
#include "device/device.h"
#include "session/compare_image_chain.h"
#include "session/save_image_chain.h"
#include "session/service_session.h"
#include "session/snapshot_chain.h"

namespace kelmar {

class TSessionInternal {
 public:
  static TDev740& Device(TServiceSession& s) { return s.Device(); }
  static TConnection& Connection(TServiceSession& s) { return s.Connection(); }
  static TCommonInfo& Info(TServiceSession& s) { return s.MutableInfo(); }
  static void SummarizeDocument(TServiceSession& s) { s.SummarizeDocument(); }
  static TSnapshotChain& Snapshots(TServiceSession& s) { return s.Snapshots(); }
  static void LinkNextSnapshot(TServiceSession& s, const std::string& file) { s.LinkNextSnapshot(file); }
  // The journal's hook of this session; null without a journal.
  static TJournalRecorder* Recorder(TServiceSession& s) { return s.recorder_.get(); }
  static TSaveImageChain& SaveChain(TServiceSession& s) { return s.SaveChain(); }
  static TCompareImageChain& CompareChain(TServiceSession& s) { return s.CompareChain(); }
  static auto& FillsUnderWay(TServiceSession& s) { return s.FillsUnderWay(); }
  static auto& SideStatus(TServiceSession& s) { return s.SideStatus(); }
  static void Run(TServiceSession& s, TServiceSession::TActionStart start, TErrWording wording, IProgressSink* sink,
                  TServiceSession::TDone done, TServiceSession::TActionRead read = nullptr) {
    s.Run(std::move(start), wording, sink, std::move(done), std::move(read));
  }
  static void Later(TServiceSession& s, std::function<void()> fn) { s.Later(std::move(fn)); }
  static void RunChain(TServiceSession& s, std::function<void(TServiceSession::TDone finish)> start,
                       IProgressSink* sink, TServiceSession::TDone done, bool exchanges = true) {
    s.RunChain(std::move(start), sink, std::move(done), exchanges);
  }
  static void AfterDeviceAnswered(TServiceSession& s, const std::function<void()>& start) {
    s.AfterDeviceAnswered(start);
  }
};

// Short forms for the use-case units.
inline TDev740& DeviceOf(TServiceSession& s) { return TSessionInternal::Device(s); }
inline TConnection& ConnectionOf(TServiceSession& s) { return TSessionInternal::Connection(s); }
inline void RunAction(TServiceSession& s, TServiceSession::TActionStart start, TErrWording wording,
                      IProgressSink* sink, TServiceSession::TDone done, TServiceSession::TActionRead read = nullptr) {
  TSessionInternal::Run(s, std::move(start), wording, sink, std::move(done), std::move(read));
}
// A result for the front end on the next turn (see TServiceSession::Later).
inline void Later(TServiceSession& s, std::function<void()> fn) { TSessionInternal::Later(s, std::move(fn)); }
inline void RunChain(TServiceSession& s, std::function<void(TServiceSession::TDone finish)> start,
                     IProgressSink* sink, TServiceSession::TDone done, bool exchanges = true) {
  TSessionInternal::RunChain(s, std::move(start), sink, std::move(done), exchanges);
}

}  // namespace kelmar
