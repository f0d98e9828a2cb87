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
#include "session/service_session.h"

namespace kelmar {

// The snapshot could not be made (why): the front end asks the user, or
// answers from its options; answer(true) writes without it.
using TAskWithoutSnapshot = std::function<void(const std::string& why, std::function<void(bool write)> answer)>;

struct TWriteOptions {
  bool snapshot = true;  // false: the user said to write without one
  TAskWithoutSnapshot askWithoutSnapshot;  // empty: a failed snapshot refuses the write
};

// Why the image in the document may not be written into a device: a record
// repeated or foreign to the kind, a value that cannot be written, a
// configuration the rules refuse. Empty when it may.
std::string ImageWriteProblem(TXmlTree& doc);

struct TRestoreResult : TOpResult {
  std::vector<TImageWriteIssue> issues;  // values refused or read back different
  bool snapshotRefused = false;          // the write did not start for want of a snapshot
  bool imageWritten = false;             // every value went out (the read-back may not have)
  std::string writtenBeforeStop;         // after a stop: what reached the device, in words
};

// Writes the image in the session's document into the device.
void RestoreImage(TServiceSession& s, const TWriteOptions& options, IProgressSink* sink,
                  std::function<void(const TRestoreResult&)> done);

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
