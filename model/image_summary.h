// What an image document says about its device at a glance: identity,
// configuration summary and how many parameters it holds. The CLI's "show"
// and the main window's device summary read it the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelmar {

class TXmlTree;

struct TNozzleSummary {
  int addr = 0;
  int mode = 0;
};

struct TSideSummary {
  int num = 0;
  int nozzles = 0;
  int addr = 0;
  int channel = 0;
  std::string protoName;
  std::string ifsfAddr;  // empty when the side has none
  std::vector<TNozzleSummary> nozzleList;
};

struct TProtoSummary {
  std::string name;
  bool allowed = true;
};

struct TImageSummary {
  std::string id;  // as recorded; empty when the image has none
  std::string kind;
  std::string protoName;
  bool allowFueling = true;
  int scheme = 0;
  int sideCount = 0;
  std::vector<TProtoSummary> protocols;
  std::vector<TSideSummary> sides;
  int paramCount = 0;
};

TImageSummary SummarizeImage(TXmlTree& tree);

}  // namespace kelmar
