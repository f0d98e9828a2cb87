#include "device/service_actions.h"

#include "common/cp1251.h"
#include "common/exceptions.h"
#include "device/config_actions.h"
#include "device/mode_actions.h"
#include "device/param_actions.h"
#include "image/xml_tree.h"
#include "protocols/proto_orvex.h"

namespace kelmar {


void TActionTerminal::DoExecute(TErrCode& err) {
  TProtoOrvex& pr = Orvex();
  TTerminalLine parsed = ParseTerminalLine(fStr);
  Cmds = std::move(parsed.cmds);
  fAddr = parsed.addr;
  if (Cmds.empty()) {
    err = errOk;
    return;
  }
  int done = 0;
  err = pr.SendCmds(fAddr ? *fAddr : GetAddr(), Cmds, done, OnProgress, "Команда с терминала", &pr.Pass());
}

void TActionWriteRandPar2::DoExecute(TErrCode& err) {
  TActionTerminal::DoExecute(err);
  if (Cmds.empty()) throw EUserError("Не удалось сформировать запрос");
  if (err == errOk) err = Cmds[0].Err;
}

TActionSendText::TActionSendText(TCompleteEvent onComplete, const std::string& text,
                                 std::vector<std::uint8_t> attrs, std::int32_t logDev)
    : TOrxAction(std::move(onComplete), logDev), fAttrs(std::move(attrs)) {
  for (char c : text)
    if (c != '\r') fText += c;
}

void TActionSendText::DoExecute(TErrCode& err) {
  std::vector<TorxValue> args{TorxValue::Str(fText)};
  // One raw byte per attribute: a string whose characters are the bytes.
  if (!fAttrs.empty()) args.push_back(TorxValue::Str(Cp1251ToUtf8(std::string(fAttrs.begin(), fAttrs.end()))));
  TCmdRec cmd;
  cmd.Init(68, args);
  err = Orvex().SendCmd(GetAddr(), cmd, nullptr, "Отправка текста табло");
  // A text the board refused is no success.
  if (err == errOk) err = cmd.Err;
}

void TActionWriteImage::DoExecute(TErrCode& err) {
  if (!XmlTree) throw EUserError("Нет документа образа устройства");
  TXmlTree& doc = *XmlTree;
  auto info = CreateSubAction<TActionReadDevInfo>(nullptr, fLogDev);
  err = info->Execute();
  if (err != errOk) return;

  const std::string mismatch = "Выбранный образ не соответствует данному типу устройства";
  const std::optional<TCmdDevice> kind = CmdDeviceByName(doc.DevTypeName());
  if (!kind || *kind != info->DevType()) throw EUserError(mismatch);
  pugi::xml_node params = doc.Root().child("PARAMETERS");
  const pugi::xml_node variant = params.find_child_by_attribute("PAR", "code", "55");
  if (const pugi::xml_node first = variant.child("value");
      first && std::string_view(first.text().get()) != std::to_string(info->PrVar()))
    throw EUserError(mismatch + " (PrVar)");

  // The price format is written again after the cost format, which resets it.
  const pugi::xml_node price = params.find_child_by_attribute("PAR", "code", "445");
  const pugi::xml_node cost = params.find_child_by_attribute("PAR", "code", "446");
  if (price && cost) params.insert_copy_after(price, cost);

  auto config = CreateSubAction<TActionWriteConfig>(nullptr, fLogDev);
  err = config->Execute();
  if (err != errOk) return;
  auto values = CreateSubAction<TActionWriteParams>(nullptr, fLogDev);
  err = values->Execute();
}

}  // namespace kelmar
