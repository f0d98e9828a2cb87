// kelmar740's options: its --help and its man page are made from this table.
#pragma once

#include <string>
#include <vector>

#include "apps/program_help.h"

namespace kelmar::gui_app {

// kSummary and kAbout are also the man page's summary and description.
inline const char* const kSummary = "настройка электроники ТРК Орвекс";
inline const char* const kAbout =
    "Настройка электроники ТРК Орвекс через последовательный порт: конфигурация, параметры, образы "
    "устройств (.dev), пробный налив, терминал. Порт выбирается в окне \"Параметры связи\"; порт demo - "
    "встроенный имитатор устройства.";

// The --help text and the man page generator both read this table, so a new option appears in
// both; each entry holds names, an argument placeholder and a description.
inline std::vector<TOptionHelp> Options() {
  return {{"-h, --help", "", "показать эту справку"},
          {"--version", "", "версия и сборка программы"},
          {"-p, --port", "ПОРТ", "подключиться к порту при запуске, без окна \"Параметры связи\""}};
}

// The closing line points scripted work to kelmar740-cli.
inline std::string UsageText() {
  return "Использование: kelmar740 [ПАРАМЕТРЫ]\n" + std::string(kAbout) + "\n\nПараметры:\n" +
         HelpColumns(Options(), 18) + "\nДля работы из сценариев: kelmar740-cli --help\n";
}

}  // namespace kelmar::gui_app
