// The main window's rules as data: which controls are enabled and shown in
// each state, which tabs a device kind gets, what the mode panel says. The
// window only applies what these functions answer.
#pragma once

#include <string>
#include <vector>

#include "device/cmd_device.h"
#include "model/common_info.h"

namespace kelmar {

// The window state the rules read.
struct TFormInputs {
  bool setupMode = false;  // S: a device has been reached (a "740": in setup mode)
  bool viewMode = false;   // V: an image file is open for viewing
  const TCommonInfo* info = nullptr;  // R, D and the scheme; see EvalForm
};

struct TFormState {
  bool readConfig = false, writeConfig = false;
  bool scheme = false, schemeVisible = false;
  bool readAll = false, backup = false, termSend = false, randPar = false;
  std::string readAllHint;  // why "Считать все" is disabled; empty when it is not
  bool restore = false, restoreVisible = false;  // tbRestore
  bool compare = false;                          // "Сравнить с устройством"
  bool viewModeVisible = false;                  // tbSep1, tbExit, lViewMode
  bool configEditor = false;
};

// A "557Р2ВзМ-014" needs no configuration: its summary counts as read, with
// no scheme. The session keeps its summary so; the rules read it so too.
void MarkReadWithoutConfiguration(TCommonInfo& info);

TFormState EvalForm(const TFormInputs& in);

enum class TPage { Config = 0, Params = 1, Fuel = 2, Terminal = 3, DisplayTest = 4 };

struct TTabSpec {
  std::string caption;
  TPage page;
};

// The tabs for a device kind, in order; "Налив" only when fuelling is allowed.
std::vector<TTabSpec> TabsFor(TCmdDevice dv, bool allowFuelling);

// "Смена пароля администратора" is offered only for kinds that have one.
bool HasAdminPasswordMenu(TCmdDevice dv);

// Panel 0 of the status bar: the mode of a "740", the port for other kinds.
std::string ModePanelText(TCmdDevice dv, bool setupMode, const std::string& port);

// The connection dialog at a showing: a "740" in setup mode is left
// ("Выйти", nothing to edit), otherwise entered ("Войти"; "OK" for kinds
// that have no setup mode to switch).
struct TConnectDialogState {
  std::string caption;
  bool editable = true;
  bool leaves = false;  // the button leaves setup mode
};
TConnectDialogState ConnectDialogState(TCmdDevice dv, bool setupMode);

}  // namespace kelmar
