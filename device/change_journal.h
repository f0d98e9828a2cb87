// What the device tells a journal of changes about every write it makes: the
// change before the first byte goes out, and its result after. The journal
// itself (a database) lives above the device layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelmar {

struct TChangeValue {
  std::string code;      // parameter code
  std::string instance;  // register address, "110.-7.2"
  std::string oldValue;  // the value the program last read; empty when none
  std::string newValue;  // the value written
};

struct TChangeNotice {
  std::string kind;  // device kind name, "740"
  std::int64_t deviceId = 0;
  std::string operation;  // "Запись параметра", "Восстановление образа", ...
  std::vector<TChangeValue> values;
};

class IChangeJournal {
 public:
  virtual ~IChangeJournal() = default;
  // Recorded before the write starts, as not completed; the handle is for
  // Finished (0 when nothing could be recorded).
  virtual std::int64_t Started(const TChangeNotice& notice) = 0;
  // result: empty when done, else the text of the refusal or interruption.
  virtual void Finished(std::int64_t handle, bool done, const std::string& result) = 0;
};

}  // namespace kelmar
