// The values an image would write, held against the parameter descriptions
// before any device is touched: the window's image write and the command
// line's restore both refuse a bad image with this one rule.
#pragma once

#include <string>

#include "device/service_actions.h"

namespace kelmar {

class TXmlTree;

// Empty when every value of a number parameter holds numbers; otherwise the
// first bad one, "Параметр 110 (110.-1.1): Значение "1x1" не является
// числом". Values with a read error and typed sub-elements are left to the
// write's own conversion. The document is not changed.
std::string ImageValuesProblem(TXmlTree& doc);

// Empty when every parameter record of the image is one the parameter
// catalogue lists for the image's device kind, each code once and each
// register once; otherwise the first offender: "В образе повторяется
// параметр 970", "В образе повторяется значение параметра 970 (970.1)",
// "Параметр 9999 отсутствует в списке параметров устройства этого типа".
// A repeated record would be written twice (the last one wins, unlike what
// a comparison reads); a foreign one is nothing the device should take.
std::string ImageRecordsProblem(TXmlTree& doc);

// Everything that refuses an image before a restore touches the device, in
// this order: its records, its values. Empty when it may be written.
std::string ImageRestoreProblem(TXmlTree& doc);

// The parameters of the image's kind that the catalogue has read-only: a
// restore leaves them out (the device would refuse them).
TCodeSet ImageReadOnlyCodes(TXmlTree& doc);

}  // namespace kelmar
