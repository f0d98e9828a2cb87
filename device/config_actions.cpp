/*
 * Reads a device's configuration into the image document and writes it back over the Orvex
 * protocol. Reading runs as batched reads in order: common registers, per-side registers, the two
 * channel-group protocol registers when protocols go by group, then per-nozzle address and mode.
 * Each batch's results shape the next batch. Writing first builds every record from the document,
 * so a bad document fails before the device is touched. For a "740" it writes the head, triggers a
 * restart through register 613 and waits, then writes sides and nozzles and reads the result back,
 * counting progress for WrittenState.
 */
#include "device/config_actions.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "common/exceptions.h"
#include "common/text_case.h"
#include "device/device_limits.h"
#include "device/mode_actions.h"
#include "image/xml_tree.h"
#include "protocols/proto_orvex.h"

namespace kelmar {

namespace {

constexpr int kSideField = TActionWriteConfig::kProtoSideField;
constexpr int kChannelField = TActionWriteConfig::kProtoChannelField;

// True only for a record the device refused as not supported. Other errors give false, so callers
// check Err separately.
bool Unsupported(const TParRec& p) { return IsOrvexError(p.Err, {orxErrNotSupported}); }

// Element i of a record read without error, as an integer; -1 otherwise.
std::int64_t IntOf(const TParRec& p, int i = 0) {
  // Errors, missing elements and values that do not convert all give -1, which the reader uses as
  // "not known".
  if (p.Err != errOk || p.Value.IsMissed(i)) return -1;
  try {
    TValueEx one(p.Value.Get(i));
    return one.AsInt64();
  } catch (const std::exception&) {
    return -1;
  }
}

void SetIntAttr(pugi::xml_node n, const char* name, std::int64_t v) { SetAttribute(n, name, std::to_string(v)); }

// An integer attribute of the document; `absent` when it is not there. A
// damaged image must not be written as zeros, so a non-number is refused.
std::int32_t IntAttr(pugi::xml_node n, const char* name, std::int32_t absent) {
  const pugi::xml_attribute a = n.attribute(name);
  if (!a) return absent;
  const std::string text = a.value();
  std::int32_t v = 0;
  if (!orxTryParseInt32(text, v))
    throw EUserError("Неверное значение \"" + std::string(name) + "\" в конфигурации: \"" + ShortValueText(text) + "\"");
  return v;
}

TParRec WriteRec(const TorxValue& reg, const TValueEx& value) {
  TParRec r;
  r.InitForWrite(reg, value);
  return r;
}

TParRec WriteRec(std::int32_t code, std::vector<std::int32_t> groupAndIndex, std::int32_t value) {
  return WriteRec(orxBuildRegAddr(code, groupAndIndex), TorxValue::Int(value));
}

// The address is built from code, field and index directly, because the protocol registers carry a
// field number (kProtoSideField or kProtoChannelField) in place of the group and index list.
TParRec WriteRawRec(std::int32_t code, std::int32_t field, std::int32_t index, std::int32_t value) {
  TParRec r;
  r.SetRegRaw(code, field, index);
  r.InitForWrite(r.Reg, TorxValue::Int(value));
  return r;
}

}  // namespace

// Document channels run 1..3 for the first sideCount13 sides and 4..6 for the next sideCount46,
// while the device stores 1..3 for both groups. Sides past both groups get 7. For example, with
// counts 2 and 2, index 2 with device value 1 gives 4, and index 4 gives 7. When both counts are
// -1, every side gets 7.
int TActionReadConfig::DocumentChannel(int deviceValue, int sideIndex, int sideCount13, int sideCount46) {
  if (sideIndex >= sideCount13 + sideCount46) return 7;
  if (sideIndex >= sideCount13) return deviceValue + 3;
  return deviceValue;
}

void TActionReadConfig::DoExecute(TErrCode& err) {
  TProtoOrvex& pr = Orvex();
  const TorxAddress addr = GetAddr();
  // All eight common registers are read at once. Their order in codes[] fixes which reference
  // below binds to which record.
  TParArray common(8);
  const int codes[] = {607, 128, 609, 611, 659, 615, 54, 11};
  for (int i = 0; i < 8; ++i) common[i].SetReg(codes[i], 0, 1);
  // A failed batch ends the read with err set. Per-register refusals stay in each record's Err
  // instead.
  err = pr.ReadParams(addr, common, OnProgress, "Чтение общих параметров");
  if (err != errOk) return;
  TParRec &r607 = common[0], &r128 = common[1], &r609 = common[2], &r611 = common[3],
          &r659 = common[4], &r615 = common[5], &r54 = common[6], &r11 = common[7];

  TCmdDevice kind;
  // A device that does not support register 54 is taken to be a "288". Any other error on it stops
  // the read, because nothing below can be chosen without a kind.
  if (Unsupported(r54)) kind = dv288;
  else if (r54.Err != errOk) throw EUserError("Не удалось определить тип устройства");
  else kind = TActionReadDevInfo::KindFromType(IntOf(r54));

  const bool is740 = kind == dv740;
  // Scheme and side split are read only for a "740"; other kinds get -1 (not known).
  const std::int64_t scheme = is740 ? IntOf(r607) : -1;
  const std::int64_t sideCount =
      Unsupported(r128) || r128.Err != errOk ? 0 : CheckedCount(IntOf(r128), kMaxSides, "сторон");
  const std::int64_t sideCount13 = is740 ? IntOf(r609) : -1;
  const std::int64_t sideCount46 = is740 ? IntOf(r611) : -1;
  std::int64_t protoReg = -1, protoGroup = -1, channelType = -1;
  // Register 659 gives the protocol register's code, the field it is grouped by (side or channel
  // group) and a channel type. A channel type of 0 counts as absent, so no attribute is written
  // for it.
  if (is740 && !Unsupported(r659)) {
    protoReg = IntOf(r659, 0);
    protoGroup = IntOf(r659, 1);
    channelType = IntOf(r659, 2);
    if (channelType == 0) channelType = -1;
  }

  if (!XmlTree) throw EUserError("Нет документа образа устройства");
  TXmlTree& doc = *XmlTree;
  // The document is cleared first, so a read that stops midway leaves a partly filled document,
  // not the previous one.
  doc.Clear();
  doc.SetID(ID);
  doc.SetProtoName("Orvex");
  doc.SetDevTypeName(CmdDeviceName(kind));
  doc.SetAllowFueling(!Unsupported(r11));
  if (kind == dvR2VzM) return;  // that model has no configuration of this shape

  pugi::xml_node c = doc.Section("Common");
  if (r607.Err == errOk) SetIntAttr(c, "scheme", scheme);
  if (r128.Err == errOk) SetIntAttr(c, "sideCount", sideCount);
  if (r609.Err == errOk) SetIntAttr(c, "sideCount13", sideCount13);
  if (r611.Err == errOk) SetIntAttr(c, "sideCount46", sideCount46);
  if (protoReg != -1) SetIntAttr(c, "protoInfoReg", protoReg);
  if (protoGroup != -1) SetIntAttr(c, "protoInfoGroup", protoGroup);
  if (channelType != -1) SetIntAttr(c, "protoInfoChannelType", channelType);

  std::vector<std::string> names;
  std::int64_t n = -1;
  // Register 615 holds the count n in element 0, the names in elements 1..n and their allow flags
  // in n+1..2n. names gets n+1 slots, the last one for the built-in "2.0" of a "740". For n=2, a
  // protocol value of 2 names "2.0".
  if (r615.Err == errOk) {
    n = CheckedCount(IntOf(r615, 0), kMaxProtocols, "протоколов");
    names.resize(static_cast<std::size_t>(std::max<std::int64_t>(n, 0) + 1));
    for (std::int64_t i = 1; i <= n; ++i) {
      pugi::xml_node p = c.append_child("Proto");
      names[static_cast<std::size_t>(i - 1)] = r615.Value.Get(static_cast<int>(i)).AsString();
      SetAttribute(p, "name", names[static_cast<std::size_t>(i - 1)]);
      SetIntAttr(p, "allow", IntOf(r615, static_cast<int>(n + i)));
    }
  }
  // On a "740" a last Proto element is always appended, but it is filled only when the protocol
  // list was read.
  if (is740) {
    pugi::xml_node p = c.append_child("Proto");
    if (n >= 0) {
      names[static_cast<std::size_t>(n)] = "2.0";
      SetAttribute(p, "name", "2.0");
      SetAttribute(p, "allow", "1");
      SetAttribute(p, "spec", "1");
    }
  }

  // Each side takes four records (nozzle count, address, channel, IFSF address), plus its protocol
  // when protocols go by side. Side i therefore starts at i*perSide.
  const bool protoPerSide = protoReg != -1 && protoGroup == kSideField;
  const int perSide = protoPerSide ? 5 : 4;
  TParArray sides;
  for (int s = 1; s <= sideCount; ++s) {
    for (int code : {106, 102, 107, 700}) {
      sides.emplace_back();
      sides.back().SetReg(code, 1, s);
    }
    if (protoPerSide) {
      sides.emplace_back();
      sides.back().SetRegRaw(static_cast<std::int32_t>(protoReg), kSideField, s);
      sides.back().Err = errNotProcessed;
    }
  }
  err = pr.ReadParams(addr, sides, OnProgress, "Чтение параметров сторон");
  if (err != errOk) return;
  std::vector<pugi::xml_node> sideNodes;
  for (int i = 0; i < sideCount; ++i) {
    const TParRec* r = &sides[static_cast<std::size_t>(i * perSide)];
    pugi::xml_node side = doc.Root().append_child("SIDE");
    SetIntAttr(side, "num", i + 1);
    if (r[0].Err == errOk)
      SetIntAttr(side, "nozzleCount",
                 CheckedCount(IntOf(r[0]), kMaxNozzlesPerSide, "рукавов стороны " + std::to_string(i + 1)));
    if (r[1].Err == errOk) SetIntAttr(side, "addr", IntOf(r[1]));
    if (r[2].Err == errOk)
      SetIntAttr(side, "channel",
                 DocumentChannel(static_cast<int>(IntOf(r[2])), i, static_cast<int>(sideCount13),
                                 static_cast<int>(sideCount46)));
    if (r[3].Err == errOk) SetAttribute(side, "IFSFAddr", r[3].Value.ToStr());
    if (protoPerSide) {
      // A side whose protocol read failed takes the last name slot. With no list read,
      // names.size()-1 is -1, and no protoName is set.
      const std::int64_t proto = r[4].Err == errOk ? IntOf(r[4]) : static_cast<std::int64_t>(names.size()) - 1;
      SetIntAttr(side, "proto", proto);
      if (proto >= 0 && proto < static_cast<std::int64_t>(names.size()))
        SetAttribute(side, "protoName", names[static_cast<std::size_t>(proto)]);
    }
    sideNodes.push_back(side);
  }

  // Protocols by channel group use one register per group: index 1 for channels 1-3 and index 2
  // for 4-6. Any other grouping field is refused.
  if (is740 && protoReg != -1 && protoGroup != kSideField) {
    if (protoGroup != kChannelField) throw EUserError("Неподдерживаемое устройство");
    TParArray groups(2);
    groups[0].SetRegRaw(static_cast<std::int32_t>(protoReg), kChannelField, 1);
    groups[1].SetRegRaw(static_cast<std::int32_t>(protoReg), kChannelField, 2);
    groups[0].Err = groups[1].Err = errNotProcessed;
    err = pr.ReadParams(addr, groups, nullptr, "");
    if (err != errOk) return;
    if (groups[0].Err != errOk || groups[1].Err != errOk) throw EUserError("Не удалось получить протокол");
    for (pugi::xml_node side : sideNodes) {
      const int ch = side.attribute("channel").as_int();
      // Channel 7 takes the last name slot, 4..6 take group 2 and the rest take group 1. A side
      // with no channel attribute reads as 0, so it takes group 1.
      const std::int64_t proto = ch >= 7 ? static_cast<std::int64_t>(names.size()) - 1
                                 : ch >= 4 ? IntOf(groups[1]) : IntOf(groups[0]);
      SetIntAttr(side, "proto", proto);
      if (proto >= 0 && proto < static_cast<std::int64_t>(names.size()))
        SetAttribute(side, "protoName", names[static_cast<std::size_t>(proto)]);
    }
  }

  // Nozzle counts come from the attributes just written. A side whose count read failed has no
  // attribute and reads 0, so it gets no records. Each nozzle adds address 108 and mode 109 in
  // that order, and the fill loop below steps through them two at a time.
  TParArray nozzles;
  for (std::size_t i = 0; i < sideNodes.size(); ++i) {
    const int count = sideNodes[i].attribute("nozzleCount").as_int();
    for (int nz = 1; nz <= count; ++nz)
      for (int code : {108, 109}) {
        nozzles.emplace_back();
        nozzles.back().SetReg(code, {1, static_cast<std::int32_t>(i + 1), 2, nz});
      }
  }
  err = pr.ReadParams(addr, nozzles, OnProgress, "Чтение параметров рукавов");
  if (err != errOk) return;
  std::size_t k = 0;
  for (pugi::xml_node side : sideNodes) {
    const int count = side.attribute("nozzleCount").as_int();
    for (int nz = 1; nz <= count; ++nz, k += 2) {
      pugi::xml_node nozzle = side.append_child("Nozzle");
      // A refused nozzle register still gets its attribute, with -1.
      SetIntAttr(nozzle, "addr", IntOf(nozzles[k]));
      SetIntAttr(nozzle, "mode", IntOf(nozzles[k + 1]));
    }
  }
}

}  // namespace kelmar

namespace kelmar {

// Channel 7 gives 1, 4..6 give 1..3, and lower values are unchanged. For example, 5 gives 2.
int TActionWriteConfig::DeviceChannel(int documentChannel) {
  if (documentChannel >= 7) return 1;
  if (documentChannel >= 4) return documentChannel - 3;
  return documentChannel;
}

// Every integer attribute goes through IntAttr, so any non-number throws before the list is
// complete. An absent side attribute skips its record, while a missing nozzle address or mode is
// written as 0.
TParArray TActionWriteConfig::SideRecords(TXmlTree& doc) {
  const pugi::xml_node common = doc.Root().child("Common");
  const std::int32_t protoReg = IntAttr(common, "protoInfoReg", -1);
  const std::int32_t protoGroup = IntAttr(common, "protoInfoGroup", -1);
  const std::int32_t sideCount13 = IntAttr(common, "sideCount13", -1);
  const std::int32_t sideCount46 = IntAttr(common, "sideCount46", -1);
  const std::vector<pugi::xml_node> sides = doc.Sides();

  TParArray recs;
  for (pugi::xml_node side : sides) {
    const std::int32_t s = IntAttr(side, "num", 0);
    const std::int32_t addr = IntAttr(side, "addr", -1);
    if (addr >= 0) recs.push_back(WriteRec(102, {1, s}, addr));
    const pugi::xml_attribute ifsf = side.attribute("IFSFAddr");
    // An IFSF address of "-" means none and is not written. Any other text must parse as an
    // integer.
    if (ifsf && std::string_view(ifsf.value()) != "-") {
      TValueEx v;
      try {
        v.FromStrInt(ifsf.value());
      } catch (const std::exception&) {
        throw EUserError("Неверный адрес IFSF стороны " + std::to_string(s) + ": \"" + ShortValueText(ifsf.value()) +
                         "\"");
      }
      recs.push_back(WriteRec(orxBuildRegAddr(700, {1, s}), v));
    }
    const std::int32_t channel = IntAttr(side, "channel", -1);
    if (channel >= 0) recs.push_back(WriteRec(107, {1, s}, DeviceChannel(channel)));
    const std::int32_t proto = IntAttr(side, "proto", -1);
    // A side on channel 7 gets no protocol write, even when protocols go by side.
    if (protoGroup == kSideField && protoReg >= 0 && channel != 7 && proto != -1)
      recs.push_back(WriteRawRec(protoReg, kSideField, s, proto));
    // Nozzles are numbered by their order in the document.
    std::int32_t n = 0;
    for (pugi::xml_node nozzle : TXmlTree::Nozzles(side)) {
      ++n;
      recs.push_back(WriteRec(108, {1, s, 2, n}, IntAttr(nozzle, "addr", 0)));
      recs.push_back(WriteRec(109, {1, s, 2, n}, IntAttr(nozzle, "mode", 0)));
    }
  }
  // Group protocols come from the document's sides. Group 1 takes the last side of channels 1-3
  // (position sideCount13-1) and group 2 the first side after it (position sideCount13). With
  // sideCount13=3 those are positions 2 and 3. A position outside the sides writes -1.
  if (protoGroup != kSideField && protoGroup == kChannelField && protoReg >= 0) {
    auto protoAt = [&](std::int32_t pos) {
      return pos >= 0 && pos < static_cast<std::int32_t>(sides.size())
                 ? IntAttr(sides[static_cast<std::size_t>(pos)], "proto", -1)
                 : -1;
    };
    if (sideCount13 > 0) recs.push_back(WriteRawRec(protoReg, kChannelField, 1, protoAt(sideCount13 - 1)));
    if (sideCount46 > 0) recs.push_back(WriteRawRec(protoReg, kChannelField, 2, protoAt(sideCount13)));
  }
  // The limit counts only side, nozzle and protocol records; the head is separate.
  if (recs.size() > kMaxRecords)
    throw EUserError("Конфигурация слишком велика для записи: " + std::to_string(recs.size()) +
                     " записей при допустимых " + std::to_string(kMaxRecords) +
                     ". Уменьшите число сторон или рукавов");
  return recs;
}

TParArray TActionWriteConfig::HeadRecords(TXmlTree& doc) {
  TParArray head;
  // A document naming no known kind counts as a "740", as in DoExecute. The scheme is always
  // written (0 when absent), and the side counts only when present.
  if (CmdDeviceByName(doc.DevTypeName()).value_or(dv740) != dv740) return head;
  const pugi::xml_node common = doc.Root().child("Common");
  head.push_back(WriteRec(608, {}, IntAttr(common, "scheme", 0)));
  if (const std::int32_t v = IntAttr(common, "sideCount13", -1); v >= 0) head.push_back(WriteRec(610, {}, v));
  if (const std::int32_t v = IntAttr(common, "sideCount46", -1); v >= 0) head.push_back(WriteRec(612, {}, v));
  return head;
}

// When every side record was written, "конфигурация записана" wins, even if the head was written
// too. Otherwise, with the head applied and 10 of 40 side records written, the text is "записаны
// схема и число сторон, стороны и рукава: 10 из 40" followed by ValuesWord(40).
std::string TActionWriteConfig::WrittenState() const {
  std::string text;
  if (fHeadWritten) text = fApplied ? "записаны схема и число сторон" : "записаны схема и число сторон (не применены)";
  if (fSidesStarted && fSidesWritten == fSidesTotal) return "конфигурация записана";
  if (fSidesWritten > 0)
    text += (text.empty() ? "записаны " : ", ") + std::string("стороны и рукава: ") + std::to_string(fSidesWritten) +
            " из " + std::to_string(fSidesTotal) + " " + ValuesWord(fSidesTotal);
  else if (fHeadWritten)
    text += ", стороны и рукава не записаны";
  return text.empty() ? "в устройство ничего не записано" : text;
}

void TActionWriteConfig::DoExecute(TErrCode& err) {
  TProtoOrvex& pr = Orvex();
  if (!XmlTree) throw EUserError("Нет документа образа устройства");
  TXmlTree& doc = *XmlTree;
  const TorxAddress addr = GetAddr();
  const TCmdDevice kind = CmdDeviceByName(doc.DevTypeName()).value_or(dv740);
  // Everything the document holds is checked before the device is touched.
  TParArray sides = SideRecords(doc);

  if (kind == dv740) {
    TParArray head = HeadRecords(doc);
    err = pr.WriteParams(addr, head, OnProgress, "Запись общих параметров");
    // This is set from the records before err is checked, so a batch that stopped midway still
    // reports what went out.
    fHeadWritten = std::any_of(head.begin(), head.end(), [](const TParRec& r) { return r.Err == errOk; });
    if (err != errOk) return;
    // Every refusal counts: a scheme the device did not take must not be applied.
    if (IsAnyError(head, false))
      throw EUserError("Ошибка при записи общих параметров конфигурации");
    if (OnProgress) DoProgressMarquee("Ожидание устройства");
    // The device applies the configuration by restarting, without an answer.
    pr.Canal()->ExpectSilence();
    // Only errNoAnswer counts as success here. Any other result, errOk included, is treated as a
    // failure to apply.
    if (pr.WriteParam(addr, orxRegFromCode(613), TorxValue::Int(1), nullptr) != errNoAnswer)
      throw EUserError("Не удалось применить изменения конфигурации");
    fApplied = true;  // the device restarts on it, answered or not
    // A controller may take several seconds to come back: it is polled as
    // the initialisation polls, for up to kRestartBound.
    const auto deadline = std::chrono::steady_clock::now() + kRestartBound;
    // Init is retried only on errNoAnswer and only until the deadline, and the last result
    // decides. An abort passes through as err without a message.
    TErrCode back = pr.Init(addr, OnProgress);
    while (back == errNoAnswer && std::chrono::steady_clock::now() < deadline) back = pr.Init(addr, OnProgress);
    if (back == errAborted) {
      err = back;
      return;
    }
    if (back != errOk) {
      // Marks that the message below already says what was written.
      fStateTold = true;
      throw EUserError("Не удалось соединиться с устройством после его перезагрузки: записаны схема и число "
                       "сторон, стороны и рукава не записаны. Запишите конфигурацию снова");
    }
  }

  // Set before the write, so NothingWritten is false from here on, even if this batch fails.
  fSidesStarted = true;
  fSidesTotal = sides.size();
  err = pr.WriteParams(addr, sides, OnProgress, "Запись конфигурации");
  fSidesWritten = static_cast<std::size_t>(
      std::count_if(sides.begin(), sides.end(), [](const TParRec& r) { return r.Err == errOk; }));
  // Per-record errors are checked only after a completed batch. The first refused record is
  // reported, except nozzle address or mode the device does not support.
  if (err != errOk) return;
  for (const TParRec& r : sides) {
    if (r.Err == errOk) continue;
    const std::int32_t code = r.Reg.RegElements().empty() ? 0 : r.Reg.RegElements()[0];
    if ((code == 108 || code == 109) && Unsupported(r)) continue;
    throw EUserError("Ошибка при записи конфигурации: [" + orxRegToStr(r.Reg) + "] " +
                     TProtoOrvex::ErrText(r.Err, 2));
  }
  // What the device took is read back: a device keeps its own limits (the
  // nozzles a side can have) and may answer a write it did not take in full.
  auto back = std::make_shared<TXmlTree>();
  auto read = CreateSubAction<TActionReadConfig>(nullptr);
  read->XmlTree = back.get();
  if (read->Execute() == errOk) fReadBack = std::move(back);
}

}  // namespace kelmar
