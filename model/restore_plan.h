// What a restore writes into a device it has just read: the values of the
// image that differ from the device's, and the configuration only when it
// differs (writing it restarts a "740" for nothing otherwise). The read of
// the device is the snapshot taken before the write, or a read made for the
// comparison alone.
#pragma once

#include <cstddef>
#include <locale>
#include <cstdint>
#include <string>

#include "device/service_actions.h"

namespace kelmar {

class TXmlTree;

struct TRestorePlan {
  TImageWriteSelection write;      // what goes out
  std::size_t valuesWritten = 0;   // parameter values written (a register written twice counts once)
  std::size_t valuesTotal = 0;     // parameter values the image holds for writing
  bool configDiffers = true;

  bool WritesNothing() const { return !write.config && valuesWritten == 0; }
};

// Whether writing the image's configuration would change the device's: the
// common part, the sides and nozzles, and every record the configuration
// write sends, compared as the read-back compares values.
bool ConfigurationDiffers(TXmlTree& image, TXmlTree& device);

// The plan for the image against the device's document (null: the device
// could not be read for comparison, or all: the user wants everything
// written). A differing configuration is written with every value: the
// device restarts with it and what was read before no longer holds. A
// written cost format (446) takes the price format (445) after it, as a
// whole restore does. Throws EUserError as BuildImageWriteList.
TRestorePlan PlanRestore(TXmlTree& image, TXmlTree* device, const std::locale& loc, const TCodeSet& readOnly,
                         bool all);

// "записано 1 значение из 756, конфигурация совпадает, не записывалась";
// for a plan that writes nothing: "Образ совпадает с устройством, ничего не записано".
std::string RestoreSummary(const TRestorePlan& plan);

// The question before a restore's first write, naming the device and what
// will change: "Записать образ в устройство Орвекс-740 (ID 1638)? ...".
std::string RestoreQuestion(const std::string& device, std::int64_t id, const TRestorePlan& plan);

}  // namespace kelmar
