// orvex-sim's options: its --help and its man page are made from this table.
#pragma once

#include <string>
#include <vector>

#include "apps/program_help.h"

namespace kelmar::sim_app {

// Upper bound for --sides: main rejects larger values and Options() prints it as the top of the
// range in the help, so changing it changes both.
inline constexpr int kMaxSimSides = 13;    // as many as the devices have
// Upper bound for --nozzles, used the same two ways as kMaxSimSides.
inline constexpr int kMaxSimNozzles = 8;

inline const char* const kSummary = "имитатор устройства Орвекс на псевдотерминале";
// UsageText prints this on the line after the usage line.
inline const char* const kAbout =
    "Имитатор устройства \"Орвекс-740\" (и других) на псевдотерминале: печатает путь терминала, который "
    "указывают программе как порт (kelmar740-cli -p /dev/pts/N). Ctrl-C завершает.";

// Builds the groups afresh on each call; main matches argument strings itself, so a row added here
// also needs its own branch in main.
inline std::vector<TOptionGroup> Options() {
  // The ranges shown for --sides and --nozzles come from the constants, so with 13 and 8 the help
  // reads 1-13 and 1-8.
  const std::string sides = std::to_string(kMaxSimSides), nozzles = std::to_string(kMaxSimNozzles);
  return {
      {"Устройство",
       {{"--id", "N", "ID-номер устройства (по умолчанию 1638)"},
        {"--kind", "K", "тип: 740, 612-44, 557 или 288 (по умолчанию 740)"},
        {"--sides", "N", "число сторон, 1-" + sides + " (по умолчанию 2)"},
        {"--nozzles", "N", "рукавов на каждой стороне, 1-" + nozzles + " (по умолчанию 2)"},
        {"--admin-password", "N", "пароль администратора (0 - нет)"},
        {"--adjust-password", "N", "пароль юстировки (0 - нет)"},
        {"--master-key", "HEX", "ключ цифровой подписи, 16 шестнадцатеричных цифр"},
        {"--max-request", "N", "размер запроса, который принимает устройство (по умолчанию 100)"},
        {"--fill-rate", "L", "литров налива за каждый запрос (по умолчанию 0.5)"},
        {"--seed", "N", "начальное число случайных чисел устройства"}}},
      {"Линия и неисправности",
       {{"--noise", "HEX", "байты перед каждым ответом"},
        {"--corrupt-crc", "", "ответы с неверной контрольной суммой"},
        {"--drop-every", "N", "каждый N-й ответ теряется"},
        {"--drop-percent", "P", "доля потерянных ответов, % (0-100)"},
        {"--corrupt-percent", "P", "доля ответов с неверной контрольной суммой, %"},
        {"--noise-percent", "P", "доля ответов с помехой перед ними, %"},
        {"--line-seed", "N", "начальное число случайных неисправностей линии (по умолчанию 740)"},
        {"--silent", "", "не отвечать"},
        {"--echo", "", "возвращать каждый байт запроса, как двухпроводный преобразователь"},
        {"--baud", "N", "передавать с этой скоростью, бод"},
        {"--turnaround", "MS", "пауза перед каждым ответом, мс"},
        {"--tamper-signature", "", "подписывать ответы неверно"}}},
      {"",
       {{"-h, --help", "", "показать эту справку"}, {"--version", "", "версия и сборка программы"}}},
  };
}

// A blank line comes before each group; a group with an empty title, like the last one holding
// --help and --version, gets no heading, only its rows.
inline std::string UsageText() {
  std::string text = "Использование: orvex-sim [ПАРАМЕТРЫ]\n" + std::string(kAbout) + "\n";
  // Width 20 puts the text column at 22 characters, so the longest rows here, such as "
  // --adjust-password N" at 21, still keep one space before their text.
  for (const TOptionGroup& g : Options())
    text += "\n" + (g.title.empty() ? std::string() : g.title + ":\n") + HelpColumns(g.options, 20);
  return text;
}

}  // namespace kelmar::sim_app
