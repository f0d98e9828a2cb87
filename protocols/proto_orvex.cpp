#include "protocols/proto_orvex.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <numeric>
#include <thread>

#include "common/exceptions.h"
#include "common/user_error_text.h"
#include "codec/crc16.h"

namespace kelmar {

namespace {

const TorxAddress kBroadcastAnswer = TorxAddress::Create(-1, 1, _addrAuto);

std::uint32_t TickCount() {
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// j * 100 / total rounded to the nearest integer, halves to even.
int Percent(int j, int total) {
  const long long num = static_cast<long long>(j) * 100;
  long long q = num / total;
  const long long twice = 2 * (num % total);
  if (twice > total || (twice == total && q % 2 == 1)) ++q;
  return static_cast<int>(q);
}

// Writes a command's value elements; a date-time goes as six numbers, or three
// when its time of day is 0.
bool WriteElements(TorxWriter& w, const TValueEx& values) {
  for (const TorxValue& v : values.data) {
    if (v.Type() != varDate) {
      if (!w.WriteArg(v)) return false;
      continue;
    }
    const TorxDateTime& d = v.AsDateTime();
    std::vector<TorxValue> parts{TorxValue::Int(d.day), TorxValue::Int(d.month),
                                 TorxValue::Int(d.year % 100)};
    if (d.HasTime()) {
      parts.push_back(TorxValue::Int(d.hour));
      parts.push_back(TorxValue::Int(d.minute));
      parts.push_back(TorxValue::Int(d.second));
    }
    if (!w.WriteArgs(parts)) return false;
  }
  return true;
}

const char* GeneralText(int mainCode) {
  switch (mainCode) {
    case 2: return "Команда не поддерживается";
    case 3: return "Команда некорректна";
    case 4: case 6: case 11: return "Команда не может быть выполнена в данной ситуации";
    case 5: return "Регистр не поддерживается";
    case 7: return "Пароль неверен";
    case 8: case 9: case 17: return "Данная операция с регистром невозможна";
    case 10: return "Недопустимое значение регистра";
    case 15: return "Требуется инициализация";
    case 16:
      return "Устройство находится в защищенном режиме и не выполняет незашифрованные команды";
    case 20:
      return "Предыдущая команда не была выполнена (см Игнорировать команды после ошибки. "
             "Команда 76)";
    default: return "";
  }
}

// The text a command gives a device error more precisely than the general one.
const char* CommandText(int cmdCode, int f0, int f1, int f2) {
  switch (cmdCode) {
    case 1:
      if (f0 == 4 && f1 == 5) return "Временно недоступен";
      if (f0 == 5) return "Параметр не поддерживается";
      if (f0 == 9) return "Параметр только для записи";
      return nullptr;
    case 2:
      if (f0 == 3) return "Неверное значение параметра";
      if (f0 == 4 && f1 == 4) return "Параметр временно недоступен для записи";
      if (f0 == 5) return "Параметр не поддерживается";
      if (f0 == 7) {
        if (f1 == 11) return "Требуется пароль администратора";
        if (f1 == 12) return "Требуется пароль юстировки";
        if (f1 == 21) return "Попытка подбора пароля";
        return "Неверный пароль";
      }
      if (f0 == 8)
        return f1 == 2 || f1 == 3 ? "Параметр только для чтения либо некорректное значение"
                                  : "Параметр только для чтения";
      return nullptr;
    case 21:
      return f0 == 9 ? "Временно недоступен" : nullptr;
    case 64:
      return f0 == 4 && f1 == 2 ? "Устройство занято" : nullptr;
    case 73: case 74: case 75:
      if (f0 != 3) return nullptr;
      if (f1 == 5) return "Неверно указан номер ёмкости";
      if (f1 != 10) return nullptr;
      switch (f2) {
        case 2: return "Отсутствуют данные о реальном объеме";
        case 3: return "Tank In Use";
        case 4: return "Invalid State";
        case 5: return "Lack Of Fuel";
        case 6: return "Mem Busy";
        case 7: return "Mem Error";
        case 8: return "Смена не открыта";
        case 9: return "Water Alarm";
        case 10: return "Leakage";
        case 11: return "Tank Full";
        default: return nullptr;
      }
    default:
      return nullptr;
  }
}

}  // namespace

// A packet waiting in the exchange queue. Signed packets are built when they
// go out, so a resent one carries the sync letter and salts of its own send.
struct TProtoOrvex::Outgoing {
  std::string body;        // command characters
  const TPassRec* pass;    // signed when it holds a password
};

// The progress of a list operation: records done of the whole list, and the
// retry under way when the line fails.
struct TProtoOrvex::TListProgress {
  TListProgress(TProgressEvent on, const std::string& desc, int total) : on(std::move(on)), desc(desc) {
    info.Init(total, desc);
  }
  const TProgressEvent on;
  const std::string desc;
  int base = 0;  // records done before the commands being sent
  TProgressInfo info;

  // False when the user aborts.
  bool Done(int j) {
    info.Text = desc;
    if (!on || info.Total == 0) return true;
    info.Progress = Percent(base + j, info.Total);
    return Tell();
  }
  bool Retry(int retry) {
    info.Text = desc + " (повтор " + std::to_string(retry) + " из " + std::to_string(kLineRetries) + ")";
    return !on || Tell();
  }
  bool Tell() {
    bool abort = false;
    on(info, abort);
    return !abort;
  }
};

TProtoOrvex::TProtoOrvex(TCanal* canal) : TProto(canal) { SetupCanal(); }

void TProtoOrvex::SetComParams() { ComCanal()->SetParams(kComParams, true); }

namespace {

bool IsHeader(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >> 4) == 0xD && (b & 0x0F) <= 9;
}

std::size_t NextHeader(const std::string& buf, std::size_t from) {
  while (from < buf.size() && !IsHeader(buf[from])) ++from;
  return from;
}

// The length of the whole packet whose header is at pos; 0 while it is
// incomplete or when its check value fails (the header was noise, or the
// packet is damaged).
std::size_t PacketAt(const std::string& buf, std::size_t pos) {
  std::size_t term = pos + 1;
  while (term < buf.size() && (static_cast<unsigned char>(buf[term]) & 0x0F) != 0x0D) ++term;
  if (term >= buf.size()) return 0;
  const std::size_t length = term - pos + 1 + 2;
  if (buf.size() - pos < length) return 0;
  return Crc16Modbus(std::string_view(buf).substr(pos, length)) == 0 ? length : 0;
}

}  // namespace

TorxReplyExpectation TorxReplyExpectation::Of(const std::string& request) {
  TorxReplyExpectation e;
  const auto r = TorxReader::CreateBin(request, toptNotRaise);
  e.sync = r->Sync();
  for (int c = 0; c < r->Count(); ++c) e.codes.push_back(r->GetCommandCode(c));
  return e;
}

bool TorxReplyExpectation::AnsweredBy(const std::string& packet) const {
  const auto r = TorxReader::CreateBin(packet, toptNotRaise);
  if (r->HasParsingErrors()) return true;  // unreadable: the exchange says so
  if (r->Sync() != sync) return false;
  std::size_t k = 0;
  for (int c = 0; c < r->Count(); ++c) {
    const std::int32_t code = r->GetCommandCode(c);
    if (k < codes.size() && code == codes[k]) {
      ++k;
      continue;
    }
    // The device's own signature may stand anywhere; nothing else may.
    if (code != orxCmdSignature) return false;
  }
  return true;
}

bool TProtoOrvex::CheckAnswer(std::string& rxBuf, TCommonLogger& log) {
  return CheckReply(rxBuf, log, nullptr);
}

bool TProtoOrvex::CheckReply(std::string& rxBuf, TCommonLogger& log,
                             const TorxReplyExpectation* expect) {
  const std::size_t start = NextHeader(rxBuf, 0);
  if (start == rxBuf.size()) return false;
  if (start > 0) {
    log.AddHexData(std::string_view(rxBuf).substr(0, start), "##", "");
    rxBuf.erase(0, start);
  }
  // A header-like byte of noise or a damaged packet must not hide a good
  // packet behind it: every header candidate received so far is tried.
  std::size_t pos = 0;
  while (pos < rxBuf.size()) {
    const std::size_t length = PacketAt(rxBuf, pos);
    if (length > 0 && (!expect || expect->AnsweredBy(rxBuf.substr(pos, length)))) {
      if (pos > 0) {
        log.AddHexData(std::string_view(rxBuf).substr(0, pos), "##", "");
        rxBuf.erase(0, pos);
      }
      return true;
    }
    pos = NextHeader(rxBuf, pos + 1);
  }
  return false;
}

// ---- single operations ---------------------------------------------------------

TErrCode TProtoOrvex::ReadID(std::int64_t& id, const TProgressEvent&) {
  TValueEx value;
  const TErrCode r = ReadParam(kBroadcastAnswer, orxRegFromCode(52), value, nullptr);
  if (r == errOk) id = value.AsInt64();
  return r;
}

TErrCode TProtoOrvex::ReadParam(const TorxAddress& addr, const TorxValue& reg, TValueEx& value,
                                const TProgressEvent& onProgress) {
  TParArray pars(1);
  pars[0].Reg = reg;
  const TErrCode r = ReadParams(addr, pars, onProgress);
  if (r != errOk) return r;
  value = pars[0].Value;
  return pars[0].Err;
}

TErrCode TProtoOrvex::WriteParam(const TorxAddress& addr, const TorxValue& reg,
                                 const TValueEx& value, const TProgressEvent& onProgress) {
  TParArray pars(1);
  pars[0].InitForWrite(reg, value);
  const TErrCode r = WriteParams(addr, pars, onProgress);
  return r != errOk ? r : pars[0].Err;
}

TErrCode TProtoOrvex::EnterSoprMode() {
  TCmdRec cmd;
  cmd.Init(orxCmdSopr, {});
  // A device that switches over may do so without a word: not a lost reply.
  if (fCanal) fCanal->ExpectSilence();
  const TErrCode r = SendCmd(kBroadcastAnswer, cmd, nullptr,
                             "Команда \"Режим преобразования интерфейсов\"");
  if (r == errOk) return cmd.Err;
  // A device that has switched over may no longer answer in this protocol.
  return r == errNoAnswer ? TErrCode(errOk) : r;
}

TErrCode TProtoOrvex::EnterSoprModeForUpdate() { return EnterSoprMode(); }

// ---- list operations -------------------------------------------------------------

TErrCode TProtoOrvex::ReadParams(const TorxAddress& addr, TParArray& pars,
                                 const TProgressEvent& onProgress, const std::string& desc) {
  TCmdArray cmds(pars.size());
  for (std::size_t i = 0; i < pars.size(); ++i) cmds[i].Init(orxCmdRead, {pars[i].Reg});
  int done = 0;
  const std::string d = !desc.empty() ? desc
                        : pars.size() == 1 ? "Чтение параметра"
                                           : "Чтение параметров";
  TListProgress progress(onProgress, d, static_cast<int>(pars.size()));
  const TErrCode r = SendReadsRetrying(addr, cmds, done, progress, d);
  for (int i = 0; i < done; ++i) {
    pars[i].Err = cmds[i].Err;
    const auto& got = cmds[i].Values.data;
    // The first argument of a read reply is not the value.
    if (got.size() >= 2) pars[i].Value.data.assign(got.begin() + 1, got.end());
  }
  return r;
}

namespace {

TCmdArray WriteCommands(const TParArray& pars, const std::vector<std::size_t>& which) {
  TCmdArray cmds(which.size());
  for (std::size_t k = 0; k < which.size(); ++k) {
    const TParRec& p = pars[which[k]];
    std::vector<TorxValue> args{p.Reg};
    args.insert(args.end(), p.Value.data.begin(), p.Value.data.end());
    cmds[k].Init(orxCmdWrite, args);
  }
  return cmds;
}

}  // namespace

bool TProtoOrvex::IsAdminPasswordReg(const TorxValue& reg) {
  return reg == orxRegFromCode(kAdminPasswordRegister);
}

TErrCode TProtoOrvex::WriteParams(const TorxAddress& addr, TParArray& pars,
                                  const TProgressEvent& onProgress, const std::string& desc) {
  const std::string d = !desc.empty() ? desc
                        : pars.size() == 1 ? "Запись параметра"
                                           : "Запись параметров";
  TListProgress progress(onProgress, d, static_cast<int>(pars.size()));
  // The records still to write, in order: after a lost reply the ones the
  // device turns out to hold are not sent again.
  std::vector<std::size_t> todo(pars.size());
  std::iota(todo.begin(), todo.end(), std::size_t{0});
  int cap = kNoCap, retries = 0;
  while (true) {
    TCmdArray cmds = WriteCommands(pars, todo);
    progress.base = static_cast<int>(pars.size() - todo.size());
    int j = 0, failed = 0;
    const auto takeAnswered = [&] {
      for (std::size_t k = 0; k < static_cast<std::size_t>(j); ++k) pars[todo[k]].Err = cmds[k].Err;
    };
    TErrCode r = errNotProcessed;
    try {
      r = SendBatches(addr, cmds, j, failed, cap, progress, d, &fPass);
    } catch (...) {
      takeAnswered();
      throw;
    }
    takeAnswered();
    if (r == errOk || !LineRetryAllowed(r)) return r;
    if (j > 0) retries = 0;
    if (++retries > kLineRetries) return r;
    if (!AnnounceRetry(progress, retries)) return errAborted;
    todo.erase(todo.begin(), todo.begin() + j);
    // The failed batch may have reached the device with only its reply lost:
    // what the device holds decides what goes again, never a blind repeat.
    const std::vector<std::size_t> uncertain(
        todo.begin(), todo.begin() + std::min(static_cast<std::size_t>(failed), todo.size()));
    for (std::size_t i : uncertain) pars[i].Err = errNotProcessed;
    if (const TErrCode c = ConfirmWrites(addr, pars, uncertain, fPass.HasAnyPass()); c != errOk) return c;
    std::erase_if(todo, [&](std::size_t i) {
      return pars[i].Err == errOk && std::find(uncertain.begin(), uncertain.end(), i) != uncertain.end();
    });
    // A new administrator password the device may have taken without its
    // value reading back changes what signs the next request: sent again
    // with the old one it would be refused. The caller learns which
    // password the device now takes.
    if (std::any_of(uncertain.begin(), uncertain.end(),
                    [&](std::size_t i) { return pars[i].Err != errOk && IsAdminPasswordReg(pars[i].Reg); }))
      return r;
    if (todo.empty()) return errOk;
    cap = std::max(1, failed / 2);
  }
}

TErrCode TProtoOrvex::SendCmd(const TorxAddress& addr, TCmdRec& cmd,
                              const TProgressEvent& onProgress, const std::string& desc) {
  TCmdArray cmds{cmd};
  int done = 0;
  const TErrCode r = SendCmds(addr, cmds, done, onProgress, desc, nullptr);
  cmd.Err = cmds[0].Err;
  cmd.Values = cmds[0].Values;
  return r;
}

TErrCode TProtoOrvex::SetDose(const TorxAddress& addr, const TFuelDoseInfo& dose,
                              const TProgressEvent& onProgress, const std::string& desc) {
  int kind = 0;
  if (dose.doseFlags & DoseFlag(dfMass)) kind += 1;
  if (dose.doseFlags & DoseFlag(dfRub)) kind += 2;
  if (dose.doseFlags & DoseFlag(dfFullTank)) kind += 4;
  std::vector<TorxValue> args{TorxValue::Int(dose.nozzle), TorxValue::Int(kind, varByte)};
  if (dose.volume.count > 0) args.push_back(TorxValue::Currency(dose.volume));
  TCmdRec cmd;
  cmd.Init(orxCmdSetDose, args);
  const TErrCode r = SendCmd(addr, cmd, onProgress, desc.empty() ? "Задание дозы" : desc);
  return r != errOk ? r : cmd.Err;
}

TErrCode TProtoOrvex::Init(const TorxAddress& addr, const TProgressEvent& onProgress) {
  TCmdArray cmds(2);
  cmds[0].Init(orxCmdSetup, {TorxValue::Int(fMaxRxSize)});
  cmds[1].Init(orxCmdSignature, {});
  TErrCode r = errNotProcessed;
  int badAnswers = 0;
  for (int attempt = 0; attempt < kInitTries; ++attempt) {
    if (CheckAborted(onProgress)) throw EMyAbort();
    int done = 0;
    r = SendCmds(addr, cmds, done, onProgress, "Начало обмена", nullptr);
    // A damaged reply on a noisy line is the device answering: asked again a
    // few times, as a silence is, not taken for a device that answers nonsense.
    if (r != errNoAnswer && (r != errBadAnswer || ++badAnswers > kInitBadAnswers)) break;
    std::this_thread::sleep_for(kInitRetryPause);
  }
  if (r != errOk) return r;
  if (cmds[0].Err != errOk) return cmds[0].Err;
  // The reply's command 29 has set fMaxTxSize already (or refused its size).
  return errOk;
}

// ---- SendCmds ----------------------------------------------------------------------

int TProtoOrvex::BatchLimit(const TorxAddress& addr, const TPassRec* pass) const {
  // Room for header, address, sync letter, terminator and check value; the
  // fixed 8 bytes leave too little for a long device ID.
  TorxWriter probe(0, TorxWriter::kMaxPacketLength);
  probe.SetAddress(addr);
  const int addrChars = static_cast<int>(probe.GetBuf(false).size()) - 4 - 1 - 2 - 4;
  const int framing = std::max(8, (4 + addrChars + 1 + 2 + 4 + 1) / 2);
  int limit = fMaxTxSize - framing;
  if (pass && pass->HasAnyPass()) limit -= pass->FullLength() + 15;  // room for command 98
  return limit;
}

namespace {

// The key under which a command's reply size is learned: its code and, for
// a register command, the register's code.
std::pair<std::int32_t, std::int32_t> ReplyKey(std::int32_t code, const std::vector<TorxValue>& args) {
  const bool reg = !args.empty() && orxValueKind(args[0]) == TorxValueKind::Register;
  return {code, reg ? orxRegField(args[0], 0) : -1};
}

// The characters one command takes in a packet body, without its separator.
int CommandChars(std::int32_t code, const std::vector<TorxValue>& args) {
  TorxWriter w(toptInfoOnly | toptNotRaise, TorxWriter::kMaxPacketLength);
  TValueEx values;
  values.data = args;
  if (!w.WriteCommand(static_cast<std::uint32_t>(code)) || !WriteElements(w, values)) return -1;
  return w.CurLength() - 1;  // an info-only writer counts one terminator character
}

}  // namespace

int TProtoOrvex::ReplyRoom(const TorxAddress& addr, bool signing) const {
  // The reply carries the request's address and sync letter in the same framing.
  TorxWriter frame(0, TorxWriter::kMaxPacketLength);
  frame.SetAddress(addr);
  // One character for the rounding to whole bytes.
  return 2 * fMaxRxSize - frame.CurLength() - 1 - (signing ? kReplySignatureRoom : 0);
}

int TProtoOrvex::EstimateReply(const TCmdRec& cmd, int requestChars) const {
  const auto it = fReplyGrowth.find(ReplyKey(cmd.Code, cmd.Values.data));
  return requestChars + (it != fReplyGrowth.end() ? it->second + kLearnedReplyMargin : kUnknownReplyGrowth);
}

void TProtoOrvex::LearnReply(const TCmdRec& request, const TorxCommand& reply) {
  std::vector<TorxValue> args;
  for (int a = 0; a < reply.Count(); ++a) args.push_back(reply.GetArg(a));
  const int requestChars = CommandChars(request.Code, request.Values.data);
  const int replyChars = CommandChars(reply.Code(), args);
  if (requestChars < 0 || replyChars < 0) return;
  const auto key = ReplyKey(request.Code, request.Values.data);
  const auto it = fReplyGrowth.find(key);
  const int growth = replyChars - requestChars;
  if (it == fReplyGrowth.end() || it->second < growth) fReplyGrowth[key] = growth;
}

std::unique_ptr<TorxWriter> TProtoOrvex::FillBatch(const TCmdArray& cmds, int from, int limit,
                                                   int replyRoom, int cap) const {
  auto w = std::make_unique<TorxWriter>(toptInfoOnly | toptNotRaise, std::max(1, limit));
  int replyChars = 0;
  for (std::size_t i = static_cast<std::size_t>(from); i < cmds.size() && w->Count() < cap; ++i) {
    const int before = w->CurLength();
    const bool ok = w->WriteCommand(static_cast<std::uint32_t>(cmds[i].Code)) &&
                    WriteElements(*w, cmds[i].Values);
    if (ok) {
      // The device answers only what its reply can hold and drops the rest:
      // a command whose reply would not fit waits for the next batch.
      replyChars += EstimateReply(cmds[i], w->CurLength() - before);
      if (replyChars <= replyRoom || w->Count() == 1) continue;
      w->RemoveLastCommand();
      break;
    }
    // A full batch is the normal end; any other codec error is the caller's
    // and is reported as it is.
    if (!dynamic_cast<const EorxNotEnouthLength*>(w->LastException())) w->RaiseWriteException();
    if (w->Count() > 0 && static_cast<std::size_t>(w->Count()) == i - from + 1)
      w->RemoveLastCommand();
    break;
  }
  return w;
}

TErrCode TProtoOrvex::SendCmds(const TorxAddress& addr, TCmdArray& cmds, int& doneCount,
                               const TProgressEvent& onProgress, const std::string& desc,
                               const TPassRec* pass) {
  TListProgress progress(onProgress, desc, static_cast<int>(cmds.size()));
  doneCount = 0;
  int failed = 0, cap = kNoCap;
  return SendBatches(addr, cmds, doneCount, failed, cap, progress, desc, pass);
}

TErrCode TProtoOrvex::SendBatches(const TorxAddress& addr, TCmdArray& cmds, int& j, int& failed,
                                  int& cap, TListProgress& progress, const std::string& desc,
                                  const TPassRec* pass) {
  const int total = static_cast<int>(cmds.size());
  int idleRounds = 0;
  const bool signing = pass && pass->HasAnyPass();
  failed = 0;
  while (true) {
    const auto batch = FillBatch(cmds, j, BatchLimit(addr, pass), ReplyRoom(addr, signing), cap);
    if (batch->Count() == 0 && total > 0) throw EUserError("Не удалось сформировать пакет");
    std::unique_ptr<TorxReader> reply;
    const TErrCode result = ExchangeBatch(*batch, addr, pass, desc, reply);
    if (result != errOk) {
      failed = batch->Count();
      return result;
    }
    fDeviceAnswered = true;
    cap = cap > kNoCap / 2 ? kNoCap : cap * 2;

    // Only the commands of this batch can be answered; the reply test has
    // made sure the reply's commands are theirs, in order.
    const int before = j;
    const int batchEnd = j + batch->Count();
    for (int c = 0; c < reply->Count(); ++c) {
      const TorxCommand rc = reply->GetCommand(c);
      TorxValue devErr;
      const bool hasErr = rc.HasProtoErrors(devErr);
      if (rc.Code() == orxCmdSignature) {
        TakeSlaveSalt(rc);
        // The device signs back only the passwords the request proved.
        if (signing) fAdminProofTaken = rc.Count() > 1 && orxValueKind(rc.GetArg(1)) == TorxValueKind::Number;
        if (!hasErr && signing) CheckReplySignature(*reply, rc, *pass);
        // A 98 of ours (signature) answers no request command of the caller.
        if (j >= batchEnd || cmds[j].Code != orxCmdSignature) continue;
      }
      if (j >= batchEnd || rc.Code() != cmds[j].Code) continue;
      LearnReply(cmds[j], rc);
      if (hasErr) {
        cmds[j].Err.SetDevErr(devErr);
      } else {
        cmds[j].Err = errOk;
        if (rc.Count() > 0) {
          cmds[j].Values.data.clear();
          for (int a = 0; a < rc.Count(); ++a) cmds[j].Values.data.push_back(rc.GetArg(a));
        }
      }
      ++j;
    }

    if (!progress.Done(j)) return errAborted;
    if (j >= total) return errOk;
    if (j == before && ++idleRounds >= kMaxIdleRounds) {
      fCanal->Log().AddStr("Ответ устройства не относится ни к одной команде запроса", false,
                           TCanal::kLogDelim);
      return errBadAnswer;
    }
  }
}

// ---- a line that loses replies -------------------------------------------------------

bool TProtoOrvex::LineRetryAllowed(const TErrCode& r) const {
  // Before the device has answered, silence means nobody is there; a device
  // told to go quiet (it restarts) answers with silence.
  return (r == errNoAnswer || r == errBadAnswer) && fDeviceAnswered && fCanal &&
         !fCanal->SilenceExpected();
}

bool TProtoOrvex::AnnounceRetry(TListProgress& progress, int retry) {
  fCanal->Log().AddStr("Повтор запроса " + std::to_string(retry) + " из " + std::to_string(kLineRetries),
                       false, TCanal::kLogDelim);
  return progress.Retry(retry);
}

TErrCode TProtoOrvex::SendReadsRetrying(const TorxAddress& addr, TCmdArray& cmds, int& j,
                                        TListProgress& progress, const std::string& desc) {
  int cap = kNoCap, retries = 0;
  while (true) {
    const int before = j;
    int failed = 0;
    const TErrCode r = SendBatches(addr, cmds, j, failed, cap, progress, desc, nullptr);
    if (r == errOk || !LineRetryAllowed(r)) return r;
    if (j > before) retries = 0;  // the batch that failed is a new request
    if (++retries > kLineRetries) return r;
    // A long reply has more bytes to lose: a batch that failed goes in halves.
    cap = std::max(1, failed / 2);
    if (!AnnounceRetry(progress, retries)) return errAborted;
  }
}

TErrCode TProtoOrvex::ConfirmWrites(const TorxAddress& addr, TParArray& pars,
                                    const std::vector<std::size_t>& which, bool signing) {
  TCmdArray cmds(which.size());
  for (std::size_t k = 0; k < which.size(); ++k) cmds[k].Init(orxCmdRead, {pars[which[k]].Reg});
  // A bare 98 asks for the device's salt, which the lost reply carried.
  if (signing) cmds.emplace_back().Init(orxCmdSignature, {});
  const std::string desc = "Проверка записи";
  TListProgress quiet(nullptr, desc, 0);
  int done = 0;
  const TErrCode r = SendReadsRetrying(addr, cmds, done, quiet, desc);
  if (r != errOk) return r;
  for (std::size_t k = 0; k < which.size(); ++k) {
    if (cmds[k].Err != errOk) continue;  // unreadable: written again
    const auto& got = cmds[k].Values.data;
    TValueEx held;
    if (got.size() >= 2) held.data.assign(got.begin() + 1, got.end());
    if (SameWrittenValue(pars[which[k]].Value, held)) pars[which[k]].Err = errOk;
  }
  return errOk;
}

// ---- one batch ---------------------------------------------------------------------

std::unique_ptr<TorxWriter> TProtoOrvex::BuildPacket(const Outgoing& out, const TorxAddress& addr) {
  auto w = std::make_unique<TorxWriter>(0, fMaxTxSize);
  const bool signing = out.pass && out.pass->HasAnyPass();
  if (signing) {
    w->SetAddress(addr);
    w->SetSync(!fSync);  // the letter this packet will carry when it goes out
  }
  w->WriteRowCommands(out.body);
  if (signing) Sign(*w, *out.pass);
  return w;
}

void TProtoOrvex::Sign(TorxWriter& w, const TPassRec& pass) {
  w.WriteCommand(orxCmdSignature);
  const std::string signedBytes = ExtractBufForEds(w.GetBuf(false, false));
  // A new salt for every signed request, also within one tick: a reply to
  // an earlier request must not pass for this one's.
  const std::uint32_t previous = fSalt.master;
  fSalt.master = TickCount();
  if (fSalt.master == previous) ++fSalt.master;
  w.WriteArg(TorxValue::Int(fSalt.master, varLongWord));
  for (std::uint32_t password : pass.fData) {
    if (password == 0) {
      w.WriteArg(orxSkip(1));
      continue;
    }
    const std::uint32_t sig = OrxSignature(signedBytes, password, fMasterKey, fSalt.master, fSalt.slave);
    w.WriteArg(TorxValue::Int(sig, varLongWord));
  }
}

void TProtoOrvex::TakeSlaveSalt(const TorxCommand& cmd) {
  const TorxValue salt = cmd.GetArg(0);
  fSalt.slave = cmd.Count() > 0 && orxValueKind(salt) == TorxValueKind::Number
                    ? static_cast<std::uint32_t>(TValueEx(salt).AsInt64())
                    : 0;
}

void TProtoOrvex::CheckReplySignature(const TorxReader& reply, const TorxCommand& cmd,
                                      const TPassRec& pass) const {
  const std::string signedBytes = ExtractBufForEds(reply.Buf());
  for (int i = 1; i < cmd.Count() && i <= static_cast<int>(pass.fData.size()); ++i) {
    const TorxValue arg = cmd.GetArg(i);
    const std::uint32_t password = pass.fData[static_cast<std::size_t>(i - 1)];
    if (orxValueKind(arg) != TorxValueKind::Number || password == 0) continue;
    const auto got = static_cast<std::uint32_t>(TValueEx(arg).AsInt64());
    if (got != OrxSignature(signedBytes, password, fMasterKey, fSalt.master, fSalt.slave))
      throw EUserError("Получен ответ с некорректной цифровой подписью");
  }
}

TErrCode TProtoOrvex::TakeMaxTxSize(const TorxCommand& setup) {
  const TorxValue size = setup.GetArg(0);
  if (setup.Count() == 0 || orxValueKind(size) != TorxValueKind::Number)
    return TErrCode::Text("Устройство не сообщило размер пакета");
  const double n = size.AsDouble();
  if (n < kMinTxSize)
    return TErrCode::Text("Устройство сообщило слишком малый размер пакета: " +
                          orxValueToStr(size));
  // The header holds three digits: a larger packet cannot be framed.
  fMaxTxSize = n > TorxWriter::kMaxPacketLength ? TorxWriter::kMaxPacketLength
                                                 : static_cast<int>(n);
  return errOk;
}

TErrCode TProtoOrvex::ExchangeBatch(const TorxWriter& batch, const TorxAddress& addr,
                                    const TPassRec* pass, const std::string& desc,
                                    std::unique_ptr<TorxReader>& reply) {
  try {
    std::deque<Outgoing> queue{{batch.GetBuf(false, false), pass}};
    int inits = 0;
    while (!queue.empty()) {
      auto packet = BuildPacket(queue.front(), addr);
      packet->SetAddress(addr);
      fSync = !fSync;
      packet->SetSync(fSync);
      const std::string tx = packet->GetBuf(true, true);
      const TorxReplyExpectation expect = TorxReplyExpectation::Of(tx);
      std::string rx;
      if (fCanal)
        fCanal->MaskNextExchange([](std::string_view frame, bool) { return PasswordBytes(frame); });
      const TErrCode r =
          fCanal ? fCanal->WriteRead(
                       tx, rx,
                       [&expect](std::string& buf, TCommonLogger& log) {
                         return CheckReply(buf, log, &expect);
                       },
                       desc)
                 : TErrCode::Text("Канал связи не задан");
      if (r != errOk) return r;
      reply = TorxReader::CreateBin(rx, toptNotRaise);
      if (reply->HasParsingErrors()) return TErrCode::Text("Ошибка при разборе ответа");
      if (reply->Count() > 0) {
        const TorxCommand first = reply->GetCommand(0);
        TorxValue devErr;
        if (first.HasProtoErrors(devErr)) {
          if (orxErrField(devErr, 0) == orxErrInitRequired) {
            if (++inits > kMaxInitsPerPacket) {
              fCanal->Log().AddStr("Устройство повторно требует инициализации", false,
                                   TCanal::kLogDelim);
              return errBadAnswer;
            }
            // The device restarted: set the exchange up again and learn its
            // new salt (the old one is gone with the restart), then resend.
            fCanal->NoteDeviceRestart();
            TorxWriter init(toptInfoOnly, fMaxTxSize);
            init.WriteCommand(orxCmdSetup, {TorxValue::Int(fMaxRxSize)});
            init.WriteCommand(orxCmdSignature);
            queue.push_front({init.GetBuf(false, false), nullptr});
            continue;
          }
        } else if (first.Code() == orxCmdSetup) {
          if (const TErrCode size = TakeMaxTxSize(first); size != errOk) return size;
        }
        // The salt of an inserted initialisation is needed to sign the resend.
        if (queue.size() > 1)
          for (int c = 0; c < reply->Count(); ++c)
            if (reply->GetCommand(c).Code() == orxCmdSignature) TakeSlaveSalt(reply->GetCommand(c));
      }
      queue.pop_front();
    }
    return errOk;
  } catch (const std::exception& e) {
    return TErrCode::Text(UserErrorText(e));
  }
}

// ---- packet room ---------------------------------------------------------------------

int TProtoOrvex::FirstUnsendableWrite(const TorxAddress& addr, const TParArray& pars) const {
  const int limit = BatchLimit(addr, &fPass);
  for (std::size_t i = 0; i < pars.size(); ++i) {
    std::vector<TorxValue> args{pars[i].Reg};
    args.insert(args.end(), pars[i].Value.data.begin(), pars[i].Value.data.end());
    TCmdArray one(1);
    one[0].Init(orxCmdWrite, args);
    try {
      // Only the request counts: a batch always takes its first command.
      if (FillBatch(one, 0, limit, std::numeric_limits<int>::max(), kNoCap)->Count() == 0)
        return static_cast<int>(i);
    } catch (const std::exception&) {
      return static_cast<int>(i);  // a value the codec cannot write at all
    }
  }
  return -1;
}

// ---- the exchange log -----------------------------------------------------------------

TByteRanges TProtoOrvex::PasswordBytes(std::string_view packet) {
  const std::string chars = orxBinToHex(packet);  // the line bytes are the characters two to a byte
  // A write (2) of the register or a read reply (1) with it as the first
  // argument; the command starts after the sync letter or a "C0" separator.
  static constexpr std::string_view kRegister = "AE101E";
  TByteRanges hidden;
  for (std::size_t at = chars.find(kRegister); at != std::string::npos;
       at = chars.find(kRegister, at + 1)) {
    if (at < 2 || (chars[at - 1] != '1' && chars[at - 1] != '2')) continue;
    const bool afterSync = chars[at - 2] == 'A' || chars[at - 2] == 'B';
    const bool afterSeparator = at >= 3 && chars.compare(at - 3, 2, "C0") == 0;
    if (!afterSync && !afterSeparator) continue;
    // The value runs to the next command or the terminator.
    const std::size_t from = at + kRegister.size();
    const std::size_t end = std::min(chars.find("C0", from), chars.find('D', from));
    if (end == std::string::npos || end <= from) continue;
    hidden.push_back({from / 2, (end - 1) / 2 + 1 - from / 2});
  }
  if (!hidden.empty() && packet.size() >= 2) hidden.push_back({packet.size() - 2, 2});  // the CRC
  return hidden;
}

// ---- registers and errors ----------------------------------------------------------

std::string TProtoOrvex::ErrToStr(const TErrCode& err) const { return orxRegToStr(err.GetDevErr()); }

std::string TProtoOrvex::ErrToStr(const TErrCode& err, int cmdCode) const {
  if (err.fCode != errDevice) return ErrToStrEx(err);
  return ErrText(err, cmdCode);
}

std::string TProtoOrvex::ErrText(const TErrCode& err, int cmdCode) {
  if (err.fCode != errDevice) return CommonErrText(err);
  const TorxValue dev = err.GetDevErr();
  if (orxValueKind(dev) != TorxValueKind::DevError || dev.ErrFields().empty())
    return "Неизвестная ошибка устройства";
  const int f0 = orxErrField(dev, 0), f1 = orxErrField(dev, 1), f2 = orxErrField(dev, 2);
  if (const char* specific = CommandText(cmdCode, f0, f1, f2)) return specific;
  const std::string general = GeneralText(f0);
  const std::string dotted = orxRegToStr(dev);
  return general.empty() ? "Ошибка протокола: " + dotted
                         : "Ошибка протокола: " + dotted + " (" + general + ")";
}

}  // namespace kelmar
