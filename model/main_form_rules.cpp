/*
 * Computes the main window's control states from three flags: S (device reached), V (image viewed)
 * and R (configuration read). For dvR2VzM, R is forced true. The other functions map a device kind
 * to its tabs, status panel text and connection dialog.
 */
#include "model/main_form_rules.h"

namespace kelmar {

void MarkReadWithoutConfiguration(TCommonInfo& info) {
  if (info.CurDev != dvR2VzM) return;
  info.IsRead = true;
  info.Scheme = -1;
}

TFormState EvalForm(const TFormInputs& in) {
  // A null info gives a default summary; the copy lets MarkReadWithoutConfiguration adjust it
  // without touching the caller's.
  TCommonInfo info = in.info ? *in.info : TCommonInfo{};
  MarkReadWithoutConfiguration(info);
  const bool S = in.setupMode, V = in.viewMode, R = info.IsRead;
  const bool configurable = info.CurDev != dvR2VzM;
  TFormState f;
  // With S set, V and R clear on a configurable kind, only readConfig is on, and the hint asks for
  // the configuration first.
  f.readConfig = S && !V && configurable;
  f.writeConfig = R && S && !V && configurable;
  f.scheme = R && !V;
  // Scheme -1, set for dvR2VzM, hides the scheme control.
  f.schemeVisible = info.Scheme != -1;
  f.readAll = R && S && !V;
  // The parameters take their shape from the configuration: after an image
  // view the device's must be read again first.
  if (V) f.readAllHint = "Недоступно в режиме просмотра образа";
  else if (!S) f.readAllHint = "Нет связи с устройством: подключитесь к нему";
  else if (!R) f.readAllHint = "Сначала считайте конфигурацию на странице \"Конфигурация\"";
  f.backup = S && !V;
  f.termSend = S && !V;
  f.randPar = S && !V;
  f.restore = S && V;
  f.compare = S && V;
  f.restoreVisible = V;
  f.viewModeVisible = V;
  f.configEditor = !V;
  return f;
}

std::vector<TTabSpec> TabsFor(TCmdDevice dv, bool allowFuelling) {
  std::vector<TTabSpec> tabs;
  // The dvR2VzM's first tab still opens TPage::Config.
  tabs.push_back({dv == dvR2VzM ? "Тестирование" : "Конфигурация", TPage::Config});
  tabs.push_back({"Параметры", TPage::Params});
  if (allowFuelling) tabs.push_back({"Налив", TPage::Fuel});
  tabs.push_back({"Терминал", TPage::Terminal});
  return tabs;
}

bool HasAdminPasswordMenu(TCmdDevice dv) {
  return dv == dvNull || dv == dv557 || dv == dv557R || dv == dv740 || dv == dvTQ;
}

std::string ModePanelText(TCmdDevice dv, bool setupMode, const std::string& port) {
  if (dv == dv740) return setupMode ? "Режим настройки" : "Рабочий режим";
  return port;
}

TConnectDialogState ConnectDialogState(TCmdDevice dv, bool setupMode) {
  // Other kinds get an editable "OK" that never leaves setup mode.
  if (dv != dv740) return {"OK", true, false};
  if (setupMode) return {"Выйти", false, true};
  return {"Войти", true, false};
}

}  // namespace kelmar
