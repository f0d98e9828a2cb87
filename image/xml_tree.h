// The device image document: a device's identity, configuration and parameter
// values as one XML document, and its signed file form (.dev).
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "values/orx_values.h"

namespace kelmar {

// Replaces everything inside `el` by `text` (no text node when empty). An
// element never holds text and child elements together: the written form
// would put indentation into the text and the image would fail its check.
void SetElementText(pugi::xml_node el, std::string_view text);

// Sets an attribute, keeping its place when it already exists.
void SetAttribute(pugi::xml_node el, std::string_view name, std::string_view value);

class TXmlTree {
 public:
  TXmlTree();  // an empty document: declaration and the root "DEVICE"
  TXmlTree(const TXmlTree&) = delete;
  TXmlTree& operator=(const TXmlTree&) = delete;

  // Replaces the document by a new empty one.
  void Clear();

  pugi::xml_document& Xml() { return fXml; }
  const pugi::xml_document& Xml() const { return fXml; }
  pugi::xml_node Root() const { return fXml.document_element(); }

  // The root's first child with this name, appended empty when missing.
  pugi::xml_node Section(std::string_view name);
  std::vector<pugi::xml_node> Sides() const;
  // The first "SIDE" whose "num" is sideNo; a null node when none.
  pugi::xml_node Side(int sideNo) const;
  static std::vector<pugi::xml_node> Nozzles(pugi::xml_node side);

  // The "PAR" records of "PARAMETERS" (created when missing).
  std::vector<pugi::xml_node> Params();
  // The first "PAR" with this "code"; a new empty one is appended when none.
  pugi::xml_node ParByCode(std::string_view code);
  static std::vector<pugi::xml_node> ParValues(pugi::xml_node par);
  // Appends a "value" whose "addr" is the register's dotted text.
  static void AddEmptyValue(pugi::xml_node par, const TorxValue& addr);

  // Records "par" with attribute "code" under rootNode (the root when null).
  // Get creates the "value"+valueSfx child when missing and returns "" when
  // there is no such record.
  std::string GetValueByCode(pugi::xml_node rootNode, std::string_view code,
                             std::string_view valueSfx = {});
  void SetValueByCode(pugi::xml_node rootNode, std::string_view code, const TorxValue& value,
                      std::string_view desc = {}, std::string_view valueSfx = {});

  // Throws std::invalid_argument when the record is empty or not an integer
  // (std::out_of_range when it does not fit).
  std::int64_t ID();
  void SetID(std::int64_t id);
  std::string ProtoName();
  void SetProtoName(std::string_view name);
  std::string DevTypeName();
  void SetDevTypeName(std::string_view name);
  // True when the record is missing or unreadable.
  bool AllowFueling();
  void SetAllowFueling(bool allow);

  // Signs the document and writes it; an existing file is replaced only once
  // the new one is complete. False with the reason in err.
  bool SaveToFile(const std::filesystem::path& fn, std::string& err);
  // Replaces the document by the file's and checks its signature. After a
  // signature failure the document holds the file's content without "Sign".
  bool LoadFromFile(const std::filesystem::path& fn, std::string& err);

 private:
  pugi::xml_node RootOr(pugi::xml_node node) const { return node ? node : Root(); }
  void AdoptLoaded(pugi::xml_document& loaded);

  pugi::xml_document fXml;
};

// Text messages of the image files.
inline constexpr std::string_view kMsgCantCreateDir = "Не удалось создать директорию";
inline constexpr std::string_view kMsgImageDamaged = "Файл образа поврежден или изменен";

}  // namespace kelmar
