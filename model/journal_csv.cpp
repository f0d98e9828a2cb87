/*
 * Turns journal entries into CSV text: a byte-order mark, a header row, then one row for each
 * changed value repeating its entry's fields. An entry without values gets one row with empty
 * value cells. Every field passes through Field, and rows end in CRLF.
 */
#include "model/journal_csv.h"

#include <initializer_list>

namespace kelmar {

namespace {

// A field as CSV has it: quoted when it holds a separator, a quote or a line break.
std::string Field(const std::string& text) {
  // Text without ";", a quote or a line break passes unchanged; otherwise it is quoted with inner
  // quotes doubled, so a"b becomes "a""b".
  if (text.find_first_of(";\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

void Row(std::string& out, std::initializer_list<std::string> fields) {
  bool first = true;
  for (const std::string& f : fields) {
    if (!first) out += ';';
    out += Field(f);
    first = false;
  }
  out += "\r\n";
}

}  // namespace

std::string JournalCsv(const std::vector<TJournalEntry>& entries) {
  std::string out = "\xEF\xBB\xBF";
  Row(out, {"Время", "Устройство", "ID-номер", "Порт", "Программа", "Операция", "Результат", "Параметр", "Регистр",
            "Было", "Стало", "Снимок до записи"});
  for (const TJournalEntry& e : entries) {
    // Device ID 0 gives an empty cell rather than "0".
    const std::string id = e.deviceId == 0 ? std::string() : std::to_string(e.deviceId);
    auto row = [&](const TChangeValue& v) {
      Row(out, {e.time, e.kind, id, e.port, e.frontEnd, e.operation, e.result, v.code, v.instance, v.oldValue,
                v.newValue, e.snapshot});
    };
    // A default TChangeValue leaves the row's value cells empty.
    if (e.values.empty()) row({});
    for (const TChangeValue& v : e.values) row(v);
  }
  return out;
}

}  // namespace kelmar
