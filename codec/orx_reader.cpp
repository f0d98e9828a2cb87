/*
 * Turns a packet in character form into an address, a sync flag and a list of commands with
 * decoded argument values, which are then read through TorxReader and TorxCommand. InitChar resets
 * the reader and runs one Parser pass. The pass checks that every character is a digit or A–F,
 * skips the four-character header (unless toptInfoOnly), and reads the address and the sync
 * letter. It then reads commands separated by "C0" up to the terminator "D". Each fault is stored
 * in errors_ under its place instead of stopping the pass, unless toptRaiseErrorsImmediately makes
 * Store throw; accessors consult those places through CheckPlaces before answering.
 */
#include "codec/orx_reader.h"

#include <cmath>
#include <limits>

#include "common/cp1251.h"

namespace kelmar {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// A to D are the letters that open an argument or end a list; digits, E and F only continue one.
bool IsMarker(char c) { return c >= 'A' && c <= 'D'; }

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
// Largest mantissa that, scaled to ten-thousandths, still fits a currency value.
constexpr std::int64_t kCurrencyMantissaMax = 922337203685477;

// Gregorian rule: 2000 and 2024 are leap years, 2100 is not.
bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1..12; DateTime checks the month range before this is reached, thanks to short-circuit
// order.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

}  // namespace

// One pass over the packet text; the reader keeps the results.
class TorxReader::Parser {
 public:
  // Writes its results straight into the reader's fields; n_ is taken once, so buf_ must not
  // change during Run.
  explicit Parser(TorxReader& r) : r_(r), n_(static_cast<int>(r.buf_.size())) {}

  void Run() {
    // A bad buffer has already stored the same error at both the address and the packet places, so
    // nothing else is parsed and no commands exist.
    if (!CheckCharacters()) return;
    const bool infoOnly = (r_.opt_ & toptInfoOnly) != 0;
    pos_ = infoOnly ? 1 : 5;  // the header is skipped unread
    if (!infoOnly) {
      try {
        // An address fault is kept but parsing goes on, because ReadSync scans forward for the
        // sync letter on its own.
        ReadAddress();
      } catch (const EorxError& e) {
        r_.Store({kAddress, 0, 0}, e);
      }
      try {
        // Without a sync letter the command part cannot be located, so the packet place gets the
        // error and the pass ends with no commands; every command accessor then reports it.
        ReadSync();
      } catch (const EorxError& e) {
        r_.Store({kPacket, 0, 0}, e);
        return;
      }
    }
    // Errors thrown here outside the per-code and per-argument handlers, such as a buffer ending
    // right after the sync letter, are not stored and leave InitChar as exceptions.
    ReadCommands();
  }

 private:
  // Looking ahead never fails: the position just past the end sees a character
  // that matches nothing, anything further sees "D".
  char Peek(int p) const {
    if (p >= 1 && p <= n_) return r_.buf_[p - 1];
    return p == n_ + 1 ? '\0' : 'D';
  }
  // Reading the current character without advancing; fails past the end.
  char ReadCur() const {
    // The thrown position is the 1-based position just past the end, with an empty detail.
    if (pos_ > n_) throw Err<EorxEOF>(pos_, "");
    return r_.buf_[pos_ - 1];
  }

  template <class E>
  E Err(int pos, const std::string& detail) const {
    // Builds the error with its 1-based position, the reader's prefix and the whole buffer;
    // callers either throw it or store it.
    return EorxError::Positional<E>(pos, detail, r_.excPrefix_, r_.buf_);
  }

  bool CheckCharacters() {
    if (n_ == 0) return FailCharacters(0, "Буфер пакета пуст");
    for (int i = 0; i < n_; ++i) {
      const char c = r_.buf_[i];
      // Only digits and upper-case A–F are allowed; the first other character fails at its 1-based
      // position, so a lower-case 'a' as the third character reports position 3, and an empty
      // buffer reports position 0.
      if (!IsDigit(c) && !(c >= 'A' && c <= 'F')) return FailCharacters(i + 1, "Недопустимый символ");
    }
    return true;
  }
  // Always answers false so CheckCharacters can return its result directly.
  bool FailCharacters(int pos, const std::string& detail) {
    const auto e = Err<EorxInvalidFormat>(pos, detail);
    r_.Store({kAddress, 0, 0}, e);
    r_.Store({kPacket, 0, 0}, e);
    return false;
  }

  // The digit run at the read position (empty counts as 0), within [lo, hi].
  std::int64_t ReadDecimal(std::int64_t lo, std::int64_t hi) {
    const int start = pos_;
    bool overflow = false;
    std::uint64_t v = 0;
    for (; pos_ <= n_ && IsDigit(r_.buf_[pos_ - 1]); ++pos_) {
      const unsigned d = static_cast<unsigned>(r_.buf_[pos_ - 1] - '0');
      // v*10+d would exceed INT64_MAX exactly when v > (INT64_MAX-d)/10, so the test runs before
      // multiplying; after an overflow the loop keeps consuming digits, leaving the read position
      // after the whole run.
      if (v > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - d) / 10)
        overflow = true;
      else
        v = v * 10 + d;
    }
    // Both failures are reported at the first digit of the run, although the read position is
    // already past it.
    if (overflow) throw Err<EorxOverflow>(start, "Число не влезает в Int64");
    const auto value = static_cast<std::int64_t>(v);
    // Example: an address of 4294967296 fits Int64 but fails the [0, 4294967295] check.
    if (value < lo || value > hi)
      throw Err<EorxOverflow>(start, "Число " + std::to_string(value) + " не лежит в диапазоне [" +
                                         std::to_string(lo) + ", " + std::to_string(hi) + "]");
    return value;
  }

  void ReadAddress() {
    TorxAddress& a = r_.address_;
    // Reset on every call so a failed read leaves a defined addrMissed value behind.
    a = TorxAddress{0, 0, addrMissed};
    const char c = ReadCur();
    // Address forms: "00" is a broadcast expecting an answer, "0" plus a non-digit a broadcast
    // without one, "0" plus digits an ID address, a nonzero digit a simple address, anything else
    // no address; "0123E2A" gives addrID, Addr 123, DevInd 2.
    if (c == '0') {
      ++pos_;
      const char next = ReadCur();
      if (next == '0') {
        a.Kind = addrBroadcastAnswer;
        ++pos_;
      } else {
        a.Kind = IsDigit(next) ? addrID : addrBroadcastNoAnswer;
      }
    } else {
      a.Kind = IsDigit(c) ? addrSimple : addrMissed;
    }
    if (a.Kind == addrSimple || a.Kind == addrID)
      a.Addr = static_cast<std::uint32_t>(ReadDecimal(0, 4294967295LL));
    // Only broadcast and ID forms take a device index, which defaults to 1; after a simple address
    // an "E" is left for ReadSync to skip.
    if (a.Kind == addrBroadcastNoAnswer || a.Kind == addrBroadcastAnswer || a.Kind == addrID) {
      a.DevInd = 1;
      if (Peek(pos_) == 'E') {
        ++pos_;
        a.DevInd = static_cast<std::int32_t>(ReadDecimal(kInt32Min, kInt32Max));
      }
    }
  }

  void ReadSync() {
    while (true) {
      // Any characters are skipped up to the first 'A' (sync true) or 'B' (sync false); reaching
      // 'D' or the end first means there is no sync letter.
      if (pos_ > n_) throw Err<EorxInvalidFormat>(pos_, "Неверный синхробит");
      const char c = r_.buf_[pos_ - 1];
      if (c == 'D') throw Err<EorxInvalidFormat>(pos_, "Неверный синхробит");
      ++pos_;
      if (c == 'A' || c == 'B') {
        r_.sync_ = c == 'A';
        return;
      }
    }
  }

  void ReadCommands() {
    // A 'D' straight after the sync letter means a packet with no commands.
    if (ReadCur() == 'D') return;
    while (true) {
      const int ci = static_cast<int>(r_.cmds_.size());
      // The entry exists before its code is read, so a failed code still occupies index ci and
      // later commands keep their numbering.
      r_.cmds_.emplace_back();
      bool codeRead = false;
      try {
        r_.cmds_[ci].Code = static_cast<std::int32_t>(ReadDecimal(kInt32Min, kInt32Max));
        codeRead = true;
      } catch (const EorxError& e) {
        r_.Store({kCode, ci, 0}, e);
        r_.cmds_[ci].HasParsingErrors = true;
      }
      // A list not closed by "D" ends the whole parse with EorxEOF.
      if (codeRead) ReadArguments(ci);
      // After a bad code its arguments are not parsed; NextCommand scans forward to the next
      // separator or the terminator.
      if (!NextCommand()) return;
    }
  }

  // Moves to the next "C0" (true, read position after it) or "D" (false).
  bool NextCommand() {
    while (true) {
      if (pos_ > n_) throw Err<EorxEOF>(pos_, "");
      // Only 'C' followed by '0' separates commands; a 'C' followed by other digits is a skip mark
      // and is stepped over by this scan.
      if (Peek(pos_) == 'C' && Peek(pos_ + 1) == '0') {
        pos_ += 2;
        return true;
      }
      if (Peek(pos_) == 'D') return false;
      ++pos_;
    }
  }

  void ReadArguments(int ci) {
    TorxCommandData& cmd = r_.cmds_[ci];
    int index = 0;
    while (true) {
      while (pos_ <= n_ && !IsMarker(r_.buf_[pos_ - 1])) ++pos_;
      const char c = ReadCur();
      // Stops on the terminator or on the next separator and leaves the position on it for
      // NextCommand.
      if (c == 'D' || (c == 'C' && Peek(pos_ + 1) == '0')) return;
      try {
        index = ReadArgument(cmd, index);
      } catch (const EorxError& e) {
        // A failed argument is recorded at its index and given a default TorxValue; the loop then
        // resumes from the current position after skipping non-marker characters.
        r_.Store({kArg, ci, index}, e);
        cmd.HasParsingErrors = true;
        SetSlot(cmd, index, TorxValue());
        ++index;
      }
    }
  }

  static void SetSlot(TorxCommandData& cmd, int index, const TorxValue& v) {
    // Grows the list on demand; any slots jumped over are default-constructed by resize.
    if (static_cast<int>(cmd.Args.size()) <= index) cmd.Args.resize(index + 1);
    cmd.Args[index] = v;
  }

  // Parses one argument into slot index; answers the next index.
  int ReadArgument(TorxCommandData& cmd, int index) {
    const char c = Peek(pos_);
    const char next = Peek(pos_ + 1);
    // The first two characters pick the form: A or B plus a digit is a number, C is a run of
    // nulls, AE a register, AF a device error, BF a string.
    if ((c == 'A' || c == 'B') && IsDigit(next)) {
      SetSlot(cmd, index, ReadNumber());
      return index + 1;
    }
    if (c == 'C') {
      ++pos_;
      std::int64_t count = ReadDecimal(0, 100);
      // No digits after 'C' means one null, matching the writer, which writes a single skip as a
      // bare "C"; "C3" fills three slots with Null, so the next argument lands three indexes
      // later, and counts above 100 fail.
      if (count == 0) count = 1;
      for (int k = 0; k < count; ++k) SetSlot(cmd, index + k, TorxValue::Null());
      return index + static_cast<int>(count);
    }
    if (c == 'A' && next == 'E') {
      SetSlot(cmd, index, ReadRegister());
      return index + 1;
    }
    if (c == 'A' && next == 'F') {
      SetSlot(cmd, index, ReadDevError());
      // Marks both the command and the whole reader, so HasProtoErrors can be answered without
      // rescanning the arguments.
      cmd.HasProtoErrors = true;
      r_.hasProtoErrors_ = true;
      return index + 1;
    }
    if (c == 'B' && next == 'F') {
      SetSlot(cmd, index, ReadString());
      return index + 1;
    }
    // Matches no form: report it and step over the letter so parsing goes on.
    const int at = pos_;
    ++pos_;
    throw Err<EorxInvalidFormat>(at, "Не могу распарсить аргумент");
  }

  TorxValue ReadNumber() {
    // Text form: A (positive) or B (negative), mantissa digits, then an optional E (power of ten
    // up) or F (down) with an exponent of at most 300; "A125F2" gives m = 125, e = -2.
    const bool negative = Peek(pos_) == 'B';
    ++pos_;
    std::int64_t m = ReadDecimal(0, std::numeric_limits<std::int64_t>::max());
    if (negative) m = -m;
    std::int64_t e = 0;
    if (Peek(pos_) == 'E' || Peek(pos_) == 'F') {
      const bool down = Peek(pos_) == 'F';
      ++pos_;
      e = ReadDecimal(-300, 300);
      if (down) e = -e;
    }
    // The number must end right before a marker letter, so "A12E3E" fails here at the second 'E'.
    if (!IsMarker(Peek(pos_))) throw Err<EorxInvalidFormat>(pos_, "Не могу распарсить число");
    // Trailing zeros move into the exponent so the type choice sees the shortest mantissa: "A1200"
    // becomes m = 12, e = 2, and then the integer 1200.
    while (m != 0 && m % 10 == 0) {
      m /= 10;
      ++e;
    }
    return NumberValue(m, e);
  }

  static TorxValue NumberValue(std::int64_t m, std::int64_t e) {
    const std::uint64_t mag =
        m < 0 ? 0 - static_cast<std::uint64_t>(m) : static_cast<std::uint64_t>(m);
    // Exponents -4..-1 give an exact currency count in ten-thousandths: m = 125, e = -2 becomes
    // 125*10^2 = 12500, that is 1.25.
    if (e >= -4 && e <= -1 && mag <= static_cast<std::uint64_t>(kCurrencyMantissaMax)) {
      std::int64_t count = m;
      for (std::int64_t k = 0; k < 4 + e; ++k) count *= 10;
      return TorxValue::Currency(TCurrency{count});
    }
    // Other negative exponents, and mantissas too large for currency, become double.
    if (e < 0) return TorxValue::Double(static_cast<double>(m) * std::pow(10.0, static_cast<double>(e)));
    // Exponent 0 or more: the exact value decides the width.
    unsigned __int128 v = mag;
    // 128-bit arithmetic lets the scaling stop as soon as it passes INT64_MAX, without wrapping.
    bool huge = false;
    for (std::int64_t k = 0; k < e && !huge; ++k) {
      v *= 10;
      if (v > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max())) huge = true;
    }
    // Magnitudes below INT32_MAX become varInteger, larger ones below INT64_MAX become varInt64,
    // and anything else becomes double; "A3E10" is 30000000000, a varInt64.
    if (!huge && v < static_cast<unsigned __int128>(kInt32Max)) {
      const auto x = static_cast<std::int64_t>(v);
      return TorxValue::Int(m < 0 ? -x : x, varInteger);
    }
    if (!huge && v < static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max())) {
      const auto x = static_cast<std::int64_t>(v);
      return TorxValue::Int(m < 0 ? -x : x, varInt64);
    }
    return TorxValue::Double(static_cast<double>(m) * std::pow(10.0, static_cast<double>(e)));
  }

  TorxValue ReadRegister() {
    // After "AE" comes the parameter code, which must end in 'E', then elements written as a
    // nonzero number followed by E (positive) or F (negative).
    pos_ += 2;
    auto fail = [&] { return Err<EorxInvalidFormat>(pos_, "Не могу распарсить регистр"); };
    std::vector<std::int32_t> el;
    el.push_back(static_cast<std::int32_t>(ReadDecimal(kInt32Min, kInt32Max)));
    if (Peek(pos_) != 'E') throw fail();
    ++pos_;
    while (!IsMarker(Peek(pos_))) {
      std::int64_t x = ReadDecimal(kInt32Min, kInt32Max);
      if (x == 0) throw fail();
      const char sign = Peek(pos_);
      if (sign != 'E' && sign != 'F') throw fail();
      ++pos_;
      if (sign == 'F') x = -x;
      if (x == 1) x = -1;  // a default field is a run of one
      // Consecutive negative runs merge, but never into the code in el[0]. For "AE12E3E1E2F": 12,
      // then 3 is pushed, then 1E becomes -1 and is pushed after 3, then 2F is -2 and merges into
      // -3, then the trailing -3 is dropped, giving [12, 3].
      if (x < 0 && el.size() > 1 && el.back() < 0) {
        const std::int64_t merged = el.back() + x;
        // The merged run is checked against the Int32 range before it is narrowed.
        if (merged < kInt32Min) throw Err<EorxOverflow>(pos_, "Число " + std::to_string(merged) +
                                                                  " не лежит в диапазоне [" +
                                                                  std::to_string(kInt32Min) + ", " +
                                                                  std::to_string(kInt32Max) + "]");
        el.back() = static_cast<std::int32_t>(merged);
      } else {
        el.push_back(static_cast<std::int32_t>(x));
      }
    }
    // A trailing run of defaults carries nothing and is removed; a lone code is kept.
    if (el.size() > 1 && el.back() < 0) el.pop_back();
    return TorxValue::Register(std::move(el));
  }

  TorxValue ReadDevError() {
    pos_ += 2;
    std::vector<std::uint16_t> fields;
    // Each field is a number followed by 'E', so "AF5E0E" gives the fields [5, 0].
    while (!IsMarker(Peek(pos_))) {
      const int start = pos_;
      const std::int64_t x = ReadDecimal(kInt32Min, kInt32Max);
      if (Peek(pos_) != 'E') throw Err<EorxInvalidFormat>(pos_, "Не могу распарсить ошибку");
      // Error fields are 16-bit on the device; a larger number is a broken packet.
      if (x > 65535) throw Err<EorxInvalidFormat>(start, "Не могу распарсить ошибку");
      ++pos_;
      fields.push_back(static_cast<std::uint16_t>(x));
    }
    // An "AF" with no fields is rejected rather than stored as an empty error.
    if (fields.empty()) throw Err<EorxInvalidFormat>(pos_, "Не могу распарсить ошибку");
    return TorxValue::DevError(std::move(fields));
  }

  TorxValue ReadString() {
    pos_ += 2;
    const int start = pos_;
    while (pos_ <= n_ && IsDigit(r_.buf_[pos_ - 1])) ++pos_;
    const int len = pos_ - start;
    // The digit run holds five digits per byte pair and three for a final odd byte, so its length
    // must be 5k or 5k+3; eight digits mean one pair and one byte.
    if (len % 5 != 0 && len % 5 != 3)
      throw Err<EorxInvalidFormat>(start, "Не могу распарсить строку - неверная длина");
    std::string bytes;
    int p = start;
    auto group = [&](int width) {
      unsigned v = 0;
      for (int k = 0; k < width; ++k) v = v * 10 + static_cast<unsigned>(r_.buf_[p - 1 + k] - '0');
      return v;
    };
    for (; pos_ - p >= 5; p += 5) {
      // Each five-digit group is high*256+low: "16706" gives the bytes 65 and 66.
      const unsigned v = group(5);
      if (v > 65535) throw Err<EorxInvalidFormat>(p, "Не могу распарсить строку - неверное число");
      bytes += static_cast<char>(v / 256);
      bytes += static_cast<char>(v % 256);
    }
    if (pos_ - p == 3) {
      const unsigned v = group(3);
      if (v > 255) throw Err<EorxInvalidFormat>(p, "Не могу распарсить строку - неверное число");
      bytes += static_cast<char>(v);
    }
    if (!IsMarker(Peek(pos_))) throw Err<EorxInvalidFormat>(pos_, "Не могу распарсить строку");
    // The bytes go through Cp1251ToUtf8, the reverse of Utf8ToCp1251 in the writer.
    return TorxValue::Str(Cp1251ToUtf8(bytes), varString);
  }

  TorxReader& r_;
  const int n_;
  int pos_ = 1;  // 1-based read position
};

// ---- TorxReader ----------------------------------------------------------------

std::unique_ptr<TorxReader> TorxReader::CreateChar(std::string_view buf, TorxOptions opt) {
  auto r = std::make_unique<TorxReader>();
  // Parsing runs inside the factory, so with toptRaiseErrorsImmediately the factory can throw
  // instead of returning.
  r->InitChar(buf, opt);
  return r;
}

std::unique_ptr<TorxReader> TorxReader::CreateBin(std::string_view binBuf, TorxOptions opt) {
  auto r = std::make_unique<TorxReader>();
  r->InitBin(binBuf, opt);
  return r;
}

void TorxReader::InitChar(std::string_view buf, TorxOptions opt) {
  // The two options contradict each other: one throws at the first fault, the other keeps
  // accessors from throwing.
  if ((opt & toptRaiseErrorsImmediately) && (opt & toptNotRaise))
    throw EorxError::Prefixed<EorxInvalidOperation>(
        excPrefix_, "TorxReader: Опции toptRaiseErrorsImmediately и toptReaderNotRaise несовместимы");
  // Every field is reset, so one reader can be reused for another packet.
  errors_.clear();
  buf_ = std::string(buf);
  opt_ = opt;
  hasProtoErrors_ = false;
  cmds_.clear();
  address_ = TorxAddress{0, 0, addrMissed};
  sync_ = true;
  Parser(*this).Run();
}

void TorxReader::InitBin(std::string_view binBuf, TorxOptions opt) {
  // The bytes are turned into hex characters and parsed as text, so error positions refer to the
  // hex form.
  InitChar(orxBinToHex(binBuf), opt);
}

void TorxReader::Store(const Place& p, const EorxError& e) {
  // With toptRaiseErrorsImmediately the first fault escapes the parser and InitChar.
  if (opt_ & toptRaiseErrorsImmediately) e.Raise();
  // A later fault at the same place replaces the earlier one; the map owns a clone because the
  // caught exception ends with its handler.
  errors_[p] = e.Clone();
}

const EorxError* TorxReader::Find(const Place& p) const {
  const auto it = errors_.find(p);
  return it == errors_.end() ? nullptr : it->second.get();
}

bool TorxReader::CheckPlaces(std::initializer_list<Place> places) const {
  // Places are checked in the order given, so a packet fault wins over a code fault, and a code
  // fault wins over an argument fault.
  for (const auto& p : places) {
    if (const EorxError* e = Find(p)) {
      if (opt_ & toptNotRaise) return true;
      // A fresh clone is raised, so the stored error stays for later calls.
      e->Clone()->Raise();
    }
  }
  return false;
}

TorxAddress TorxReader::Address() const {
  // addrUnknown marks an address that could not be read, distinct from addrMissed for a packet
  // without one.
  if (CheckPlaces({{kAddress, 0, 0}})) return TorxAddress{0, 0, addrUnknown};
  return address_;
}

bool TorxReader::Sync() const {
  // Under toptNotRaise a packet fault answers sync true.
  if (CheckPlaces({{kPacket, 0, 0}})) return true;
  return sync_;
}

TorxCommand TorxReader::GetCommand(int i) const {
  (void)GetCommandCode(i);  // applies the accessor rule
  return TorxCommand{this, i};
}

std::int32_t TorxReader::GetCommandCode(int i) const {
  // -2 means a kept error under toptNotRaise; -1 means an index with no command.
  if (CheckPlaces({{kPacket, 0, 0}, {kCode, i, 0}})) return -2;
  return i >= 0 && i < Count() ? cmds_[i].Code : -1;
}

int TorxReader::GetArgsCount(int cmd) const {
  if (CheckPlaces({{kPacket, 0, 0}, {kCode, cmd, 0}})) return 0;
  return cmd >= 0 && cmd < Count() ? static_cast<int>(cmds_[cmd].Args.size()) : 0;
}

TorxValue TorxReader::GetArg(int cmd, int param) const {
  // A kept error answers a default TorxValue, while an index out of range answers Null.
  if (CheckPlaces({{kPacket, 0, 0}, {kCode, cmd, 0}, {kArg, cmd, param}})) return TorxValue();
  if (cmd < 0 || cmd >= Count()) return TorxValue::Null();
  const auto& args = cmds_[cmd].Args;
  return param >= 0 && param < static_cast<int>(args.size()) ? args[param] : TorxValue::Null();
}

bool TorxReader::HasParsingErrors(int cmd) const {
  // The per-command flags are read directly, without consulting kept errors, so this never throws.
  return cmd >= 0 && cmd < Count() && cmds_[cmd].HasParsingErrors;
}

bool TorxReader::HasProtoErrors(int cmd) const {
  return cmd >= 0 && cmd < Count() && cmds_[cmd].HasProtoErrors;
}

// ---- TorxCommand -----------------------------------------------------------------

std::int32_t TorxCommand::Code() const { return Reader->GetCommandCode(Index); }
int TorxCommand::Count() const { return Reader->GetArgsCount(Index); }
TorxValue TorxCommand::GetArg(int i) const { return Reader->GetArg(Index, i); }

TorxValue TorxCommand::ArgDef(int i, const TorxValue& def) const {
  TorxValue v = GetArg(i);
  // A missing argument and a skipped slot both read as Null, so either one takes the default.
  return v.IsNull() ? def : v;
}

bool TorxCommand::HasParsingErrors() const { return Reader->HasParsingErrors(Index); }
bool TorxCommand::HasProtoErrors() const { return Reader->HasProtoErrors(Index); }

bool TorxCommand::HasProtoErrors(TorxValue& error) const {
  if (HasProtoErrors()) {
    // Scanning from the last argument down means the last device error wins when a command has
    // several.
    for (int i = Count() - 1; i >= 0; --i) {
      TorxValue v = GetArg(i);
      if (orxValueKind(v) == TorxValueKind::DevError) {
        error = v;
        return true;
      }
    }
  }
  error = TorxValue::Int(1, varByte);
  return false;
}

TorxDateTime TorxCommand::DateTime(int start, bool isDateOnly) const {
  const int count = isDateOnly ? 3 : 6;
  int parts[6] = {0, 0, 0, 0, 0, 0};
  // One exception covers every failure: a missing or non-number argument, a fraction, a magnitude
  // above 100000, or an impossible date.
  const EorxInvalidArgType bad("Не могу вычитать дату и время");
  for (int k = 0; k < count; ++k) {
    const TorxValue v = GetArg(start + k);
    if (orxValueKind(v) != TorxValueKind::Number) throw bad;
    const double d = v.AsDouble();
    if (d != std::floor(d) || std::fabs(d) > 100000) throw bad;
    parts[k] = static_cast<int>(d);
  }
  // The time fields stay 0 when isDateOnly; arguments 29, 2, 24 give 29 February 2024, while 29,
  // 2, 23 fail the day check.
  TorxDateTime dt{parts[2] + 2000, parts[1], parts[0], parts[3], parts[4], parts[5]};
  if (dt.month < 1 || dt.month > 12 || dt.day < 1 || dt.day > DaysInMonth(dt.year, dt.month) ||
      dt.hour < 0 || dt.hour > 23 || dt.minute < 0 || dt.minute > 59 || dt.second < 0 ||
      dt.second > 59)
    throw bad;
  return dt;
}

}  // namespace kelmar
