/*
 * Turns a parameter's state into the texts, colours, menus and permissions of the parameters page
 * and value editor, with no widgets involved. The value text, tooltip and colour derive from the
 * same checks of Supported, HasErrors and the "5" protocol error. ParamValueToolTip therefore
 * calls ParamValueText and explains only its "..." result. The instance menu, editor shape,
 * CellElement and CellExists share the nozzle layout of ParamInstances: element (side - 1) * M +
 * nozzle, with M the longest side. Mask helpers translate between the database's mask notation and
 * typed or displayed text.
 */
#include "model/param_view.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "common/exceptions.h"
#include "common/num_format.h"
#include "common/text_case.h"
#include "image/xml_tree.h"
#include "parsinfo/param.h"
#include "parsinfo/param_list.h"
#include "codec/orx_codes.h"

namespace kelmar {

namespace {

// Gives the device value all elements share. When elements differ, or the shared value is empty,
// it gives "...".
std::string Common(const TParam& p) {
  std::string v;
  if (p.CommonStrValue(vtDev, v) && !v.empty()) return v;
  return "...";
}

// Tags run from 1 to count, matching 1-based instance numbers; a count of 0 gives no items.
std::vector<TInstanceItem> Numbered(const std::string& word, int count) {
  std::vector<TInstanceItem> items;
  for (int k = 1; k <= count; ++k) items.push_back({word + std::to_string(k), k});
  return items;
}

}  // namespace

std::string GroupRowText(int group) {
  const std::string word = TParamList::ScopeName(group);
  // Any group for which ScopeName gives no word is refused.
  if (word.empty()) throw EUserError("Неизвестная группа параметров");
  return "Параметры " + word;
}

std::string ParamNameText(const TParam& p) { return p.Units().empty() ? p.Name() : p.Name() + ", " + p.Units(); }

std::string ParamValueText(const TParam& p) {
  try {
    // The order matters. Unsupported wins first, then the error-free case, then a common error
    // code shown in brackets, then an error set made only of "5" answers, which still shows the
    // common value.
    if (!p.Supported()) return kNotSupportedText;
    std::string commonCode;
    // An error-free write-only parameter shows an empty cell, since it has no read value.
    if (!p.HasErrors(nullptr, &commonCode)) return p.IOType() == ioWO ? std::string() : Common(p);
    if (!commonCode.empty()) return "[" + ErrToStr(commonCode) + "]";
    if (p.OnlyProtoError("5")) return Common(p);
    return "... (с ошибками)";
  } catch (const std::exception&) {
    return "EXCEPTION!";
  }
}

std::string ParamValueToolTip(const TParam& p) {
  // The tooltip compares against the final text, so error or unsupported states give no tooltip. A
  // failing CommonStrValue means the elements hold different values.
  if (ParamValueText(p) != "...") return {};
  std::string v;
  if (!p.CommonStrValue(vtDev, v)) return "Значения различаются по элементам: выберите элемент в меню группы";
  return "Значение не считано";
}

TValueColor ParamValueColor(const TParam& p) {
  std::string commonErr;
  // Red needs errors that concern the shown element: CommonValueIndex is 0, or the element it
  // names has one. A common error code already shown in brackets does not count, nor do errors
  // that are only "5" answers. Otherwise the colour follows the I/O type.
  if (p.HasErrors(&commonErr, nullptr) && (p.CommonValueIndex() == 0 || p.HasError(p.CommonValueIndex())) &&
      commonErr.empty() && !p.OnlyProtoError("5"))
    return TValueColor::Red;
  if (p.IOType() == ioRO) return TValueColor::Green;
  if (p.IOType() == ioWO) return TValueColor::Blue;
  return TValueColor::Default;
}

bool FilterMatches(const TParam& p, const std::string& filter) {
  return filter.empty() || ContainsNoCase(p.Name(), filter) || ContainsNoCase(p.CodeStr(), filter);
}

TInstanceMenu InstanceMenu(int group, const TDevInfo& info, const std::vector<int>& nozzlesPerSide) {
  TInstanceMenu m;
  switch (group) {
    case 1:
      m.items = Numbered("Сторона ", static_cast<int>(nozzlesPerSide.size()));
      break;
    case 2: {
      // With sides of 3 and 1 nozzles, most is 3. Side 2's only nozzle is tagged 1 * 3 + 1 = 4,
      // the same element ParamInstances gives it.
      const int most = nozzlesPerSide.empty() ? 0 : *std::max_element(nozzlesPerSide.begin(), nozzlesPerSide.end());
      for (std::size_t s = 0; s < nozzlesPerSide.size(); ++s) {
        TInstanceMenu::TSub sub{"Сторона " + std::to_string(s + 1), {}};
        for (int n = 1; n <= nozzlesPerSide[s]; ++n)
          sub.items.push_back({"Рукав " + std::to_string(n), static_cast<int>(s) * most + n});
        m.subMenus.push_back(std::move(sub));
      }
      break;
    }
    case 3:
      if (info.DevType == dv740) m.items = {{"Каналы 1-3", 1}, {"Каналы 4-6", 2}, {"Канал 7", 3}};
      else if (info.ProtoCount >= 2) m.items = Numbered("Драйвер ", info.ProtoCount);
      break;
    case 7:
      if (info.ChanCount() >= 2) m.items = Numbered("Канал ", info.ChanCount());
      break;
    case 8:
      // The third control-system interface of a "740" is its own protocol.
      if (info.DevType == dv740) m.items = {{"Искра", 1}, {"2.0", 2}, {"Орвекс", 3}};
      else if (info.SUCount() >= 2) m.items = Numbered("СУ ", info.SUCount());
      break;
    default:
      break;
  }
  // The "<не выбрано>" item, tag 0, is added only when there is something to choose.
  if (!m.Empty()) m.items.insert(m.items.begin(), {"<не выбрано>", 0});
  return m;
}

TEditorShape EditorShape(int group, const TDevInfo& info) {
  TEditorShape s;
  const auto labelled = [&](int rows, const std::string& word) {
    s.rows = rows;
    s.columns = {"Значение"};
    for (int r = 1; r <= rows; ++r) s.rowLabels.push_back(word + " " + std::to_string(r));
  };
  // Rows past the given names get empty labels, and names past the row count are ignored.
  const auto named = [&](int rows, std::vector<std::string> names) {
    s.rows = rows;
    s.columns = {"Значение"};
    for (int r = 0; r < rows; ++r)
      s.rowLabels.push_back(r < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(r)] : "");
  };
  switch (group) {
    case 0: labelled(1, "Устройство"); break;
    case 1: labelled(info.SideCount, "Сторона"); break;
    case 2:
      labelled(info.SideCount, "Сторона");
      // For nozzles, rows are sides and columns run to the longest side's count; CellExists marks
      // the cells a shorter side lacks.
      s.columns.clear();
      for (int c = 1; c <= info.MaxNozzleCountPerSide; ++c) s.columns.push_back("Рукав " + std::to_string(c));
      break;
    case 3: named(info.ProtoCount, {"Каналы 1-3", "Каналы 4-6", "Канал 7"}); break;
    case 7: labelled(info.ChanCount(), "Канал"); break;
    case 8: named(info.SUCount(), {"Искра", "2.0", "Орвекс"}); break;
    default: break;
  }
  return s;
}

int CellElement(int group, int row, int column, const TDevInfo& info) {
  // Nozzle row 1, column 0 with MaxNozzleCountPerSide 3 gives 0 + 1 + 3 = 4. Every other scope
  // uses the 1-based row and ignores the column.
  return group == 2 ? column + 1 + row * info.MaxNozzleCountPerSide : row + 1;
}

bool CellExists(int group, int row, int column, const std::vector<int>& nozzlesPerSide) {
  if (group != 2) return true;
  // Only the nozzle scope can have missing cells; a row outside the side list counts as missing
  // too.
  return row >= 0 && row < static_cast<int>(nozzlesPerSide.size()) && column < nozzlesPerSide[static_cast<std::size_t>(row)];
}

bool TypedValueAcceptable(const TParam& p, const std::string& text) {
  // An empty text passes here; SingleValuePresent rejects it separately.
  if (text.empty()) return true;
  // Names and items as storing takes them: letter case ignored.
  for (const auto& [name, raw] : p.SpecValues())
    if (EqualsNoCase(name, text)) return true;
  switch (p.ParType()) {
    case ptList: {
      const auto* items = p.Items();
      return items && std::any_of(items->begin(), items->end(),
                                  [&](const std::string& item) { return EqualsNoCase(item, text); });
    }
    case ptNum:
    case ptFloat: {
      bool any = false;
      std::size_t i = 0;
      // Numbers may be several, split on spaces. Repeated spaces give empty pieces, which are
      // skipped, so "1  2.5" checks "1" and "2.5". Every piece must parse, at least one must
      // exist, and the parameter's own check then decides.
      while (i < text.size()) {
        // A missing space gives npos, which min clamps to the text's end so the last piece is
        // taken.
        const std::size_t end = std::min(text.find(' ', i), text.size());
        if (end > i) {
          double d = 0;  // as the value will be sent: every digit kept
          if (!TryTextToFloat(std::string_view(text).substr(i, end - i), d)) return false;
          any = true;
        }
        i = end + 1;
      }
      return any && p.CheckStrValue(text);
    }
    default:
      return p.CheckStrValue(text);
  }
}

std::string ValueFormatText(const TParam& p) {
  if (p.ParType() != ptMask) return std::string();
  // A value that would be taken, not the mask's own notation.
  if (dynamic_cast<const TDateParam*>(&p)) return "Пример: 03.11.2021 11:20:03";
  std::string sample;
  char digit = '1';
  // Mask places get digits 1 to 9 and then start again at 1, and literals are kept. Four places
  // with a dot after two give "12.34".
  for (char c : TMaskParam::MaskPattern(p.Mask())) {
    if (!TMaskParam::IsMaskPlace(c)) {
      sample += c;
      continue;
    }
    sample += digit;
    digit = digit == '9' ? '1' : static_cast<char>(digit + 1);
  }
  return "Пример: " + sample;
}

std::string TypedMaskText(const TParam& p, const std::string& text) {
  if (p.ParType() != ptMask) return text;
  const std::string pattern = TMaskParam::MaskPattern(p.Mask());
  // Typed with its literals already (as on the command line): as it stands.
  for (char c : pattern)
    if (!TMaskParam::IsMaskPlace(c) && c != ' ' && text.find(c) != std::string::npos) return text;
  std::string out;
  std::size_t next = 0;
  // Places are filled from the text in order. Literals are copied until the text runs out, so
  // trailing literals are left off: "0311" for a pattern "dd.dd" gives "03.11". A text longer than
  // the pattern's places comes back unchanged.
  for (char c : pattern) {
    if (next >= text.size()) break;
    out += TMaskParam::IsMaskPlace(c) ? text[next++] : c;
  }
  return next < text.size() ? text : out;
}

std::string RefusedValueText(const TParam& p, const std::string& text) {
  const std::string format = ValueFormatText(p);
  return "Недопустимое значение: " + TypedMaskText(p, text) + (format.empty() ? "" : ". " + format);
}

bool IsDateTime(const TParam& p) { return dynamic_cast<const TDateParam*>(&p) != nullptr; }

std::string DateTimeEditText(const std::tm& t) {
  char buf[32];
  // Fourteen digits with no separators; tm_mon and tm_year are shifted from their zero and 1900
  // bases.
  std::snprintf(buf, sizeof buf, "%.2d%.2d%.4d%.2d%.2d%.2d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour,
                t.tm_min, t.tm_sec);
  return buf;
}

std::string EffectiveSingleValue(const TParam& p, const std::string& text, const std::tm& now) {
  // Only exactly fourteen zeros on a date parameter becomes the given time; any other text is
  // returned as typed.
  if (IsDateTime(p) && text == std::string(14, '0')) return DateTimeEditText(now);
  return text;
}

bool SingleValuePresent(const TParam& p, const std::string& text) {
  return !text.empty() && TypedValueAcceptable(p, text);
}

bool ApplyToAllElements(TParam& p, const std::string& text) {
  if (text.empty()) return false;
  bool any = false;
  for (int num = 1; num <= p.ValuesCount(); ++num) {
    if (p.HasProtoError(num, "5")) continue;
    // StrToValue runs for every element not answered "5", because the call comes before "|| any".
    // The result is true when any element took the value.
    any = p.StrToValue(text, num) || any;
  }
  return any;
}

bool EditorWriteEnabled(const TParam& p, bool connected, bool viewMode, bool configRead, bool listRead) {
  // A write-only parameter with no elements still passes, since it has nothing read to hold
  // values.
  return connected && !viewMode && configRead && p.IOType() != ioRO && p.Supported() && listRead &&
         (p.ValuesCount() > 0 || p.IOType() == ioWO);
}

bool EditorWriteReady(bool writeEnabled, bool singleValueMode, bool singleValuePresent) {
  return writeEnabled && (!singleValueMode || singleValuePresent);
}

bool EditorValueEditable(const TParam& p, bool listRead) {
  // The same rules as writing, but with no connection, view-mode or configuration checks.
  return p.IOType() != ioRO && p.Supported() && listRead && (p.ValuesCount() > 0 || p.IOType() == ioWO);
}

std::string InputMaskFromDatabase(const std::string& dbMask) {
  std::string out;
  for (char c : TMaskParam::MaskPattern(dbMask)) {
    // Swaps the required and optional digit signs between conventions, and keeps "#". Other
    // characters the target reads as mask signs are escaped to stay literals. The blank character
    // follows the ";".
    if (c == '0') out += '9';
    else if (c == '9') out += '0';
    else if (c == '#') out += '#';
    else if (std::string_view("AaNnXx9 0Dd#HhBb><!{}[]\\").find(c) != std::string_view::npos && c != ' ') {
      out += '\\';
      out += c;
    } else out += c;
  }
  return out + ";" + TMaskParam::MaskBlank(dbMask);
}

std::string StripMaskLiterals(const std::string& dbMask, const std::string& displayText) {
  const std::string pattern = TMaskParam::MaskPattern(dbMask);
  const char blank = TMaskParam::MaskBlank(dbMask);
  std::string out;
  for (std::size_t i = 0; i < pattern.size() && i < displayText.size(); ++i)
    if (TMaskParam::IsMaskPlace(pattern[i]) && displayText[i] != blank && displayText[i] != ' ') out += displayText[i];
  return out;
}

std::vector<int> NozzleCounts(TXmlTree& doc) {
  std::vector<int> counts;
  for (const pugi::xml_node s : doc.Sides()) counts.push_back(static_cast<int>(TXmlTree::Nozzles(s).size()));
  return counts;
}

}  // namespace kelmar
