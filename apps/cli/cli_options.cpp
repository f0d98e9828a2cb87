#include "apps/cli/cli_options.h"

#include "model/connection_rules.h"

#include <charconv>

namespace kelmar::cli {

const char* const kUsage =
    "Kelmar 740 - настройка электроники ТРК Орвекс из командной строки\n"
    "\n"
    "usage: kelmar740-cli [-p PORT] [-t MS] [--password N] [--adj-password N] [--over288]\n"
    "                     [--master-key HEX] [--log FILE] [--json] [--stay] COMMAND [ARGS]\n"
    "\n"
    "  -p PORT           порт: ttyUSB0, /dev/ttyS0 ... или demo (встроенный имитатор)\n"
    "  -t MS             время ожидания ответа, мс (по умолчанию 400)\n"
    "  --password N      пароль администратора\n"
    "  --adj-password N  пароль юстировки\n"
    "  --over288         через преобразователь Орвекс-288\n"
    "  --master-key HEX  ключ цифровой подписи, 16 шестнадцатеричных цифр\n"
    "  --log FILE        журнал обмена\n"
    "  --json            результат в JSON\n"
    "  --stay            не возвращать Орвекс-740 в рабочий режим\n"
    "\n"
    "commands:\n"
    "  ports                 список COM-портов\n"
    "  identify              войти в режим настройки, показать ID, тип и вариант программы\n"
    "  config                прочитать и показать конфигурацию (стороны, рукава, протоколы)\n"
    "  sopr                  перевести устройство в режим преобразования интерфейсов\n"
    "  show FILE.dev         проверить подпись образа и показать его содержимое\n"
    "  params [--code N]     прочитать параметры (все или один) и показать значения\n"
    "  backup FILE.dev       сохранить образ устройства (конфигурация и все параметры)\n"
    "  set CODE VALUE [--side S] [--nozzle N] [--index K]\n"
    "                        записать значение одного экземпляра параметра\n"
    "  reg-read ADDR         прочитать регистр, адрес вида 102.-7.1 (адрес стороны 1)\n"
    "  reg-write ADDR VALUE...  записать регистр; значения как в терминале (m<n> - пропуск)\n"
    "  restore FILE.dev      записать образ в устройство\n"
    "  diff FILE.dev         сравнить образ с устройством (0 - совпадают, 1 - есть отличия)\n"
    "  status --side N       состояние налива стороны\n"
    "  dose --side N --nozzle K (--liters|--kg|--rub) X [--price P] [--density D] [--full-tank]\n"
    "                        задать дозу\n"
    "  fuel (start|stop|refill|finish|block|unblock) --side N\n"
    "                        команда налива\n"
    "  term LINE...          команда в синтаксисе терминала, например C1 R52\n"
    "  text TEXT [--blink N..]  текст на табло; --blink - мигающие символы, например 1,3..5\n"
    "  passwd NEW            новый пароль администратора (до 6 цифр, пустой - сброс)\n";

namespace {

bool ParseNumber(const std::string& s, std::uint64_t max, std::uint64_t& out) {
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && ec == std::errc() && p == s.data() + s.size() && out <= max;
}

}  // namespace

std::optional<TCliOptions> ParseCommandLine(const std::vector<std::string>& argv, std::string& error) {
  TCliOptions o;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    auto value = [&](const char* what) -> const std::string* {
      if (i + 1 >= argv.size()) {
        error = std::string("после ") + a + " нужно указать " + what;
        return nullptr;
      }
      return &argv[++i];
    };
    std::uint64_t n = 0;
    if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "-p" || a == "--port") {
      const auto* v = value("имя порта");
      if (!v) return std::nullopt;
      o.port = *v;
    } else if (a == "-t" || a == "--timeout") {
      const auto* v = value("время в мс");
      if (!v) return std::nullopt;
      const TTimeoutInput t = ParseTimeout(*v);
      if (!t.value) {
        error = t.error + ": " + *v;
        return std::nullopt;
      }
      o.timeoutMs = *t.value;
    } else if (a == "--password" || a == "--adj-password") {
      const auto* v = value("пароль");
      if (!v) return std::nullopt;
      if (!ParseNumber(*v, 0xFFFFFFFFu, n)) {
        error = "пароль должен быть целым числом от 0 до 4294967295: " + *v;
        return std::nullopt;
      }
      (a == "--password" ? o.password : o.adjPassword) = static_cast<std::uint32_t>(n);
    } else if (a == "--master-key") {
      const auto* v = value("ключ");
      if (!v) return std::nullopt;
      if (!TMasterKey::FromHex(*v, o.masterKey)) {
        error = "ключ должен состоять из 16 шестнадцатеричных цифр: " + *v;
        return std::nullopt;
      }
    } else if (a == "--log") {
      const auto* v = value("файл журнала");
      if (!v) return std::nullopt;
      o.logFile = *v;
    } else if (a == "--over288") {
      o.over288 = true;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--stay") {
      o.stay = true;
    } else if (!o.command.empty()) {
      o.args.push_back(a);  // the command's own arguments and options
    } else if (!a.empty() && a[0] == '-') {
      error = "неизвестный параметр " + a;
      return std::nullopt;
    } else {
      o.command = a;
    }
  }
  if (o.command.empty() && !o.help) {
    error = "не указана команда";
    return std::nullopt;
  }
  return o;
}

}  // namespace kelmar::cli
