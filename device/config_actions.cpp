#include "device/config_actions.h"

#include <string>
#include <vector>

#include "common/exceptions.h"
#include "device/mode_actions.h"
#include "image/xml_tree.h"
#include "protocols/proto_orvex.h"

namespace kelmar {

namespace {

constexpr int kSideField = 8;     // field position of the side index
constexpr int kChannelField = 10;  // field position of the channel group

bool Unsupported(const TParRec& p) { return TProtoOrvex::IsOrvexError(p.Err, {orxErrNotSupported}); }

// Element i of a record read without error, as an integer; -1 otherwise.
std::int64_t IntOf(const TParRec& p, int i = 0) {
  if (p.Err != errOk || p.Value.IsMissed(i)) return -1;
  try {
    TValueEx one(p.Value.Get(i));
    return one.AsInt64();
  } catch (const std::exception&) {
    return -1;
  }
}

void SetIntAttr(pugi::xml_node n, const char* name, std::int64_t v) { SetAttribute(n, name, std::to_string(v)); }

}  // namespace

int TActionReadConfig::DocumentChannel(int deviceValue, int sideIndex, int sideCount13, int sideCount46) {
  if (sideIndex >= sideCount13 + sideCount46) return 7;
  if (sideIndex >= sideCount13) return deviceValue + 3;
  return deviceValue;
}

void TActionReadConfig::DoExecute(TErrCode& err) {
  TProtoOrvex& pr = Orvex();
  const TorxAddress addr = GetAddr();
  TParArray common(8);
  const int codes[] = {607, 128, 609, 611, 659, 615, 54, 11};
  for (int i = 0; i < 8; ++i) common[i].SetReg(codes[i], 0, 1);
  err = pr.ReadParams(addr, common, OnProgress, "Чтение общих параметров");
  if (err != errOk) return;
  TParRec &r607 = common[0], &r128 = common[1], &r609 = common[2], &r611 = common[3],
          &r659 = common[4], &r615 = common[5], &r54 = common[6], &r11 = common[7];

  TCmdDevice kind;
  if (Unsupported(r54)) kind = dv288;
  else if (r54.Err != errOk) throw EUserError("Не удалось определить тип устройства");
  else kind = TActionReadDevInfo::KindFromType(IntOf(r54));

  const bool is740 = kind == dv740;
  const std::int64_t scheme = is740 ? IntOf(r607) : -1;
  const std::int64_t sideCount = Unsupported(r128) ? 0 : IntOf(r128);
  const std::int64_t sideCount13 = is740 ? IntOf(r609) : -1;
  const std::int64_t sideCount46 = is740 ? IntOf(r611) : -1;
  std::int64_t protoReg = -1, protoGroup = -1, channelType = -1;
  if (is740 && !Unsupported(r659)) {
    protoReg = IntOf(r659, 0);
    protoGroup = IntOf(r659, 1);
    channelType = IntOf(r659, 2);
    if (channelType == 0) channelType = -1;
  }

  if (!XmlTree) throw EUserError("Нет документа образа устройства");
  TXmlTree& doc = *XmlTree;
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
  if (r615.Err == errOk) {
    n = IntOf(r615, 0);
    names.resize(static_cast<std::size_t>(std::max<std::int64_t>(n, 0) + 1));
    for (std::int64_t i = 1; i <= n; ++i) {
      pugi::xml_node p = c.append_child("Proto");
      names[static_cast<std::size_t>(i - 1)] = r615.Value.Get(static_cast<int>(i)).AsString();
      SetAttribute(p, "name", names[static_cast<std::size_t>(i - 1)]);
      SetIntAttr(p, "allow", IntOf(r615, static_cast<int>(n + i)));
    }
  }
  if (is740) {
    pugi::xml_node p = c.append_child("Proto");
    if (n >= 0) {
      names[static_cast<std::size_t>(n)] = "2.0";
      SetAttribute(p, "name", "2.0");
      SetAttribute(p, "allow", "1");
      SetAttribute(p, "spec", "1");
    }
  }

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
    if (r[0].Err == errOk) SetIntAttr(side, "nozzleCount", IntOf(r[0]));
    if (r[1].Err == errOk) SetIntAttr(side, "addr", IntOf(r[1]));
    if (r[2].Err == errOk)
      SetIntAttr(side, "channel",
                 DocumentChannel(static_cast<int>(IntOf(r[2])), i, static_cast<int>(sideCount13),
                                 static_cast<int>(sideCount46)));
    if (r[3].Err == errOk) SetAttribute(side, "IFSFAddr", r[3].Value.ToStr());
    if (protoPerSide) {
      const std::int64_t proto = r[4].Err == errOk ? IntOf(r[4]) : static_cast<std::int64_t>(names.size()) - 1;
      SetIntAttr(side, "proto", proto);
      if (proto >= 0 && proto < static_cast<std::int64_t>(names.size()))
        SetAttribute(side, "protoName", names[static_cast<std::size_t>(proto)]);
    }
    sideNodes.push_back(side);
  }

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
      const std::int64_t proto = ch >= 7 ? static_cast<std::int64_t>(names.size()) - 1
                                 : ch >= 4 ? IntOf(groups[1]) : IntOf(groups[0]);
      SetIntAttr(side, "proto", proto);
      if (proto >= 0 && proto < static_cast<std::int64_t>(names.size()))
        SetAttribute(side, "protoName", names[static_cast<std::size_t>(proto)]);
    }
  }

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
      SetIntAttr(nozzle, "addr", IntOf(nozzles[k]));
      SetIntAttr(nozzle, "mode", IntOf(nozzles[k + 1]));
    }
  }
}

}  // namespace kelmar
