// The rules of the parameters page and the value editor, without widgets:
// the texts and colours of the rows, the filter, the instance menus of a
// group, the editor's table shape and its cell-to-element mapping, applying
// one value to every element, and when writing is offered.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace kelmar {

class TParam;
class TParamList;
class TXmlTree;
struct TDevInfo;

// "Параметры " + the scope's word; throws EUserError "Неизвестная группа
// параметров" for a number that is none.
std::string GroupRowText(int group);
// Name, then ", " and the units when there are any.
std::string ParamNameText(const TParam& p);
// The value column: "[не поддерживается]", the common value, "[error]",
// "...", "... (с ошибками)"; "EXCEPTION!" when the text cannot be made.
std::string ParamValueText(const TParam& p);

// What "..." in the value column stands for: nothing read yet, or values
// that differ between the elements (sides, nozzles...); empty for any other text.
std::string ParamValueToolTip(const TParam& p);

enum class TValueColor { Default, Red, Green, Blue };
TValueColor ParamValueColor(const TParam& p);

// Code or name contains the text, letter case ignored; empty matches all.
bool FilterMatches(const TParam& p, const std::string& filter);

// A group's instance menu: radio items, or sub-menus of items (nozzles).
struct TInstanceItem {
  std::string caption;
  int tag = 0;  // the element the value column then shows; 0 for none
};
struct TInstanceMenu {
  std::vector<TInstanceItem> items;
  struct TSub {
    std::string caption;
    std::vector<TInstanceItem> items;
  };
  std::vector<TSub> subMenus;
  bool Empty() const { return items.empty() && subMenus.empty(); }
};
// nozzlesPerSide: the nozzle count of every side, in side order. Nozzle
// items carry their true element, (side - 1) * M + nozzle with M the largest
// count, and a side offers only the nozzles it has.
TInstanceMenu InstanceMenu(int group, const TDevInfo& info, const std::vector<int>& nozzlesPerSide);

// The value editor's table for a scope.
struct TEditorShape {
  int rows = 0;
  std::vector<std::string> columns;    // value columns
  std::vector<std::string> rowLabels;  // one per row
};
TEditorShape EditorShape(int group, const TDevInfo& info);
// The element a value cell edits (row and value column from 0), and whether
// that element exists: a side has only its own nozzles.
int CellElement(int group, int row, int column, const TDevInfo& info);
bool CellExists(int group, int row, int column, const std::vector<int>& nozzlesPerSide);

// Whether a typed text can become the parameter's value: a named value, a
// list item, or numbers the device format reads; checked as it is typed, so a
// wrong text is refused with a message, never met later as a failed write.
bool TypedValueAcceptable(const TParam& p, const std::string& text);
// The refusal of a typed text: "Недопустимое значение: <text>", and for a
// mask parameter a value of its form ("Пример: 03.11.2021 11:20:03"). The
// places typed into a mask are echoed between its literals ("03.11").
std::string RefusedValueText(const TParam& p, const std::string& text);
// That example alone, empty for a parameter without a mask.
std::string ValueFormatText(const TParam& p);
// The places typed into a mask (no literals) set between its literals, up
// to the last one typed; any other text as it stands.
std::string TypedMaskText(const TParam& p, const std::string& text);

// The single value typed for all elements: a date of fourteen zeros becomes
// the given local time; elements the device refused as unsupported ("5")
// are left alone. Answers whether any element took it.
std::string EffectiveSingleValue(const TParam& p, const std::string& text, const std::tm& now);
// A date-and-time parameter, and a time as its editor's characters
// (day, month, year, hour, minute, second).
bool IsDateTime(const TParam& p);
std::string DateTimeEditText(const std::tm& t);
// The single-value field holds a value: not empty (an emptied field is "no
// value", never the digits typed before) and one the parameter takes.
bool SingleValuePresent(const TParam& p, const std::string& text);
bool ApplyToAllElements(TParam& p, const std::string& text);

// Writing from the editor: connected to a device (not viewing an image),
// configuration read, parameter writable and supported, list read, and
// values to write (elements, or a write-only parameter).
bool EditorWriteEnabled(const TParam& p, bool connected, bool viewMode, bool configRead, bool listRead);
// The write button of the editor: writing allowed, and in single-value mode
// only while the field holds a value, since the field is what is written.
bool EditorWriteReady(bool writeEnabled, bool singleValueMode, bool singleValuePresent);
// Whether the editor may change the value at all (single-value mode).
bool EditorValueEditable(const TParam& p, bool listRead);

// The database's edit masks ("0" a required digit, "9" an optional one,
// ";0;_" suffix) as an input mask of the Qt convention ("9" required, "0"
// optional, ";_" blank); and the characters typed at the mask's places.
std::string InputMaskFromDatabase(const std::string& dbMask);
std::string StripMaskLiterals(const std::string& dbMask, const std::string& displayText);

// The nozzle counts of the document's sides, in side order.
std::vector<int> NozzleCounts(TXmlTree& doc);

}  // namespace kelmar
