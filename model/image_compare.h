// Comparing an image with the device before it is written: every
// configuration value and every parameter value of the image whose device
// counterpart differs. The device is read into a second document and
// parameter list, so the image stays as it is shown. The window's
// "Сравнить с устройством" and the command line's "diff" use it alike.
#pragma once

#include <string>
#include <vector>

#include "common/err_code.h"

namespace kelmar {

class TParamList;
class TXmlTree;

struct TImageDifference {
  std::string what;    // "Сторона 1: адрес", "52 Название параметра"
  std::string addr;    // register address of a parameter value; empty for configuration
  std::string image;   // the value in the image ("—" when it has none)
  std::string device;  // the value in the device ("—" when it has none)
};

// The differences between two documents, configuration first, then the
// parameters in the image's order. names gives parameter names (may be null).
// Identity (ID, protocol read with) does not count: an image may come from
// another device of the kind.
std::vector<TImageDifference> CompareImages(TXmlTree& image, TXmlTree& device, const TParamList* names);

// A configuration written, compared with the one read back right after:
// each value the device holds differently ("Сторона 2: количество рукавов: 3,
// в устройстве 2"); values the device does not report are not counted.
std::vector<std::string> ConfigurationNotTaken(TXmlTree& written, TXmlTree& readBack);
// "Устройство не приняло: ..." for those values; empty when there are none.
std::string NotTakenText(const std::vector<std::string>& notTaken);

// Gives the device document one empty value element per value of the image,
// so a read of all parameters reads exactly what the image holds.
void BuildCompareSection(TXmlTree& image, TXmlTree& device);

}  // namespace kelmar
