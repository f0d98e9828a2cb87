// The parameter database in memory: one description per parameter (names,
// codes in every protocol, access, ranges, named values, groups, flags),
// sorted by Orvex code, and the one global list the parameter values consult.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/proto_type.h"
#include "values/orx_values.h"

namespace kelmar {

class TParInfoList;

struct TParRange {
  std::string min, max, dev, diskr;
  bool Exists() const { return min != max; }
  void Clear() { min.clear(), max.clear(), diskr.clear(); }
};
using TParRanges = std::vector<TParRange>;

// A named value: the raw value and its name.
struct TSpecValue {
  std::string value;
  std::string name;
};

class TParInfo {
 public:
  static constexpr int kNoCode = -1;

  const TParInfoList* Owner() const { return fOwner; }
  int CodeOrvex() const { return fCode; }
  int Code20() const { return fCode20; }
  int Code2N() const { return fCode2N; }
  int CodeIskra() const { return fCodeIskra; }
  const std::string& Key() const { return fKey; }
  const std::string& Name() const { return fName; }
  const std::string& Units() const { return fUnits; }
  const std::string& Group() const { return fGroup; }  // "|a|b|"
  const std::string& JScript() const { return fJScript; }
  TIOType IOType() const { return fIOType; }
  bool IsUst() const { return fIsUst; }
  bool IsHidden() const { return fIsHidden; }
  bool IsIOPort() const { return !fIOClass.empty(); }
  bool Visible() const { return !(fIsService || fIsCfg || fIsCustomHide); }
  bool IsService() const { return fIsService; }
  bool IsCfg() const { return fIsCfg; }
  bool CustomHide() const { return fIsCustomHide; }
  bool IsOld() const { return fIsOld; }
  const std::string& IOClass() const { return fIOClass; }
  const std::string& ElemName() const { return fElemName; }
  int Order() const { return fOrder; }
  const TParRanges& Ranges() const { return fRanges; }
  const std::vector<std::string>& OverloadList() const { return fOverloadList; }
  // Named values; nothing when the parameter has none.
  const std::optional<std::vector<TSpecValue>>& SpecValues() const { return fSpecValues; }

  int DataIndex = -1;  // free for the user of the list

  // The code in a protocol; the Orvex code when it has none there.
  int GetProtoCode(TProtoType proto) const;
  // "0x4F" for the short codes of "2.0", "2-Н" and BG-PDE; decimal otherwise.
  std::string GetProtoCodeStr(TProtoType proto) const;
  // "2.0: 0x47, Искра: 12" for the protocols whose code text differs.
  std::string AllCodes() const;
  // The short part (before "<hr />") unless needFull.
  std::string Desc(bool needFull) const;
  std::string URL() const;
  bool IsDT() const { return fCode == 125 || fCode == 629; }
  bool IsInGroup(std::string_view groupName) const;
  bool MatchText(std::string_view text) const;
  std::string ElemNameEx(int index) const;
  bool GetValueBySpec(std::string_view specValue, std::string& name) const;
  std::string Tag() const { return std::to_string(fCode); }
  const std::string& ShortScript() const { return fJScript; }
  std::string Script() const;
  std::string FullScript() const { return Script(); }

 private:
  friend class TParInfoList;

  const TParInfoList* fOwner = nullptr;
  int fCode = kNoCode;
  TIOType fIOType = ioRW;
  std::string fKey, fName, fUnits;
  int fCode2N = kNoCode, fCodeIskra = kNoCode, fCode20 = kNoCode;
  std::string fDesc, fGroup, fJScript;
  std::optional<std::vector<TSpecValue>> fSpecValues;
  bool fIsUst = false, fIsHidden = false;
  std::string fIOClass, fElemName;
  int fOrder = 50;
  TParRanges fRanges;
  std::vector<std::string> fOverloadList;
  bool fIsOld = false, fIsService = false, fIsCfg = false, fIsCustomHide = false;
};

using IParInfo = std::shared_ptr<TParInfo>;

// A thin accessor over a database document.
class TParsInfoWrapper {
 public:
  explicit TParsInfoWrapper(pugi::xml_document* xml) : fXml(xml) {}
  pugi::xml_document* XML() const { return fXml; }
  // The root's "buildDate"; nothing when absent or unreadable.
  std::optional<TorxDateTime> BuildDate() const;
  std::vector<pugi::xml_node> GetPars() const;
  std::vector<pugi::xml_node> GetErrors() const;
  std::vector<pugi::xml_node> GetEvents() const;
  std::vector<pugi::xml_node> GetSpaces() const;
  pugi::xml_node FindParamByCode(int code) const;
  // The offered groups: every "PAR_GROUPS\group" except hidden, service and obsolete.
  std::vector<std::string> GetGroupsList(const std::function<std::string(const std::string&)>& translate) const;
  std::vector<int> GetParCodes() const;
  // The first "PAR" code that is not an integer: such a document is damaged.
  std::optional<std::string> FirstBadCode() const;

 private:
  std::vector<pugi::xml_node> Children(const char* section, const char* name) const;
  pugi::xml_document* fXml;
};

class TParInfoList {
 public:
  TParInfoList() = default;
  explicit TParInfoList(pugi::xml_document* xml) { LoadFromXml(xml); }
  TParInfoList(const TParInfoList&) = delete;  // entries point at their list
  TParInfoList& operator=(const TParInfoList&) = delete;

  // Replaces the content; entries still referenced elsewhere stay valid.
  // Entries that fail are skipped and reported through OnWarning. A damaged
  // document (a "code" that is not an integer) changes nothing: false, and
  // the list keeps its last good content.
  bool LoadFromXml(pugi::xml_document* xml);

  int Count() const { return static_cast<int>(fList.size()); }
  // Throws std::out_of_range outside 0..Count-1.
  TParInfo& Items(int index) const;
  const IParInfo& Item(int index) const { return fList.at(static_cast<std::size_t>(index)); }
  const std::vector<std::string>& Groups() const { return fGroups; }
  const std::string& CommonJS() const { return fCommonJS; }
  std::optional<TorxDateTime> ActualDate() const { return fActualDate; }
  const std::string& LastLoadReport() const { return fReport; }

  int IndexByCode(int orvexCode) const;  // the first with that code; -1 when none
  bool FindByCode(int orvexCode, IParInfo& par) const;
  int IndexByKey(std::string_view key) const;
  std::vector<int> GetAllInGroup(std::string_view groupName) const;
  std::vector<int> GetIOPorts() const;
  std::vector<int> GetLinkPorts() const;

  // Told the report of entries that could not be loaded.
  std::function<void(const std::string&)> OnWarning;

 private:
  void SetCommonJS(std::string script);
  IParInfo LoadEntry(const pugi::xml_node& par, int code) const;

  std::vector<IParInfo> fList;
  std::vector<std::string> fGroups;
  std::string fCommonJS;
  std::optional<TorxDateTime> fActualDate;
  std::string fReport;
};

// The database texts' translation hook; returns its argument.
std::string TranslatePars(const std::string& text);

// Integers in decimal or "0x" hexadecimal; nothing for anything else.
std::optional<int> ParseDbInt(std::string_view text);

// The one global list, created by the first hand-over of a database.
TParInfoList* ParsInfo();
void SetParsInfo(pugi::xml_document* xml);
void FreeParsInfo();

// True when this computer belongs to the maker's LAN group "ORVEX".
bool IsOrvex();
// The issue-tracker address the parameter links go to.
void SetTrackerBase(std::string base);

}  // namespace kelmar
