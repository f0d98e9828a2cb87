// What a journal of changes is told about every write made to a device: the
// change before the first byte goes out, and its result after. The session
// decides what is told; the journal itself (a database) lives above.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelmar {

struct TChangeValue {
  TChangeValue() = default;
  TChangeValue(std::string c, std::string inst, std::string oldV, std::string newV)
      : code(std::move(c)), instance(std::move(inst)), oldValue(std::move(oldV)), newValue(std::move(newV)) {}

  std::string code;      // parameter code
  std::string instance;  // register address, "110.-7.2"
  std::string oldValue;  // the value the program last read; empty when none
  std::string newValue;  // the value written
  std::string refused;   // the device's refusal of this value; empty when taken or not known
  bool adjusted = false;  // written under the adjustment password
};

struct TChangeNotice {
  std::string kind;  // device kind name, "740"
  std::int64_t deviceId = 0;
  std::string operation;  // "Запись параметра", "Восстановление образа", ...
  std::vector<TChangeValue> values;
  std::optional<std::int64_t> imageDeviceId = std::nullopt;  // a restore or configuration write: the image's device
};

class IChangeJournal {
 public:
  virtual ~IChangeJournal() = default;
  // Recorded before the write starts, as not completed; the handle is for
  // Finished (0 when nothing could be recorded).
  virtual std::int64_t Started(const TChangeNotice& notice) = 0;
  // result: empty when done, else the text of the refusal or interruption.
  virtual void Finished(std::int64_t handle, bool done, const std::string& result) = 0;
  // The write was refused before anything went out: none of its values was written.
  virtual void FinishedUnwritten(std::int64_t handle, const std::string& result) = 0;
  // The device refused the entry's value number `value` (in the order of the
  // notice), with the refusal's text; said before Finished.
  virtual void Refused(std::int64_t handle, std::size_t value, const std::string& text) = 0;
  // Value number `value` as the device held it when read back after the
  // write: the entry's new value (said before Finished).
  virtual void ReadBack(std::int64_t handle, std::size_t value, const std::string& text) = 0;
};

}  // namespace kelmar
