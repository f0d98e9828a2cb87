/*
 * Builds the tool's command line on CLI11 and turns it into a checked TCliOptions or into a text
 * and exit code. A TParser owns the CLI11 app and the two structs its options write into:
 * TCliOptions takes typed values directly, and TRawOptions keeps texts that are converted later.
 * ParseCommandLine lets CLI11 parse, then answers help, version and parse errors, with UsageText
 * phrasing each error from the parser's state. After that it refuses empty file names and calls
 * Finish, which converts the raw texts and checks rules that span several options. The same parser
 * setup also feeds the help tables through Help and OptionHelp.
 */
#include "apps/cli/cli_options.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "apps/cli/cli_help.h"
#include "common/build_info.h"
#include "common/num_format.h"
#include "common/path_text.h"
#include "common/platform.h"
#include "model/connection_rules.h"
#include "model/snapshot.h"
#include "session/service_report.h"

namespace kelmar::cli {

namespace {

constexpr const char* kProgram = "kelmar740-cli";
// The help group of the general options, also used for the help and version flags so that they are
// listed with them.
constexpr const char* kGeneral = "Общие параметры";

// A whole decimal integer within [lo, hi]; the text says what was expected.
CLI::Validator IntIn(int lo, int hi, const std::string& what) {
  // The lambda returns an empty string to accept and a message to refuse. from_chars must consume
  // the whole text, so "12a", " 12" and "+5" are refused, and a number beyond int sets ec. For
  // example, IntIn(1, 255, "сторона") on "256" yields "сторона - целое число от 1 до 255: 256".
  return CLI::Validator(
      [=](std::string& s) -> std::string {
        int v = 0;
        const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (s.empty() || ec != std::errc() || p != s.data() + s.size() || v < lo || v > hi)
          return what + " - целое число от " + std::to_string(lo) + " до " + std::to_string(hi) + ": " + s;
        return {};
      },
      "");
}

// Accepts only an exact, case-sensitive match. A refusal lists every item in the given order,
// comma-separated, so "pause" for fuel lists start through unblock.
CLI::Validator OneOf(const std::vector<std::string>& items, const std::string& what) {
  return CLI::Validator(
      [=](std::string& s) -> std::string {
        for (const std::string& i : items)
          if (s == i) return {};
        std::string list;
        for (const std::string& i : items) list += (list.empty() ? "" : ", ") + i;
        return "неизвестная " + what + " " + s + " (допустимы: " + list + ")";
      },
      "");
}

// Option texts kept as given and converted in Finish, where the tool's own message, environment
// variables and the terminal prompt can apply. fullTank is here because it only counts together
// with the three dose amounts.
struct TRawOptions {
  std::string timeout, password, adjPassword, masterKey;
  std::string liters, kg, rub;
  bool fullTank = false;
};

// The general options, shared by every command: CLI11 lets them stand before
// or after the command because every command falls through to the main app.
void AddGeneralOptions(CLI::App& app, TCliOptions& o, TRawOptions& raw) {
  const char* g = kGeneral;
  // An empty port is filled from KELMAR_PORT in Finish.
  app.add_option("-p,--port", o.port,
                 "порт: ttyUSB0, /dev/ttyS0 ... или demo (встроенный имитатор); без него - переменная KELMAR_PORT")
      ->type_name("PORT")->group(g);
  // Kept as text; ParseTimeout checks it in Finish, and without the option timeoutMs keeps its
  // default.
  app.add_option("-t,--timeout", raw.timeout, "время ожидания ответа, мс (1..60000, по умолчанию 400)")
      ->type_name("MS")->group(g);
  // "-" makes Finish prompt through Secret, and an absent option falls back to KELMAR_PASSWORD.
  app.add_option("--password", raw.password,
                 "пароль администратора; надёжнее \"-\" (спросить, без эха) или переменная KELMAR_PASSWORD: "
                 "число в командной строке видно всем пользователям в списке процессов")
      ->type_name("N|-")->group(g);
  app.add_option("--adj-password", raw.adjPassword,
                 "пароль юстировки; надёжнее \"-\" или переменная KELMAR_ADJ_PASSWORD")
      ->type_name("N|-")->group(g);
  app.add_flag("--over288", o.over288, "через преобразователь Орвекс-288")->group(g);
  app.add_option("--master-key", raw.masterKey, "ключ цифровой подписи, 16 шестнадцатеричных цифр")
      ->type_name("HEX")->group(g);
  app.add_option("--log", o.logFile, "журнал обмена")->type_name("FILE")->group(g);
  app.add_flag("--json", o.json, "результат в JSON (схема в README)")->group(g);
  app.add_flag("--stay", o.stay, "не возвращать Орвекс-740 в рабочий режим")->group(g);
}

// Adds a --side option limited to 1..255 and returns it. It is required for status, dose, fuel and
// fill, and optional for set.
CLI::Option* Side(CLI::App* c, TCliOptions& o, bool required) {
  auto* opt = c->add_option("--side", o.side, "сторона (1..255)")->type_name("N")->check(IntIn(1, 255, "сторона"));
  return required ? opt->required() : opt;
}

// None of the three amounts is required here: Finish demands exactly one of them, or --full-tank
// alone. The excludes calls declare the pairs liters–kg, liters–rub and kg–rub, so giving two
// amounts ends in an ExcludesError.
void AddDoseOptions(CLI::App* c, TCliOptions& o, TRawOptions& raw) {
  c->add_option("--nozzle", o.nozzle, "рукав (1..255)")->type_name("N")->check(IntIn(1, 255, "рукав"))->required();
  auto* l = c->add_option("--liters", raw.liters, "доза в литрах")->type_name("X");
  auto* k = c->add_option("--kg", raw.kg, "доза в килограммах")->type_name("X");
  auto* r = c->add_option("--rub", raw.rub, "доза в рублях")->type_name("X");
  l->excludes(k)->excludes(r);
  k->excludes(r);
  // Price and density are passed unchecked into the dose input.
  c->add_option("--price", o.dose.price, "цена")->type_name("P");
  c->add_option("--density", o.dose.density, "плотность")->type_name("D");
  c->add_flag("--full-tank", raw.fullTank, "до полного бака");
}

// Shared by restore and config-write. --keep-snapshots is limited to 1..kMaxSnapshotsKept.
void NoSnapshot(CLI::App* c, TCliOptions& o) {
  c->add_flag("--no-snapshot", o.noSnapshot, "не сохранять перед записью снимок устройства");
  c->add_flag("--other-device", o.otherDevice,
              "записать образ, снятый с другого устройства (другой ID), например в заменённый контроллер");
  c->add_option("--keep-snapshots", o.snapshotsKept, "сколько снимков устройства хранить (по умолчанию 100)")
      ->type_name("N")->check(IntIn(1, kMaxSnapshotsKept, "число снимков"));
}

// Every command is listed under the help group "Команды".
CLI::App* Command(CLI::App& app, const char* name, const char* what) {
  CLI::App* c = app.add_subcommand(name, what);
  c->group("Команды");
  return c;
}

// All commands write into the one TCliOptions, so fields such as file, value, action and deviceId
// are reused by several commands. This cannot clash because the parser accepts at most one
// command.
void AddCommands(CLI::App& app, TCliOptions& o, TRawOptions& raw) {
  Command(app, "ports", "список COM-портов");
  Command(app, "identify", "войти в режим настройки, показать ID, тип и вариант программы");
  Command(app, "config", "прочитать и показать конфигурацию (стороны, рукава, протоколы)");
  Command(app, "sopr", "перевести устройство в режим преобразования интерфейсов");
  Command(app, "show", "проверить подпись образа и показать его содержимое")
      ->add_option("FILE.dev", o.file, "файл образа")->required();
  // The range leaves out the lowest int: -2147483647 is the smallest code accepted.
  Command(app, "params", "прочитать параметры (все или один) и показать значения")
      ->add_option("--code", o.code, "код параметра")->type_name("N")->check(IntIn(-2147483647, 2147483647, "код параметра"));
  Command(app, "backup", "сохранить образ устройства (конфигурация и все параметры)")
      ->add_option("FILE.dev", o.file, "файл образа")->required();
  CLI::App* restore = Command(app, "restore", "записать образ в устройство и проверить записанное");
  restore->add_option("FILE.dev", o.file, "файл образа")->required();
  NoSnapshot(restore, o);
  restore->add_flag("--all", o.writeAll, "записать все значения образа, а не только отличающиеся от устройства");
  CLI::App* configWrite = Command(app, "config-write", "записать в устройство конфигурацию из образа");
  configWrite->add_option("FILE.dev", o.file, "файл образа")->required();
  NoSnapshot(configWrite, o);
  Command(app, "diff", "сравнить образ с устройством: код выхода 0 - совпадают, 1 - различаются, 2 - ошибка")
      ->add_option("FILE.dev", o.file, "файл образа")->required();

  // Side, nozzle and index are optional here; Set passes 0 for each one that is absent.
  CLI::App* set = Command(app, "set", "записать значение одного экземпляра параметра");
  set->add_option("CODE", o.code, "код параметра")->check(IntIn(-2147483647, 2147483647, "код параметра"))->required();
  set->add_option("VALUE", o.value, "значение")->required();
  Side(set, o, false);
  set->add_option("--nozzle", o.nozzle, "рукав")->type_name("N")->check(IntIn(1, 255, "рукав"));
  set->add_option("--index", o.index, "номер экземпляра")->type_name("K")->check(IntIn(1, 255, "номер экземпляра"));

  CLI::App* rr = Command(app, "reg-read", "прочитать регистр, адрес вида 102.-7.1 (адрес стороны 1)");
  rr->add_option("ADDR", o.reg, "адрес регистра")->required();
  CLI::App* rw = Command(app, "reg-write", "записать регистр; значения как в терминале (m<n> - пропуск)");
  rw->add_option("ADDR", o.reg, "адрес регистра")->required();
  // Every remaining word goes into words, so several values can follow the address.
  rw->add_option("VALUE", o.words, "значения")->required();

  Side(Command(app, "status", "состояние налива стороны"), o, true);
  CLI::App* dose = Command(app, "dose", "задать дозу");
  Side(dose, o, true);
  AddDoseOptions(dose, o, raw);
  CLI::App* fuel = Command(app, "fuel", "команда налива");
  fuel->add_option("COMMAND", o.fuelCommand, "start, stop, refill, finish, block или unblock")
      ->check(OneOf({"start", "stop", "refill", "finish", "block", "unblock"}, "команда налива"))
      ->required();
  Side(fuel, o, true);
  CLI::App* fill = Command(app, "fill",
                           "тестовый налив целиком: доза, пуск, опрос до конца налива (Ctrl-C - стоп), "
                           "завершение");
  Side(fill, o, true);
  AddDoseOptions(fill, o, raw);

  Command(app, "term", "команда в синтаксисе терминала, например C1 R52")
      ->add_option("LINE", o.words, "строка команд")->required();
  CLI::App* text = Command(app, "text", "текст на табло");
  text->add_option("TEXT", o.value, "текст")->required();
  text->add_option("--blink", o.blink, "мигающие символы, например 1,3..5")->type_name("ПОЗИЦИИ");
  Command(app, "passwd", "новый пароль администратора (до 6 цифр, пустой - сброс)")
      ->add_option("NEW", o.value, "новый пароль")->required();
  // A whole non-negative int64 decimal: "-5" and "12x" are refused, and so is a number beyond
  // int64, through the from_chars error.
  const CLI::Validator idCheck(
      [](std::string& s) -> std::string {
        std::int64_t v = 0;
        const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        return s.empty() || ec != std::errc() || p != s.data() + s.size() || v < 0
                   ? "ID-номер - целое неотрицательное число: " + s
                   : std::string();
      },
      "");
  // A calendar date: "2026-02-30" is refused before anything is read.
  const CLI::Validator dateCheck([](std::string& s) { return ReportDateProblem(s); }, "");
  // An action word of a command: push, init, get.
  const auto action = [](std::string known) {
    // Accepts only the one given word; any other word gets the known one suggested.
    return CLI::Validator(
        [known](std::string& s) { return s == known ? std::string() : "неизвестное действие " + s + "; возможно, имелось в виду " + known; },
        "");
  };
  CLI::App* journal = Command(app, "journal", "журнал изменений: что и когда записано в устройства");
  journal->add_option("--id", o.deviceId, "только устройство с этим ID-номером")->type_name("N")->check(idCheck);
  journal->add_option("--since", o.since, "с этой даты, ГГГГ-ММ-ДД")->type_name("ДАТА")->check(dateCheck);
  journal->add_flag("--all", o.allValues, "показать и значения, записанные без изменений");
  journal->add_flag("--demo", o.demo, "записи демонстрационного устройства (порт demo), а не реальных");
  // The action is optional for journal but required for company and snapshot.
  journal->add_option("ДЕЙСТВИЕ", o.action, "push - отправить на сервер компании записи, которых там ещё нет")
      ->check(action("push"));
  journal->add_option("--to", o.server, "сервер компании для push (запоминается; без пароля)")->type_name("АДРЕС");
  journal->add_option("--from", o.serverFrom, "записи всех техников с сервера компании, а не из этого журнала")
      ->type_name("АДРЕС");
  journal->add_option("--technician", o.technician, "с --from: только записи этого техника")->type_name("ФИО");
  CLI::App* company = Command(app, "company", "сервер компании: init АДРЕС - создать или обновить схему и роли");
  company->add_option("ДЕЙСТВИЕ", o.action, "init")->required()->check(action("init"));
  company->add_option("АДРЕС", o.server, "сервер PostgreSQL: postgresql://сервер/база?sslmode=verify-full")
      ->required();
  company->add_option("--prefix", o.rolePrefix, "префикс групповых ролей (по умолчанию kelmar_)")->type_name("ПРЕФИКС");
  CLI::App* snapshot = Command(app, "snapshot", "снимок устройства с сервера компании: get --from АДРЕС --id N -o FILE.dev");
  snapshot->add_option("ДЕЙСТВИЕ", o.action, "get")->required()->check(action("get"));
  snapshot->add_option("--from", o.serverFrom, "сервер компании")->type_name("АДРЕС")->required();
  snapshot->add_option("--id", o.deviceId, "ID-номер устройства")->type_name("N")->required()->check(idCheck);
  CLI::Option* latest = snapshot->add_flag("--latest", o.latest, "последний снимок (по умолчанию)");
  // --file and --latest cannot be given together.
  snapshot->add_option("--file", o.snapshotName, "снимок с этим именем")->type_name("ИМЯ")->excludes(latest);
  snapshot->add_option("-o", o.output, "куда сохранить")->type_name("FILE.dev")->required();
  CLI::App* report = Command(app, "report", "сервисный отчёт об устройстве за период (PDF, с --json - данные)");
  report->add_option("--id", o.deviceId, "ID-номер устройства")->type_name("N")->required()->check(idCheck);
  report->add_option("--since", o.since, "с этой даты, ГГГГ-ММ-ДД")->type_name("ДАТА")->check(dateCheck);
  report->add_option("--until", o.until, "по эту дату включительно, ГГГГ-ММ-ДД")->type_name("ДАТА")->check(dateCheck);
  report->add_option("-o", o.output, "файл отчёта")->type_name("FILE.pdf");
  report->add_option("--station", o.station, "АЗС (запоминается для устройства)")->type_name("АЗС");
  report->add_option("--technician", o.technician, "техник (запоминается, как в окне программы)")->type_name("ФИО");
  report->add_flag("--demo", o.demo, "отчёт о демонстрационном устройстве (порт demo), а не о реальном");
  report->add_option("--from", o.serverFrom, "работы всех техников с сервера компании")->type_name("АДРЕС");
  report->add_option("--image", o.image, "данные устройства из этого образа, а не из последнего снимка")
      ->type_name("FILE.dev");
}

// The option of app (or of the main app, whose general options every command
// takes) that a word of the command line names.
const CLI::Option* OptionNamed(const CLI::App& app, const std::string& word) {
  // The walk goes from the command up through its parents, because the general options live on the
  // main app. Positional options are skipped, so a value word equal to a positional's name, such
  // as FILE.dev, is not taken for an option.
  for (const CLI::App* a = &app; a; a = a->get_parent())
    for (const CLI::Option* opt : a->get_options())
      if (!opt->get_positional() && opt->check_name(word)) return opt;
  return nullptr;
}

// The tool's words for a command line the parser refused, found from the
// parser's state and the words given, never from CLI11's English message.
// The validators' messages are ours (CLI11 puts the option's name first).
std::string UsageText(const CLI::App& app, const CLI::Error& e, const std::vector<std::string>& argv) {
  const auto chosen = app.get_subcommands();
  // Options and leftover words are looked up on the chosen command, or on the main app when no
  // command was parsed.
  const CLI::App& cmd = chosen.empty() ? app : *chosen.front();
  // is tests the dynamic type of e with a dynamic_cast to the pointer type of its null argument.
  // Each branch below handles one CLI11 error class.
  auto is = [&](auto* type) { return dynamic_cast<decltype(type)>(&e) != nullptr; };
  if (is(static_cast<const CLI::ValidationError*>(nullptr))) return e.what();
  if (is(static_cast<const CLI::ExtrasError*>(nullptr))) {
    // The command's leftovers come first, then the main app's. Only the first leftover word is
    // reported.
    std::vector<std::string> extras = cmd.remaining();
    if (extras.empty()) extras = app.remaining();
    const std::string extra = extras.empty() ? std::string() : extras.front();
    // A typo gets the nearest word the tool knows, as git does.
    auto suggest = [&](const std::vector<std::string>& known) {
      const std::string nearest = NearestWord(extra, known);
      return nearest.empty() ? std::string() : "; возможно, имелось в виду " + nearest;
    };
    // A dash word is an unknown option. Its candidates are the long names of the command and of
    // its parents, each written with "--"; short names are not offered.
    if (!extra.empty() && extra[0] == '-') {
      std::vector<std::string> names;
      for (const CLI::App* a = &cmd; a; a = a->get_parent())
        for (const CLI::Option* opt : a->get_options())
          for (const std::string& n : opt->get_lnames()) names.push_back("--" + n);
      return "неизвестный параметр " + extra + suggest(names);
    }
    // With no command chosen, a bare word is taken as an unknown command and matched against every
    // command's name. The true predicate lists all subcommands, not only the parsed ones.
    if (chosen.empty()) {
      std::vector<std::string> names;
      for (const CLI::App* c : app.get_subcommands([](const CLI::App*) { return true; })) names.push_back(c->get_name());
      return "неизвестная команда " + extra + suggest(names);
    }
    // Otherwise a command was chosen and the word is a positional it does not take.
    return "лишний аргумент " + extra;
  }
  if (is(static_cast<const CLI::RequiredError*>(nullptr))) {
    // Names the command's first required option that got no value, a positional by its positional
    // name. If none is found, the fallback text is used.
    for (const CLI::Option* opt : cmd.get_options())
      if (opt->get_required() && opt->count() == 0)
        return "не указан обязательный параметр " + opt->get_name(opt->get_positional());
    return "не указана команда";
  }
  if (is(static_cast<const CLI::ArgumentMismatch*>(nullptr))) {
    // The last option word that wants a value and has none after it.
    for (std::size_t i = argv.size(); i-- > 0;) {
      const CLI::Option* opt = OptionNamed(cmd, argv[i]);
      if (opt && opt->get_items_expected_min() > 0 && (i + 1 == argv.size() || argv[i + 1].rfind('-', 0) == 0))
        return "после " + opt->get_name() + " нужно указать значение";
    }
    return "у параметра не хватает значения";
  }
  if (is(static_cast<const CLI::ExcludesError*>(nullptr))) {
    // Reports the first pair that was both given, e.g. --liters 5 --kg 3 gives "параметры --liters
    // и --kg исключают друг друга".
    for (const CLI::Option* opt : cmd.get_options())
      for (const CLI::Option* other : opt->get_excludes())
        if (opt->count() > 0 && other->count() > 0)
          return "параметры " + opt->get_name() + " и " + other->get_name() + " исключают друг друга";
    return "параметры исключают друг друга";
  }
  if (is(static_cast<const CLI::ConversionError*>(nullptr))) return "неверное значение в командной строке";
  return "неверная командная строка";
}

// Order: "-" reads through readSecret with the prompt, a non-empty text is used as is, and
// otherwise the environment variable is used. A missing source yields an empty text. A failed read
// sets error and returns "", so callers must check error as well as the text.
std::string Secret(const std::string& given, const char* envName, const std::string& prompt,
                   const TPasswordSources& src, std::string& error) {
  if (given == "-") {
    const auto v = src.readSecret ? src.readSecret(prompt) : std::nullopt;
    if (!v) error = "не удалось прочитать " + prompt;
    return v.value_or("");
  }
  if (!given.empty()) return given;
  return src.getEnv ? src.getEnv(envName).value_or("") : "";
}

// An empty text succeeds and leaves out untouched, so the default 0 stays. Parsing into uint64
// lets values above 32 bits be caught: "4294967296" is refused, and "-1" is refused because
// unsigned from_chars takes no sign.
bool PasswordValue(const std::string& text, std::uint32_t& out, std::string& error) {
  if (text.empty()) return true;
  std::uint64_t n = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || p != text.data() + text.size() || n > 0xFFFFFFFFu) {
    error = "пароль должен быть целым числом от 0 до 4294967295";
    return false;
  }
  out = static_cast<std::uint32_t>(n);
  return true;
}

}  // namespace

// Only these six commands work without a device; every other name, an unknown one included, counts
// as needing a port. The help marks commands with it too.
bool NeedsDevice(const std::string& command) {
  return command != "ports" && command != "show" && command != "journal" && command != "report" &&
         command != "company" && command != "snapshot";
}

namespace {

// Checks that need more than one option, or the system's own rules.
bool Finish(TCliOptions& o, const TRawOptions& raw, const TPasswordSources& src, std::string& error) {
  // A relative log is the user's current folder's, as in every shell tool;
  // the logger alone would put it in its own default folder.
  if (!o.logFile.empty()) {
    // If making the path absolute fails, the log path is kept as given.
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(PathFromText(o.logFile), ec);
    if (!ec) o.logFile = PathText(absolute);
  }
  if (!raw.timeout.empty()) {
    // On failure the message quotes the text given, e.g. "…: 0".
    const TTimeoutInput t = ParseTimeout(raw.timeout);
    if (!t.value) {
      error = t.error + ": " + raw.timeout;
      return false;
    }
    o.timeoutMs = *t.value;
  }
  // Without --master-key the key stays TMasterKey::Default().
  if (!raw.masterKey.empty() && !TMasterKey::FromHex(raw.masterKey, o.masterKey)) {
    error = "ключ должен состоять из 16 шестнадцатеричных цифр: " + raw.masterKey;
    return false;
  }
  // error is tested before the value because Secret returns "" both for an empty input and for a
  // failed read.
  const std::string pass = Secret(raw.password, "KELMAR_PASSWORD", "пароль администратора", src, error);
  if (!error.empty() || !PasswordValue(pass, o.password, error)) return false;
  const std::string adj = Secret(raw.adjPassword, "KELMAR_ADJ_PASSWORD", "пароль юстировки", src, error);
  if (!error.empty() || !PasswordValue(adj, o.adjPassword, error)) return false;

  // since and until are checked as a pair; an empty text means the period is acceptable.
  if (error = ReportPeriodProblem(o.since, o.until); !error.empty()) return false;
  // units counts the amounts given. --full-tank alone leaves units at 0 and unit at duNone and is
  // accepted; --full-tank --liters 10 sets the liters unit with fullTank true; giving nothing is
  // refused.
  if (o.command == "dose" || o.command == "fill") {
    int units = 0;
    o.dose.unit = duNone;  // a full tank needs no unit
    for (const auto& [v, unit] : {std::pair{&raw.liters, duLiters}, {&raw.kg, duMass}, {&raw.rub, duRub}}) {
      if (v->empty()) continue;
      o.dose.unit = unit;
      o.dose.dose = *v;
      ++units;
    }
    o.dose.nozzle = o.nozzle.value_or(0);
    o.dose.fullTank = raw.fullTank;
    if (units != 1 && !(units == 0 && raw.fullTank)) {
      error = "укажите дозу одним из --liters, --kg, --rub или --full-tank";
      return false;
    }
  }
  // A device command never falls back to the simulator: a technician who
  // forgot -p would believe the dispenser had been written.
  if (o.port.empty() && src.getEnv) o.port = src.getEnv("KELMAR_PORT").value_or("");
  // The port check runs last, after KELMAR_PORT has been consulted.
  if (o.port.empty() && NeedsDevice(o.command)) {
    error = "не указан порт: -p ПОРТ (например -p ttyUSB0; -p demo - встроенный имитатор) "
            "или переменная KELMAR_PORT";
    return false;
  }
  return true;
}

// The options added in the constructor write into this object's o and raw, so parsing and reading
// the results must use the same TParser.
struct TParser {
  CLI::App app{"Kelmar 740 - настройка электроники ТРК Орвекс из командной строки", kProgram};
  TCliOptions o;
  TRawOptions raw;

  TParser() {
    app.set_help_flag("-h,--help", "показать эту справку")->group(kGeneral);
    app.set_version_flag("--version", VersionText(kProgram), "версия и сборка программы")->group(kGeneral);
    // Zero or one command. Zero passes the parser and is refused afterwards as "не указана
    // команда".
    app.require_subcommand(0, 1);
    app.fallthrough();  // commands inherit it: general options after the command too
    AddGeneralOptions(app, o, raw);
    AddCommands(app, o, raw);
    // Runs after AddCommands so that every command gets the Russian help flag.
    for (CLI::App* c : app.get_subcommands([](CLI::App*) { return true; }))
      c->set_help_flag("-h,--help", "справка по команде");
  }

  TCommandLineHelp Help() const;
};

// A positional shows its name and whether it takes several values. A named option shows its short
// names, then its long names, e.g. "-p, --port", and a value type only when it needs a value, so
// flags show none.
TOptionHelp OptionHelp(const CLI::Option& opt) {
  TOptionHelp h;
  h.positional = opt.get_positional();
  h.required = opt.get_required();
  h.text = opt.get_description();
  if (h.positional) {
    h.names = opt.get_name(true);
    h.many = opt.get_items_expected_max() > 1;
    return h;
  }
  for (const std::string& n : opt.get_snames()) h.names += (h.names.empty() ? "-" : ", -") + n;
  for (const std::string& n : opt.get_lnames()) h.names += (h.names.empty() ? "--" : ", --") + n;
  if (opt.get_items_expected_min() > 0) h.value = opt.get_type_name();
  return h;
}

TCommandLineHelp TParser::Help() const {
  TCommandLineHelp h;
  h.summary = app.get_description();
  h.exitCodes =
      "Коды выхода: 0 - успешно; 1 - отказ устройства или файла; 2 - ошибка в аргументах, найденная\n"
      "до обмена с устройством. diff: 0 - образ совпадает с устройством, 1 - различается, 2 - ошибка.";
  for (const CLI::Option* opt : app.get_options()) h.general.push_back(OptionHelp(*opt));
  // Within each command, positionals are listed before named options, and needsDevice comes from
  // NeedsDevice.
  for (const CLI::App* c : app.get_subcommands([](const CLI::App*) { return true; })) {
    TCommandHelp command{c->get_name(), c->get_description(), {}, NeedsDevice(c->get_name())};
    for (const CLI::Option* opt : c->get_options([](const CLI::Option* o) { return o->get_positional(); }))
      command.options.push_back(OptionHelp(*opt));
    for (const CLI::Option* opt : c->get_options([](const CLI::Option* o) { return !o->get_positional(); }))
      command.options.push_back(OptionHelp(*opt));
    h.commands.push_back(std::move(command));
  }
  return h;
}

// On a terminal, the prompt goes to stderr and echo is turned off. Echo is restored only if
// turning it off succeeded, and a newline is printed because the hidden Enter left the cursor on
// the prompt line. Piped input is read as a plain line with no prompt. A trailing CR from CRLF
// input is dropped, and end of input yields nullopt, which Secret reports as a failed read.
std::optional<std::string> ReadSecretFromTerminal(const std::string& prompt) {
  std::string line;
  if (isatty(STDIN_FILENO)) {
    std::cerr << prompt << ": " << std::flush;
    const bool quiet = platform::SetStdinEcho(false);
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    if (quiet) platform::SetStdinEcho(true);
    std::cerr << "\n";
    if (!ok) return std::nullopt;
  } else if (!std::getline(std::cin, line)) {
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

TPasswordSources TPasswordSources::System() {
  // An unset variable gives nullopt, which Secret turns into an empty text.
  return {ReadSecretFromTerminal, [](const char* name) -> std::optional<std::string> {
            const char* v = std::getenv(name);
            if (!v) return std::nullopt;
            return std::string(v);
          }};
}

// Each call builds a fresh TParser, only to read its option tables.
std::string GeneralHelp() { return GeneralHelpText(TParser().Help()); }

TCommandLineHelp CommandLineHelp() { return TParser().Help(); }

TParsedCommandLine ParseCommandLine(const std::vector<std::string>& argv, const TPasswordSources& passwords) {
  TParser p;
  TParsedCommandLine r;
  try {
    // The vector is reversed so that CLI11 receives the words in the order it expects.
    std::vector<std::string> reversed(argv.rbegin(), argv.rend());  // CLI11 takes them in reverse
    p.app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // The chosen command's help when one was named.
    const auto chosen = p.app.get_subcommands();
    const TCommandLineHelp help = p.Help();
    const TCommandHelp* command = chosen.empty() ? nullptr : help.Command(chosen.front()->get_name());
    r.out = command ? CommandHelpText(help, *command) : GeneralHelpText(help);
    return r;
  } catch (const CLI::CallForVersion& e) {
    r.out = e.what();
    return r;
  } catch (const CLI::ParseError& e) {
    // The command is recorded even on a usage error.
    if (const auto chosen = p.app.get_subcommands(); !chosen.empty()) r.command = chosen.front()->get_name();
    // The formatter is installed only here, so that app.exit writes UsageText's words. Output is
    // caught in string streams, and any non-zero exit becomes 2.
    p.app.failure_message([&argv](const CLI::App* app, const CLI::Error& error) {
      return UsageText(*app, error, argv);
    });
    std::ostringstream out, err;
    r.exitCode = p.app.exit(e, out, err) == 0 ? 0 : 2;
    r.err = err.str();
    return r;
  }
  const auto chosen = p.app.get_subcommands();
  if (chosen.empty()) {
    r.exitCode = 2;
    r.err = "не указана команда";
    return r;
  }
  p.o.command = r.command = chosen.front()->get_name();
  // An empty name is no file: "backup ''" would otherwise succeed with none.
  if (p.app.get_option("--log")->count() > 0 && p.o.logFile.empty()) {
    r.exitCode = 2;
    r.err = "не указано имя файла журнала обмена";
    return r;
  }
  // Applies only to commands with a FILE.dev positional, where an empty argument is accepted by
  // the parser as a value.
  if (chosen.front()->get_option_no_throw("FILE.dev") && p.o.file.empty()) {
    r.exitCode = 2;
    r.err = "не указано имя файла образа";
    return r;
  }
  std::string error;
  // Finish runs only after a command and the file names have passed; any failure there is also
  // exit code 2.
  if (!Finish(p.o, p.raw, passwords, error)) {
    r.exitCode = 2;
    r.err = error;
    return r;
  }
  r.options = std::move(p.o);
  return r;
}

}  // namespace kelmar::cli
