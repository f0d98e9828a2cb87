// Writes that change what a device holds: an image restored, a configuration,
// the administrator password, registers, parameter values. Each is checked
// before anything is sent, and the ones that overwrite the device's
// configuration or parameters save what it holds first (the snapshot) and
// link it from the write's journal entry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/records.h"
#include "device/service_actions.h"
#include "model/restore_plan.h"
#include "session/service_session.h"

namespace kelmar {

// The snapshot could not be made (why): the front end asks the user, or
// answers from its options; answer(true) writes without it.
using TAskWithoutSnapshot = std::function<void(const std::string& why, std::function<void(bool write)> answer)>;

// A restore has compared the image with the device: what it will write is
// in the plan; answer(write, all) goes on (all: every value, equal or not)
// or writes nothing.
using TConfirmRestore = std::function<void(const TRestorePlan& plan, std::function<void(bool write, bool all)> answer)>;

struct TWriteOptions {
  bool snapshot = true;  // false: the user said to write without one
  TAskWithoutSnapshot askWithoutSnapshot;  // empty: a failed snapshot refuses the write
  bool writeAll = false;  // a restore writes every value, not only those that differ
  TConfirmRestore confirmRestore;  // empty: a restore writes without asking
  // The image may have been read from another device than the connected one
  // (a replaced controller gets its predecessor's image): the user said so,
  // or is asked with both IDs named. false: such an image is refused before
  // anything is sent.
  bool otherDevice = false;
};

// "Образ снят с устройства ID 4711, подключено устройство ID 1638" when the
// image was read from another device than the connected one; empty when it
// is this one's (or either ID is unknown).
std::string ImageOfOtherDevice(TServiceSession& s, TXmlTree& image);

// Why the image in the document may not be written into a device: a record
// repeated or foreign to the kind, a value that cannot be written, a
// configuration the rules refuse. Empty when it may.
std::string ImageWriteProblem(TXmlTree& doc);

// How a write that overwrites the device (a restore, a configuration write) ended.
enum class TWriteOutcome {
  Written,            // every value went out and the operation completed
  NothingToWrite,     // the image equals the device: nothing was sent
  Refused,            // refused before anything was sent (the image, the kind)
  OtherDevice,        // refused: the image is another device's and writing it was not allowed
  NoSnapshot,         // not started: the device could not be read for its snapshot
  SnapshotNotStored,  // not started: the snapshot could not be stored, and nobody said to write without it
  Declined,           // not started: the technician answered not to write
  Stopped,            // stopped by the technician on the way (writtenBeforeStop says what went)
  Failed,             // failed on the way: part of it may have reached the device
};

struct TRestoreResult : TOpResult {
  TWriteOutcome outcome = TWriteOutcome::Failed;
  std::vector<TImageWriteIssue> issues;  // values refused or read back different
  std::string writtenBeforeStop;         // after a stop: what reached the device, in words
  // A restore: what it wrote, as counted before the write, and in words
  // ("записано 1 значение из 756, конфигурация совпадает, не записывалась").
  std::size_t valuesWritten = 0, valuesTotal = 0;
  bool configWritten = false;
  std::string summary;
  // The image's device ID and the connected device's (the journal keeps the
  // image's).
  std::int64_t imageId = 0, deviceId = 0;
  // A configuration write: what the device did not take, read back after
  // the write ("сторона 2, рукавов: 3, в устройстве 2"); empty when it took all.
  std::vector<std::string> notTaken;

  // Nothing was written for want of a snapshot.
  bool WithoutSnapshot() const {
    return outcome == TWriteOutcome::NoSnapshot || outcome == TWriteOutcome::SnapshotNotStored;
  }
  // Something may have reached the device (the configuration shown is no longer its own).
  bool MayHaveWritten() const { return outcome == TWriteOutcome::Stopped || outcome == TWriteOutcome::Failed; }
};

// The question before a restore's first write, naming the connected device.
std::string RestoreQuestionText(TServiceSession& s, const TRestorePlan& plan);

// Writes the image in the session's document into the device: what differs
// from the device read just before (the snapshot, or a read alone when
// there is none), or everything when the options say so.
void RestoreImage(TServiceSession& s, const TWriteOptions& options, IProgressSink* sink,
                  std::function<void(const TRestoreResult&)> done);

// A successful restore in words: "Образ успешно записан в устройство: "
// and what it wrote, or that the image equals the device.
std::string RestoreResultText(const TRestoreResult& r);

// Writes the configuration in the session's document; a "740" restarts on the way.
void WriteConfiguration(TServiceSession& s, const TWriteOptions& options, IProgressSink* sink,
                        std::function<void(const TRestoreResult&)> done);

// The new administrator password; later signed writes go with it.
void ChangeAdminPassword(TServiceSession& s, std::uint32_t password, IProgressSink* sink, TServiceSession::TDone done);

// Registers written as a terminal line ("C2 R52.1 10").
void WriteRegisters(TServiceSession& s, const std::string& line, IProgressSink* sink, TServiceSession::TDone done);

// Parameter values; the written values go into the document. done gets the
// records as they went out, each with its own result.
void WriteParams(TServiceSession& s, TParArray records, IProgressSink* sink,
                 std::function<void(const TOpResult&, const TParArray& written)> done);

}  // namespace kelmar
