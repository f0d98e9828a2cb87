// The instances of a parameter and their register addresses, by the
// parameter's scope (device, side, nozzle, driver, channel, control system):
// the empty value records a read of all parameters fills, and the write
// records of the instances the user changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/records.h"
#include "device/cmd_device.h"

namespace kelmar {

class TXmlTree;
class TParam;
class TParamList;
struct TDevInfo;

struct TParamInstance {
  int num = 0;                               // instance number of the parameter's values (1-based)
  std::vector<std::int32_t> groupAndIndex;  // for orxBuildRegAddr
  std::string caption;                       // "Сторона 1, рукав 2"; empty for a single instance
};

// The name of instance k of a scope (group) as the parameter pages show it:
// "Сторона 2", "Каналы 1-3" (a "740"'s drivers), "Канал 2", "СУ 1".
std::string InstanceCaption(int group, int k, TCmdDevice kind);

// Every instance a read creates a value element for, in value order. Nozzle
// instances are laid out side by side with room for the longest side, so
// instance (s - 1) * M + n is nozzle n of side s. Throws EUserError
// "Неизвестный тип параметра" for a scope without read and write support.
std::vector<TParamInstance> ParamInstances(int group, TXmlTree& doc, const TDevInfo& info);

// Rebuilds the "PAR" records of the parameters first..last with one empty
// value element per instance. A side parameter of a device without sides is
// marked unsupported. Nothing is touched when a scope is not supported.
void BuildParamSection(TXmlTree& doc, TParamList& list, int first, int last);

// Write records of the instances of the parameter that were changed and whose
// last read did not answer "not supported". Only existing nozzles are taken.
TParArray CollectWriteRecords(const TParam& p, TXmlTree& doc, const TDevInfo& info);

// After a configuration read: the catalogue for the document's kind and the
// device information its scopes count by (drivers, sides, nozzles per side).
void ApplyConfigToParamList(TXmlTree& doc, TParamList& list);

}  // namespace kelmar
