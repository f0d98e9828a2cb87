// Writes the programs' man pages (roff, section 1) from their own option
// tables, so a page cannot drift from its program's help.
// Usage: make_man_pages FOLDER PROGRAM...
#include <fstream>
#include <iostream>
#include <string>

#include "apps/cli/cli_help.h"
#include "apps/cli/cli_options.h"
#include "apps/kelmar740/gui_options.h"
#include "apps/orvex_sim_options.h"
#include "apps/program_help.h"
#include "common/build_info.h"

namespace {

using kelmar::TManPage;
using kelmar::TOptionGroup;

// Builds the kelmar740-cli page from the same help tables the tool prints, and adds the sections
// that exist only on the page: exit status, environment, files and examples.
TManPage CommandLinePage() {
  const kelmar::cli::TCommandLineHelp h = kelmar::cli::CommandLineHelp();
  TManPage p;
  p.program = "kelmar740-cli";
  p.summary = "настройка электроники ТРК Орвекс из командной строки";
  p.synopsis = {"[ОБЩИЕ ПАРАМЕТРЫ] КОМАНДА [АРГУМЕНТЫ]", "КОМАНДА --help"};
  p.description = {
      "Программа командной строки для работы техника АЗС с электроникой ТРК Орвекс через последовательный "
      "порт. Каждая команда устройства переводит его в режим настройки, выполняет работу и возвращает "
      "\"Орвекс-740\" в рабочий режим при любом завершении (и по Ctrl-C), если не указан --stay.",
      "Порт задаётся -p ПОРТ или переменной KELMAR_PORT; порт demo - встроенный имитатор. Ошибки выводятся "
      "в стандартный поток ошибок после слов \"kelmar740-cli: \"; с --json результат и ошибка - один "
      "документ JSON (схема в /usr/share/doc/kelmar740/README.md)."};
  // Only the general options go in the options section; each command becomes its own group in the
  // КОМАНДЫ section.
  p.options = {{"Общие параметры", h.general}};
  TManPage::TSection commands{"КОМАНДЫ", {}, {}};
  for (const kelmar::cli::TCommandHelp& c : h.commands) {
    // A group's title is the command's synopsis, and its text is the command description with a
    // full stop appended.
    TOptionGroup g{kelmar::cli::CommandSynopsis(c), {}, c.text + "."};
    // Commands that need no device say so, because the port and password options do nothing for
    // them.
    if (!c.needsDevice) g.text += " Устройство не нужно; из общих параметров действует только --json.";
    // The per-command help option is dropped: every command has it, and the synopsis already shows
    // it once as "КОМАНДА --help".
    for (const kelmar::TOptionHelp& o : c.options)
      if (o.names != "-h, --help") g.options.push_back(o);
    commands.groups.push_back(std::move(g));
  }
  p.sections.push_back(std::move(commands));
  // Each row is a name, an empty argument column and a description inside an untitled group; the
  // codes 0, 1 and 2 match kExitOk, kExitDevice and kExitUsage, and the meaning for diff is given
  // under each code.
  p.sections.push_back(
      {"СТАТУС ВЫХОДА",
       {{"", {{"0", "", "успешно; diff: образ совпадает с устройством"},
              {"1", "", "отказ устройства или файла: устройство не отвечает или отвергло запрос, значение вне "
                        "пределов устройства, файл не читается или не записывается, образ повреждён, прервано "
                        "пользователем; diff: образ отличается от устройства"},
              {"2", "", "ошибка в аргументах, найденная до обмена с устройством: неизвестная команда или "
                        "параметр, не календарная дата, начало периода позже конца, не число там, где "
                        "ожидается число, слишком длинный пароль; diff: любая ошибка"}}}},
       {}});
  // Lists the variables that stand in for -p and for the two passwords, and where the data files
  // live.
  p.sections.push_back(
      {"ОКРУЖЕНИЕ",
       {{"", {{"KELMAR_PORT", "", "порт, если -p не указан"},
              {"KELMAR_PASSWORD", "", "пароль администратора, если --password не указан"},
              {"KELMAR_ADJ_PASSWORD", "", "пароль юстировки, если --adj-password не указан"},
              {"XDG_DATA_HOME", "", "где хранятся журнал изменений, снимки и база параметров "
                                    "(по умолчанию ~/.local/share)"}}}},
       {}});
  // Paths are shown under the default data home; setting XDG_DATA_HOME moves them.
  p.sections.push_back(
      {"ФАЙЛЫ",
       {{"", {{"~/.local/share/Orvex/Kelmar740/journal.sqlite", "",
               "журнал изменений: каждая запись в устройство (команда journal, отчёт report)"},
              {"~/.local/share/Orvex/Kelmar740/snapshots/", "",
               "снимки устройства перед записью конфигурации и перед restore (хранятся последние 100)"},
              {"~/.local/share/Orvex/Kelmar740/ParsInfo.xml", "", "обновлённая база параметров"},
              {"/usr/share/kelmar740/ParsInfo.xml", "", "база параметров из пакета"},
              {"ФАЙЛ журнала обмена", "", "--log ФАЙЛ: обмен с устройством, в Windows-1251 с концами строк CR LF"}}}},
       {}});
  // Each string is one example: a description line followed by indented commands.
  p.sections.push_back({"ПРИМЕРЫ", {},
                        {"Опробовать без оборудования:\n"
                         "  kelmar740-cli -p demo identify\n"
                         "  kelmar740-cli -p demo backup образ.dev && kelmar740-cli show образ.dev",
                         "Сохранить образ устройства и потом сравнить с ним:\n"
                         "  kelmar740-cli -p ttyUSB0 backup азс7.dev\n"
                         "  kelmar740-cli -p ttyUSB0 diff азс7.dev; echo $?",
                         "Записать значение параметра 110 стороны 1, спросив пароль:\n"
                         "  kelmar740-cli -p ttyUSB0 --password - set 110 3 --side 1",
                         "Журнал изменений устройства с 1 марта, в JSON:\n"
                         "  kelmar740-cli journal --id 1638 --since 2026-03-01 --json",
                         "Сервисный отчёт в PDF:\n"
                         "  kelmar740-cli report --id 1638 -o отчёт.pdf --station \"АЗС №7\""}});
  // The three pages refer to each other, so a reader can move between the programs.
  p.seeAlso = {"kelmar740", "orvex-sim"};
  return p;
}

// The simulator's page reuses its option table, which is already grouped.
TManPage SimulatorPage() {
  TManPage p;
  p.program = "orvex-sim";
  p.summary = kelmar::sim_app::kSummary;
  p.synopsis = {"[ПАРАМЕТРЫ]"};
  p.description = {kelmar::sim_app::kAbout};
  for (TOptionGroup g : kelmar::sim_app::Options()) {
    // g is a copy, so naming an untitled group "Справка" changes only the page and not the
    // simulator's own help.
    if (g.title.empty()) g.title = "Справка";
    p.options.push_back(std::move(g));
  }
  p.sections.push_back({"СТАТУС ВЫХОДА", {{"", {{"0", "", "завершён по Ctrl-C или SIGTERM"}, {"2", "", "ошибка в параметрах"}}}}, {}});
  p.sections.push_back({"ПРИМЕРЫ", {},
                        {"Устройство с 13 сторонами на линии с потерями:\n"
                         "  orvex-sim --sides 13 --nozzles 8 --drop-percent 10 --line-seed 7",
                         "Программа командной строки на его терминале (путь печатает orvex-sim):\n"
                         "  kelmar740-cli -p /dev/pts/3 identify"}});
  p.seeAlso = {"kelmar740-cli", "kelmar740"};
  return p;
}

// The desktop page takes its single untitled option group from gui_options.h. Its exit statuses
// mirror the codes main returns: 1 when no display is found, 2 when ParseProgramArguments reports
// an error.
TManPage DesktopPage() {
  TManPage p;
  p.program = "kelmar740";
  p.summary = kelmar::gui_app::kSummary;
  p.synopsis = {"[ПАРАМЕТРЫ]"};
  p.description = {kelmar::gui_app::kAbout};
  p.options = {{"", kelmar::gui_app::Options()}};
  p.sections.push_back({"СТАТУС ВЫХОДА",
                        {{"", {{"0", "", "окно закрыто"}, {"1", "", "нет графического дисплея"},
                               {"2", "", "ошибка в параметрах"}}}},
                        {}});
  p.sections.push_back({"ОКРУЖЕНИЕ",
                        {{"", {{"DISPLAY, WAYLAND_DISPLAY", "", "графический дисплей"},
                               {"QT_QPA_PLATFORM", "", "offscreen - работать без видимого окна"}}}},
                        {}});
  p.sections.push_back({"ФАЙЛЫ",
                        {{"", {{"~/.local/share/Orvex/Kelmar740/", "", "журнал изменений, снимки, база параметров"}}}},
                        {}});
  p.sections.push_back({"ПРИМЕРЫ", {}, {"Запуск с имитатором устройства:\n  kelmar740 --port demo"}});
  p.seeAlso = {"kelmar740-cli", "orvex-sim"};
  return p;
}

}  // namespace

// Writes one page per named program into FOLDER as PROGRAM.1 and stops at the first unknown name
// or failed write; pages already written are kept.
int main(int argc, char** argv) {
  // Needs a folder and at least one program, so "make_man_pages man kelmar740" gives argc 3, the
  // minimum.
  if (argc < 3) {
    std::cerr << "Использование: make_man_pages ПАПКА ПРОГРАММА...\n";
    return 2;
  }
  const std::string folder = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string program = argv[i];
    // An unrecognised name yields a default page, and its empty program field is the signal
    // checked below.
    TManPage page = program == "kelmar740-cli" ? CommandLinePage()
                    : program == "orvex-sim"   ? SimulatorPage()
                    : program == "kelmar740"   ? DesktopPage()
                                               : TManPage{};
    if (page.program.empty()) {
      std::cerr << "make_man_pages: неизвестная программа " << program << "\n";
      return 2;
    }
    // The version comes from the build rather than from any table, so every page carries the
    // version it was built with.
    page.version = kelmar::BuildInfo().productVersion;
    // Binary mode writes newlines unchanged, so on Windows the roff output does not get CR LF line
    // ends.
    std::ofstream out(folder + "/" + program + ".1", std::ios::binary);
    out << kelmar::RoffManPage(page);
    // A stream that failed to open is already in a failed state, so this test also catches a
    // folder that cannot be written.
    if (!out.flush()) {
      std::cerr << "make_man_pages: не удалось записать " << folder << "/" << program << ".1\n";
      return 1;
    }
  }
  return 0;
}
