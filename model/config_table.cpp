/*
 * Builds the configuration table: one row per SIDE of an image, each row a run of cells (number,
 * channel, address, IFSF address, protocol, nozzles) chosen by the attributes the side has. Rows
 * are padded with disabled space cells to the widest side, and the title row copies that side's
 * cells. LoadFromXmlTree fills the rows and TCommonInfo, then records every cell's loaded text and
 * mode for HasUnwrittenEdits. SaveToXmlTree writes the rows back onto the SIDE elements with the
 * same number. ShowErrors rebuilds each cell's error flag from checks across all rows and reports
 * the cells whose flag changed; SetChannel and SetProto keep the channel and protocol rules while
 * editing.
 */
#include "model/config_table.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <regex>
#include <set>

#include "device/cmd_device.h"
#include "image/xml_tree.h"

namespace kelmar {

namespace {

// When protoInfoGroup equals this, SetProto gives every side of the same channel group of three
// the same protocol.
constexpr int kChannelGroupNumber = 10;  // the per-side protocol lives in a channel group

// Base 10 with an optional '-'; empty text, blanks, '+' and trailing bytes such as "12a" are
// refused.
bool ParseInt(std::string_view text, int& out) {
  const auto* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, out);
  return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

// An integer attribute of an untrusted document: the default when absent,
// a refusal when present and not a number.
bool IntAttr(pugi::xml_node n, const char* name, int dflt, int& out, std::string& error) {
  const pugi::xml_attribute a = n.attribute(name);
  out = dflt;
  if (!a) return true;
  if (ParseInt(a.value(), out)) return true;
  error = "Некорректное значение \"" + std::string(a.value()) + "\" атрибута " + name + " в образе";
  return false;
}

// All four integers are always passed, and snprintf ignores any the format does not use; text past
// 255 bytes is cut off.
std::string Format(const char* fmt, int a, int b = 0, int c = 0, int d = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
  return buf;
}

}  // namespace

// ---- cells -----------------------------------------------------------------------------------

bool TDrawItem::SetText(const std::string&, std::string&) { return true; }

TDrawNum::TDrawNum(TDrawSide* side, float weight) : TDrawItem(side, weight) {}
std::string TDrawNum::Text() const { return std::to_string(fSide->Num()); }

std::string TDrawChan::Text() const { return std::to_string(fSide->Channel()); }

TDrawAddr::TDrawAddr(TDrawSide* side) : TDrawItem(side, 1) { fEditorNumberOnly = true; }
// An address of -1 means the side has none: it shows "-" and cannot be edited.
std::string TDrawAddr::Text() const { return fSide->Addr() == -1 ? "-" : std::to_string(fSide->Addr()); }
bool TDrawAddr::CanEdit() const { return fSide->Addr() != -1; }
bool TDrawAddr::SetText(const std::string& str, std::string& error) {
  int v = 0;
  // Only 1..99 is accepted, and the value goes straight into the side.
  if (!ParseInt(str, v) || v < 1 || v > 99) {
    error = "Адрес должен быть целым числом [1..99]";
    return false;
  }
  fSide->fAddr = v;
  return true;
}

// Same place as the address cell, but with a text editor, because the value contains a dot.
TDrawIFSFAddr::TDrawIFSFAddr(TDrawSide* side) : TDrawAddr(side) { fEditorNumberOnly = false; }
std::string TDrawIFSFAddr::Text() const { return fSide->IFSFAddr(); }
bool TDrawIFSFAddr::CanEdit() const { return fSide->IFSFAddr() != "-"; }
bool TDrawIFSFAddr::SetText(const std::string& str, std::string& error) {
  // One to three digits, a dot and one digit, e.g. "12.3"; "1234.5" or "1.23" are refused. The
  // static regex is built once.
  static const std::regex kIfsf(R"(^\d{1,3}\.\d$)");
  if (!std::regex_match(str, kIfsf)) {
    error = "Некорректный формат адреса IFSF";
    return false;
  }
  fSide->fIFSFAddr = str;
  return true;
}

std::string TDrawProto::Text() const {
  const std::string name = fSide->ProtoStr();
  return name.empty() ? "?" : name;  // an index the list does not have
}
// Channel 7 fixes the protocol: SetChannel gives it the last protocol of the list.
bool TDrawProto::CanEdit() const { return fSide->Channel() != 7; }

TDrawNozzle::TDrawNozzle(TDrawSide* side) : TDrawItem(side, 1) {
  fEditorNumberOnly = true;
  fMode = imDisabled;
}
bool TDrawNozzle::SetText(const std::string& str, std::string& error) {
  int v = 0;
  // Only 1..225 is accepted, stored in the cell itself.
  if (!ParseInt(str, v) || v < 1 || v > 225) {
    error = "Адрес должен быть целым числом [1..225]";
    return false;
  }
  fAddr = v;
  return true;
}

TDrawSpace::TDrawSpace(TDrawSide* side, float weight) : TDrawItem(side, weight) {
  // Padding cells added by Pad, never editable.
  fMode = imDisabled;
}

// ---- rows -------------------------------------------------------------------------------------

TDrawSide::TDrawSide(TConfigTable* owner, std::string ifsfAddr, int proto, int addr, int channel,
                     int nozzleCount)
    : fOwner(owner), fAddr(addr), fChannel(channel), fIFSFAddr(std::move(ifsfAddr)), fProto(proto) {
  Append(std::make_unique<TDrawNum>(this));
  // Cells are present according to the values: channel -1 gives no channel cell. An address cell
  // appears when the side has an address or any side of the image has one, so the columns line up.
  if (channel != -1) Append(std::make_unique<TDrawChan>(this));
  if (addr != -1 || owner->Info().AllowSideAddr) Append(std::make_unique<TDrawAddr>(this));
  if (fIFSFAddr != "-") Append(std::make_unique<TDrawIFSFAddr>(this));
  if (proto != -1) Append(std::make_unique<TDrawProto>(this));
  // Nozzle cells follow contiguously from here and padding comes after them, which GetNozzle
  // relies on.
  fFirstNozzle = static_cast<int>(fItems.size());
  fNozzleCount = nozzleCount;
  for (int k = 0; k < nozzleCount; ++k) Append(std::make_unique<TDrawNozzle>(this));
}

// The first cell is dpFirst, each newer cell dpLast, and the previous last becomes dpMiddle: three
// appends give First, Middle, Last. A lone cell stays dpFirst.
void TDrawSide::Append(std::unique_ptr<TDrawItem> item) {
  item->fIdx = static_cast<int>(fItems.size());
  if (fItems.empty()) {
    item->fDrawPos = dpFirst;
  } else {
    item->fDrawPos = dpLast;
    if (fItems.back()->fDrawPos == dpLast) fItems.back()->fDrawPos = dpMiddle;
  }
  fItems.push_back(std::move(item));
}

// A side with no nozzle switched on, including one with no nozzles, counts as disabled and is left
// out of the address and protocol clashes.
bool TDrawSide::Disabled() const {
  for (int k = 0; k < fNozzleCount; ++k)
    if (GetNozzle(k)->On()) return false;
  return true;
}

std::string TDrawSide::ProtoStr() const {
  const auto& list = fOwner->ProtoList();
  // Empty for -1 or any index past the protocol list.
  return fProto >= 0 && fProto < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(fProto)] : "";
}

TDrawNozzle* TDrawSide::GetNozzle(int index) const {
  // at() throws for an index outside the row; indices below NozzleCount reach nozzle cells only.
  return static_cast<TDrawNozzle*>(fItems.at(static_cast<std::size_t>(fFirstNozzle + index)).get());
}

TDrawItem* TDrawSide::Find(const char* className) const {
  for (const auto& it : fItems)
    if (it->ClassName() == className) return it.get();
  return nullptr;
}

TDrawProto* TDrawSide::DrawProto() const { return static_cast<TDrawProto*>(Find("TDrawProto")); }

// One title cell per template cell with the same weight; nozzle captions get a running number, so
// the second nozzle reads caption + " 2".
void TDrawTitle::Setup(const TDrawSide* tmpl) {
  fItems.clear();
  if (!tmpl) return;
  int nozzle = 0;
  for (const auto& cell : tmpl->Items()) {
    std::string caption = cell->GetCaption();
    if (cell->IsNozzle()) caption += " " + std::to_string(++nozzle);
    Append(std::make_unique<TDrawTitleItem>(this, cell->WFactor(), caption));
  }
}

// A missing or unknown DevType falls back to dv740.
TCmdDevice DocumentKind(TXmlTree& doc) { return CmdDeviceByName(doc.DevTypeName()).value_or(dv740); }

std::string NoConfigurationText(TCmdDevice kind) {
  // dvR2VzM is shown under a fixed name instead of CmdDeviceName.
  const std::string name = kind == dvR2VzM ? "Орвекс-557Р2ВзМ-014" : CmdDeviceName(kind);
  return name + "\nКонфигурация не требуется";
}

// ---- the table ----------------------------------------------------------------------------------

TConfigTable::TConfigTable(TCommonInfo* info)
    : fInfo(info ? *info : fOwnInfo), fTitle(std::make_unique<TDrawTitle>(this)) {}
TConfigTable::~TConfigTable() = default;

void TConfigTable::Clear() {
  fLoadedScheme = -1;
  fInfo.Clear();
  fProtoList.clear();
  fSides.clear();
  fTitle->Setup(nullptr);
  fTemplateSideIndex = -1;
}

bool TConfigTable::LoadFromXmlTree(TXmlTree& doc, std::string& error) {
  // Each failure path below calls Clear again, so a refused image never leaves a half-built table.
  Clear();
  fInfo.AllowFuelling = doc.AllowFueling();
  // A missing Common gives a null node whose attributes are all absent, so scheme -1, group 0 and
  // channel type -1 apply.
  const pugi::xml_node common = doc.Root().child("Common");
  int scheme = -1, group = 0, channelType = -1;
  if (!IntAttr(common, "scheme", -1, scheme, error) || !IntAttr(common, "protoInfoGroup", 0, group, error) ||
      !IntAttr(common, "protoInfoChannelType", -1, channelType, error))
    return Clear(), false;
  fInfo.Scheme = scheme;
  fInfo.protoInfoGroup = group;
  fInfo.ChannelType = channelType;
  fInfo.CurDev = DocumentKind(doc);
  // The list order is the index that a side's "proto" attribute refers to.
  for (const pugi::xml_node p : common.children("Proto")) {
    fProtoList.push_back(p.attribute("name").as_string());
    fInfo.ProtosInfo.push_back({p.attribute("allow").as_bool(false)});
  }
  fInfo.MaxNozzleCountPerSide = 0;

  const std::vector<pugi::xml_node> sideNodes = doc.Sides();
  // AllowSideAddr is settled before any row is built, because each row's constructor reads it to
  // decide on an address cell.
  for (const pugi::xml_node s : sideNodes)
    if (s.attribute("addr") && s.attribute("addr").as_int(-1) != -1) fInfo.AllowSideAddr = true;

  std::set<int> nums;
  int position = 0;
  for (const pugi::xml_node s : sideNodes) {
    int num = 0, proto = -1, addr = -1, channel = -1;
    if (!IntAttr(s, "num", 0, num, error) || !IntAttr(s, "proto", -1, proto, error) ||
        !IntAttr(s, "addr", -1, addr, error) || !IntAttr(s, "channel", -1, channel, error))
      return Clear(), false;
    // The document is written back by side number: each must be there once.
    if (num < 1) {
      error = "В образе у стороны " + std::to_string(position + 1) + " нет номера";
      return Clear(), false;
    }
    if (!nums.insert(num).second) {
      error = "В образе повторяется номер стороны " + std::to_string(num);
      return Clear(), false;
    }
    const std::vector<pugi::xml_node> nozzles = TXmlTree::Nozzles(s);
    const int count = static_cast<int>(nozzles.size());
    // A missing IFSFAddr defaults to "-", which means no IFSF cell.
    auto row = std::make_unique<TDrawSide>(this, s.attribute("IFSFAddr").as_string("-"), proto, addr, channel, count);
    row->fIdx = position++;
    row->fNum = num;
    for (int k = 0; k < count; ++k) {
      int naddr = 0, mode = 0;
      if (!IntAttr(nozzles[static_cast<std::size_t>(k)], "addr", 0, naddr, error) ||
          !IntAttr(nozzles[static_cast<std::size_t>(k)], "mode", 0, mode, error))
        return Clear(), false;
      row->GetNozzle(k)->SetAddr(naddr);
      // Only mode 1 means on; every other value is off.
      row->GetNozzle(k)->SetOn(mode == 1);
    }
    // The strict > makes the first side with the most nozzles the template for the title and the
    // padding.
    if (count > fInfo.MaxNozzleCountPerSide) {
      fInfo.MaxNozzleCountPerSide = count;
      fTemplateSideIndex = static_cast<int>(fSides.size());
    }
    fSides.push_back(std::move(row));
  }
  // The pointer is taken before sorting: SortRows moves the owners, so the index would go stale
  // but the object stays put.
  const TDrawSide* tmpl = fTemplateSideIndex >= 0 ? fSides[static_cast<std::size_t>(fTemplateSideIndex)].get() : nullptr;
  SortRows();
  if (tmpl) {
    fTitle->Setup(tmpl);
    Pad(*tmpl);
  }
  // Sets the initial error flags for the loaded rows.
  ShowErrors(nullptr, nullptr);
  // The snapshot is taken after padding, so the text and mode of every cell, space cells included,
  // count as loaded.
  KeepLoaded();
  return true;
}

void TConfigTable::KeepLoaded() {
  // The scheme is recorded as well, because changing it alone counts as an unwritten edit.
  fLoadedScheme = fInfo.Scheme;
  for (const auto& row : fSides)
    for (const auto& item : row->fItems) {
      item->fLoadedText = item->Text();
      item->fLoadedMode = item->fMode;
    }
}

bool TConfigTable::HasUnwrittenEdits() const {
  // An empty table never reports edits, whatever the scheme.
  if (fSides.empty()) return false;
  if (fInfo.Scheme != fLoadedScheme) return true;
  for (const auto& row : fSides)
    for (const auto& item : row->Items())
      if (item->Edited()) return true;
  return false;
}

// Each row gets space cells for the template positions beyond its own length, with the template
// cells' weights. A template of 5 cells and a row of 3 adds two spaces weighted like template
// cells 3 and 4.
void TConfigTable::Pad(const TDrawSide& tmpl) {
  for (auto& s : fSides)
    for (std::size_t k = s->Items().size(); k < tmpl.Items().size(); ++k)
      s->Append(std::make_unique<TDrawSpace>(s.get(), tmpl.Items()[k]->WFactor()));
}

void TConfigTable::SaveToXmlTree(TXmlTree& doc) const {
  bool anyChannel = false;
  int count13 = 0, count46 = 0;
  for (const auto& row : fSides) {
    // Rows are matched by side number; a row whose number has no SIDE element is skipped.
    pugi::xml_node side = doc.Side(row->Num());
    if (!side) continue;
    if (row->Channel() < 0) {
      side.remove_attribute("channel");
    } else {
      anyChannel = true;
      // count13 takes channels 1–3 and count46 channels 4–6; other channels count in neither.
      if (row->Channel() >= 1 && row->Channel() <= 3) ++count13;
      if (row->Channel() >= 4 && row->Channel() <= 6) ++count46;
      // With channel type 1 the channel is not stored, since SetChannel renumbers those channels,
      // but it is still counted.
      if (fInfo.ChannelType == 1) side.remove_attribute("channel");
      else SetAttribute(side, "channel", std::to_string(row->Channel()));
    }
    if (row->Addr() < 0) side.remove_attribute("addr");
    else SetAttribute(side, "addr", std::to_string(row->Addr()));
    if (row->IFSFAddr() == "-") side.remove_attribute("IFSFAddr");
    else SetAttribute(side, "IFSFAddr", row->IFSFAddr());
    if (row->Proto() < 0) side.remove_attribute("proto");
    else SetAttribute(side, "proto", std::to_string(row->Proto()));
    std::vector<pugi::xml_node> nozzles = TXmlTree::Nozzles(side);
    // Surplus Nozzle elements are removed from the end and missing ones appended, then addr and
    // mode are written in order. A document with 4 nozzles and a row with 2 loses its last two.
    for (std::size_t k = static_cast<std::size_t>(row->NozzleCount()); k < nozzles.size(); ++k)
      side.remove_child(nozzles[k]);
    nozzles.resize(std::min(nozzles.size(), static_cast<std::size_t>(row->NozzleCount())));
    while (nozzles.size() < static_cast<std::size_t>(row->NozzleCount())) nozzles.push_back(side.append_child("Nozzle"));
    for (int k = 0; k < row->NozzleCount(); ++k) {
      SetAttribute(nozzles[static_cast<std::size_t>(k)], "addr", std::to_string(row->GetNozzle(k)->Addr()));
      SetAttribute(nozzles[static_cast<std::size_t>(k)], "mode", row->GetNozzle(k)->On() ? "1" : "0");
    }
  }
  // Only the dv740 kind has its Common section written.
  if (fInfo.CurDev != dv740) return;
  pugi::xml_node common = doc.Section("Common");
  SetAttribute(common, "scheme", std::to_string(fInfo.Scheme));
  if (!anyChannel) {
    common.remove_attribute("sideCount13");
    common.remove_attribute("sideCount46");
  } else {
    SetAttribute(common, "sideCount13", std::to_string(count13));
    SetAttribute(common, "sideCount46", std::to_string(count46));
  }
}

void TConfigTable::SetScheme(int scheme) {
  fInfo.Scheme = scheme;
  // The checks are rerun because the channel 7 rule depends on the scheme.
  ShowErrors(nullptr, nullptr);
}

std::vector<TDrawItem*> TConfigTable::ShowErrors(TDrawItem* initItem, std::vector<std::string>* errList) {
  std::vector<TDrawItem*> changed;
  // An empty table returns at once and leaves errList as it was.
  if (fSides.empty()) return changed;
  if (errList) errList->clear();
  // Each cell's previous flag is remembered and cleared, so every flag afterwards comes only from
  // this run's checks.
  std::map<TDrawItem*, bool> before;
  for (auto& s : fSides)
    for (auto& it : s->fItems) {
      before[it.get()] = it->Has(isError);
      it->fState &= ~static_cast<TItemStates>(isError);
    }
  std::vector<std::string> local;
  std::vector<std::string>& list = errList ? *errList : local;
  // A message is listed once however often it arises; null cells, such as a missing column found
  // by Find, are skipped.
  const auto add = [&](const std::string& msg, std::initializer_list<TDrawItem*> cells) {
    if (std::find(list.begin(), list.end(), msg) == list.end()) list.push_back(msg);
    for (TDrawItem* c : cells)
      if (c) c->fState |= isError;
  };
  const auto& rows = fSides;
  const std::size_t n = rows.size();
  // The first row's cells decide which column checks run at all.
  const TDrawSide& first = *rows.front();

  // Side addresses on one channel must differ.
  if (first.Find("TDrawAddr")) {
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j) {
        const TDrawSide &a = *rows[i], &b = *rows[j];
        // A clash needs a real address on both sides, the same channel and both sides enabled.
        if (a.Addr() == b.Addr() && a.Addr() >= 0 && a.Channel() == b.Channel() && !a.Disabled() && !b.Disabled())
          add(Format("Совпадающие адреса сторон %d и %d", a.Num(), b.Num()), {a.Find("TDrawAddr"), b.Find("TDrawAddr")});
      }
  }
  // Nozzle addresses are unique over the whole device.
  for (std::size_t i = 0; i < n; ++i)
    for (int a = 0; a < rows[i]->NozzleCount(); ++a)
      for (std::size_t j = 0; j < n; ++j)
        for (int b = 0; b < rows[j]->NozzleCount(); ++b) {
          // A nozzle is not compared with itself. Every pair is visited in both orders, and only
          // nozzles that are both on clash.
          if (i == j && a == b) continue;
          TDrawNozzle *x = rows[i]->GetNozzle(a), *y = rows[j]->GetNozzle(b);
          if (x->Addr() == y->Addr() && x->On() && y->On())
            add(Format("Совпадающие адреса рукавов %d-%d %d-%d", rows[i]->Num(), a + 1, rows[j]->Num(), b + 1), {x, y});
        }
  // Protocols that serve one side per channel.
  const auto allowTwo = [&](int proto) {
    // A negative or out-of-range protocol index never allows a second side.
    return proto >= 0 && proto < static_cast<int>(fInfo.ProtosInfo.size()) &&
           fInfo.ProtosInfo[static_cast<std::size_t>(proto)].AllowTwo;
  };
  if (first.DrawProto() && n >= 2) {
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j) {
        const TDrawSide &a = *rows[i], &b = *rows[j];
        // Only enabled sides sharing a channel are checked, and the check ends if both protocols
        // allow two.
        if (a.Channel() != b.Channel() || a.Disabled() || b.Disabled()) continue;
        if (allowTwo(a.Proto()) && allowTwo(b.Proto())) continue;
        const char* msg = "Протокол стороны %d не позволяет назначать более 1 стороны на канал";
        if (!allowTwo(a.Proto())) add(Format(msg, a.Num()), {a.DrawProto(), b.DrawProto()});
        if (!allowTwo(b.Proto())) add(Format(msg, b.Num()), {a.DrawProto(), b.DrawProto()});
      }
  }
  // Channels.
  if (first.Find("TDrawChan")) {
    for (std::size_t i = 0; i < n; ++i) {
      const TDrawSide& r = *rows[i];
      for (std::size_t q = 0; q < n; ++q) {
        if (q == i) continue;
        const TDrawSide& o = *rows[q];
        // Channels fall into groups by /4 (0–3, 4–7). With side 1 on channel 5 and side 2 on
        // channel 2, 2/4 = 0 < 5/4 = 1 flags both channel cells.
        if (o.Num() < r.Num() && r.Channel() / 4 < o.Channel() / 4)
          add(Format("Номер канала стороны %d должен быть не меньше номера канала стороны %d", r.Num(), o.Num()),
              {r.Find("TDrawChan"), o.Find("TDrawChan")});
      }
      // Channel 7 is allowed only in schemes 0 and 3; with channel type 1 a disabled side on
      // channel 7 passes.
      if (fInfo.Scheme != 0 && fInfo.Scheme != 3 && r.Channel() == 7 && (fInfo.ChannelType != 1 || !r.Disabled()))
        add(std::string("Канал 7 доступен только для схем \"Искра-232\" и \"Орвекс-232\"") +
                (fInfo.ChannelType == 1 ? ". Отключите стороны с каналом 7" : ""),
            {r.Find("TDrawChan")});
      const int last = static_cast<int>(fProtoList.size()) - 1;
      // Channel 7 needs the last protocol of the list; with an empty list last is -1 and the
      // message names an empty protocol.
      if (first.DrawProto() && r.Channel() == 7 && r.Proto() != last)
        add("Канал 7 может иметь только протокол \"" + (last >= 0 ? fProtoList.back() : std::string()) + "\"",
            {r.Find("TDrawChan"), r.DrawProto()});
    }
  }
  // A protocol index the list does not have (an edited or foreign image).
  for (const auto& r : rows)
    if (r->DrawProto() && r->ProtoStr().empty())
      add(Format("Протокол стороны %d отсутствует в списке протоколов устройства", r->Num()), {r->DrawProto()});

  // The map is keyed by pointer, so the changed cells come in address order, not table order;
  // initItem is never reported.
  for (auto& [cell, was] : before)
    if (cell != initItem && was != cell->Has(isError)) changed.push_back(cell);
  return changed;
}

void TConfigTable::SetAllNozzles(TDrawSide& side, bool on) {
  for (int k = 0; k < side.NozzleCount(); ++k) side.GetNozzle(k)->SetOn(on);
}

// The last protocol is kept for channel 7, so menus offer all others; never negative.
int TConfigTable::MenuProtoCount() const { return std::max(0, static_cast<int>(fProtoList.size()) - 1); }

void TConfigTable::SetChannel(TDrawSide& side, int channel) {
  const int old = side.fChannel;
  side.fChannel = channel;
  // Leaving channel 7 restores protocol 0 and makes the side number the address; entering it sets
  // the last protocol and no address.
  if (old == 7 && channel != 7) {
    side.fProto = 0;
    side.fAddr = side.fNum;
  } else if (old != 7 && channel == 7) {
    side.fProto = static_cast<int>(fProtoList.size()) - 1;
    side.fAddr = -1;
  }
  // Channels below 7 are renumbered 1, 2, 3… in their current order. Channels 3, 3, 5 on sides 2,
  // 1, 4 become side 1 → 1, side 2 → 2, side 4 → 3.
  if (fInfo.ChannelType == 1) {
    // Ties by side number, so the result never depends on the order in memory.
    std::vector<TDrawSide*> below;
    for (auto& s : fSides)
      if (s->fChannel < 7) below.push_back(s.get());
    std::stable_sort(below.begin(), below.end(), [](const TDrawSide* a, const TDrawSide* b) {
      return a->fChannel != b->fChannel ? a->fChannel < b->fChannel : a->fNum < b->fNum;
    });
    int next = 1;
    for (TDrawSide* s : below) s->fChannel = next++;
  }
}

void TConfigTable::SetProto(TDrawSide& side, int proto) {
  side.fProto = proto;
  if (fInfo.protoInfoGroup != kChannelGroupNumber) return;
  // The protocol belongs to a channel group: its other sides follow.
  const int group = (side.fChannel - 1) / 3;
  for (auto& s : fSides)
    if (s.get() != &side && (s->fChannel - 1) / 3 == group) s->fProto = proto;
}

TDrawItem* TConfigTable::NeighbourCell(const TDrawItem* from, int rowStep, int cellStep) const {
  // Scans from index, clamped to the row's last cell, in the direction of step, skipping space
  // cells; null when only spaces remain.
  const auto cellOf = [](const TDrawSide& row, int index, int step) -> TDrawItem* {
    const auto& items = row.Items();
    for (int i = std::min(index, static_cast<int>(items.size()) - 1); i >= 0 && i < static_cast<int>(items.size());
         i += step)
      if (!items[static_cast<std::size_t>(i)]->IsSpace()) return items[static_cast<std::size_t>(i)].get();
    return nullptr;
  };
  if (fSides.empty()) return nullptr;
  // With no start cell, or one outside the table, the first non-space cell of the first row is
  // chosen.
  if (!from) return cellOf(*fSides.front(), 0, 1);
  const auto row = std::find_if(fSides.begin(), fSides.end(), [&](const auto& s) { return s.get() == from->Side(); });
  if (row == fSides.end()) return cellOf(*fSides.front(), 0, 1);
  const auto& items = from->Side()->Items();
  const int index = static_cast<int>(
      std::find_if(items.begin(), items.end(), [&](const auto& it) { return it.get() == from; }) - items.begin());
  TDrawItem* to = nullptr;
  if (cellStep != 0) {
    to = cellOf(**row, index + cellStep, cellStep);
  } else {
    // Moving between rows keeps the column and steps left past padding, so from a nozzle column a
    // shorter side lands on its own last real cell.
    const long r = (row - fSides.begin()) + rowStep;
    if (r >= 0 && r < static_cast<long>(fSides.size())) to = cellOf(*fSides[static_cast<std::size_t>(r)], index, -1);
  }
  // The start cell itself is returned when there is no cell to move to.
  return to ? to : const_cast<TDrawItem*>(from);
}

void TConfigTable::SortRows() {
  // Ordered by channel, then by side number; rows without a channel (-1) come first.
  std::stable_sort(fSides.begin(), fSides.end(), [](const auto& a, const auto& b) {
    return a->fChannel != b->fChannel ? a->fChannel < b->fChannel : a->fNum < b->fNum;
  });
}

std::vector<std::string> ConfigWriteErrors(TConfigTable& table) {
  std::vector<std::string> errors;
  // The same checks also update the table's error flags.
  table.ShowErrors(nullptr, &errors);
  return errors;
}

std::string ImageConfigProblem(TXmlTree& doc) {
  TConfigTable table;
  std::string error;
  // A refused image returns the load error as it stands; the table here is its own, separate from
  // the page's.
  if (!table.LoadFromXmlTree(doc, error)) return error;
  const std::vector<std::string> errors = ConfigWriteErrors(table);
  if (errors.empty()) return {};
  std::string text = "Конфигурация образа содержит ошибки:";
  for (const std::string& e : errors) text += "\n" + e;
  return text;
}

}  // namespace kelmar
