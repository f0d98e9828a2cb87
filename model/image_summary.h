// What an image document says about its device at a glance: identity, the
// configuration as the configuration page reads it (TConfigTable, one
// reading with one set of defaults) and how many parameters it holds. The
// CLI's "config" and "show" print it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelmar {

class TXmlTree;

struct TNozzleSummary {
  int addr = 0;
  int mode = 0;  // 1: on
};

// -1 and empty texts: the page shows no such cell for the side.
struct TSideSummary {
  int num = 0;
  int nozzles = 0;
  int addr = -1;
  int channel = -1;
  std::string protoName;  // "?" for an index the protocol list lacks
  std::string ifsfAddr;
  std::vector<TNozzleSummary> nozzleList;
};

struct TProtoSummary {
  std::string name;
  // The protocol may serve more than one side on a channel. Not a ban: a
  // protocol without it still serves one side per channel.
  bool allowTwo = false;
};

// A protocol as a listing names it: "Орвекс", or "Орвекс (одна сторона на
// канал)" when it may not serve two sides on a channel.
std::string ProtoSummaryText(const TProtoSummary& p);

struct TImageSummary {
  std::string id;  // as recorded; empty when the image has none
  std::string kind;
  std::string protoName;
  bool allowFueling = false;
  int scheme = -1;  // -1: none
  int sideCount = 0;
  std::vector<TProtoSummary> protocols;
  std::vector<TSideSummary> sides;
  int paramCount = 0;
};

// The summary, or nothing with the reason when the configuration page would
// refuse the document. The document is not changed.
std::optional<TImageSummary> SummarizeImage(const TXmlTree& tree, std::string& error);

}  // namespace kelmar
