// The values an image would write, held against the parameter descriptions
// before any device is touched: the window's image write and the command
// line's restore both refuse a bad image with this one rule.
#pragma once

#include <string>

namespace kelmar {

class TXmlTree;

// Empty when every value of a number parameter holds numbers; otherwise the
// first bad one, "Параметр 110 (110.-1.1): Значение "1x1" не является
// числом". Values with a read error and typed sub-elements are left to the
// write's own conversion. The document is not changed.
std::string ImageValuesProblem(TXmlTree& doc);

}  // namespace kelmar
