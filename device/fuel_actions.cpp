/*
 * Runs the dispensing actions over the Orvex protocol. A poll reads the registers its mask selects
 * in one request and maps each reply into the fuel info, marking unasked registers as not polled.
 * A dose action first writes price and density, then sets the dose. A command is sent by its
 * numeric code. The hold action opens the channel and adds a holder, or drops one and may close
 * it.
 */
#include "device/fuel_actions.h"

#include <algorithm>
#include <cmath>

#include "common/exceptions.h"
#include "device/device_limits.h"
#include "protocols/proto_orvex.h"

namespace kelmar {

namespace {

struct TPollReg {
  TFuelReg bit;
  std::int32_t code;
};
// ApplyReplies finds an entry again by the reply's first register element, so each code here must
// be unique.
constexpr TPollReg kPollRegs[] = {{fmDoseL, 8},  {fmDoseM, 9},   {fmStatus, 10},
                                  {fmOn, 11},    {fmActive, 12}, {fmAlarm, 14},
                                  {fmLost, 528}, {fmDoseR, 576}, {fmNozzleCount, 106}};

// Element i of a reply, which the layout of the register requires.
TorxValue Required(const TParRec& r, std::int32_t code, int i) {
  const TorxValue v = r.Value.Get(i);
  // A missing element, or one that is neither integer, currency nor float, throws EUserError
  // naming the register and the index.
  if (r.Value.IsMissed(i) || !(v.IsInteger() || v.IsCurrency() || v.IsFloat()))
    throw EUserError("Неполный ответ устройства: в регистре " + std::to_string(code) + " нет элемента " +
                     std::to_string(i));
  return v;
}

std::int32_t IntOf(const TorxValue& v) {
  // Floats round to the nearest integer, so 2.6 gives 3.
  return static_cast<std::int32_t>(v.IsInteger() ? v.AsInt() : std::llround(v.AsDouble()));
}

TCurrency CurrencyOf(const TorxValue& v) {
  if (v.IsCurrency()) return v.AsCurrency();
  // An integer counts whole units: 5 becomes 5 * kScale. A float is scaled first and then rounded.
  if (v.IsInteger()) return TCurrency{v.AsInt() * TCurrency::kScale};
  return TCurrency{std::llround(v.AsDouble() * TCurrency::kScale)};
}

// A currency element with -1 as its default.
TCurrency CurrencyOr(const TParRec& r, std::int32_t code, int i) {
  // A missing element reads as -1 in currency units.
  if (r.Value.IsMissed(i)) return TCurrency{-TCurrency::kScale};
  return CurrencyOf(Required(r, code, i));
}

TErrCode NotPolled() {
  TErrCode e;
  // This device error is stored in the field of each register the mask left out.
  e.SetDevErr(TorxValue::Int(-102));
  return e;
}

void StoreData(TFuelData& d, const TParRec& r, std::int32_t code) {
  d.err = r.Err;
  // On a failed reply only the error is stored.
  if (r.Err != errOk) return;
  d.value = CurrencyOr(r, code, 0);
  d.activeNozzle = IntOf(Required(r, code, 1));
  d.valueBlock = CurrencyOr(r, code, 2);
}

void StoreSet(TNozzleSet& s, const TParRec& r, std::int32_t code) {
  s.err = r.Err;
  if (r.Err != errOk) return;
  const auto bits = static_cast<std::uint32_t>(IntOf(Required(r, code, 0)));
  // Bit k of the low byte is nozzle k+1, and bit k of the next byte is nozzle k+9. For example,
  // 0x0101 gives nozzles 1 and 9.
  for (int k = 0; k < 8; ++k) {
    if (bits & (1u << k)) s.list.insert(k + 1);
    if (bits & (1u << (k + 8))) s.list.insert(k + 9);
  }
}

TErrCode* ErrFieldOf(TFuelInfo& info, TFuelReg bit) {
  switch (bit) {
    case fmDoseL: return &info.volume.err;
    case fmDoseM: return &info.mass.err;
    case fmStatus: return &info.status.err;
    case fmOn: return &info.onNozzles.err;
    case fmActive: return &info.activeNozzle.err;
    case fmAlarm: return &info.alarmNozzles.err;
    case fmLost: return &info.lostNozzles.err;
    case fmDoseR: return &info.sum.err;
    default: return nullptr;
  }
}

}  // namespace

void TActionFuelPoll::DoExecute(TErrCode& err) {
  TProtoOrvex& pr = Orvex();
  // The info is rebuilt on each run, so nothing from an earlier poll survives.
  fInfo = TFuelInfo();
  fInfo.NozzleCount = 0;
  TParArray list;
  for (const TPollReg& reg : kPollRegs) {
    if (fFuelRegs & FuelBit(reg.bit)) {
      TParRec r;
      r.SetReg(reg.code, 0, 1);
      r.Err = errNotProcessed;
      list.push_back(r);
    } else if (reg.bit == fmNozzleCount) {
      fInfo.NozzleCount = -1;
    } else {
      *ErrFieldOf(fInfo, reg.bit) = NotPolled();
    }
  }
  // On a failed request fInfo keeps only the not-polled markings.
  err = pr.ReadParams(GetAddr(), list, nullptr, kLogTitle);
  if (err != errOk) return;
  // The mask is passed by reference: a register the device reports as not supported loses its bit
  // in the action's own mask.
  ApplyReplies(list, fFuelRegs, fInfo);
}

void TActionFuelPoll::ApplyReplies(const TParArray& list, TFuelMask& mask, TFuelInfo& info) {
  for (const TParRec& r : list) {
    // A record without register elements gets code 0, which matches no table entry and is skipped.
    const std::int32_t code = r.Reg.RegElements().empty() ? 0 : r.Reg.RegElements()[0];
    const auto reg = std::find_if(std::begin(kPollRegs), std::end(kPollRegs),
                                  [code](const TPollReg& p) { return p.code == code; });
    if (reg == std::end(kPollRegs)) continue;
    if (IsOrvexError(r.Err, {orxErrNotSupported}))
      mask = static_cast<TFuelMask>(mask & ~FuelBit(reg->bit));
    switch (reg->bit) {
      case fmDoseL: StoreData(info.volume, r, code); break;
      case fmDoseM: StoreData(info.mass, r, code); break;
      case fmDoseR: StoreData(info.sum, r, code); break;
      case fmOn: StoreSet(info.onNozzles, r, code); break;
      case fmAlarm: StoreSet(info.alarmNozzles, r, code); break;
      case fmLost: StoreSet(info.lostNozzles, r, code); break;
      case fmStatus: {
        TFuelStatus& s = info.status;
        s.err = r.Err;
        if (r.Err != errOk) break;
        auto state = [&](int k) {
          // Elements 1 to 3 read as state 0 when missing; element 0 must be present.
          return static_cast<TFuelState>(k >= 1 && k <= 3 && r.Value.IsMissed(k) ? 0 : IntOf(Required(r, code, k)));
        };
        s.curState = state(0);
        s.nextState = state(1);
        s.curStateBlock = state(2);
        s.nextStateBlock = state(3);
        // Element 4 is required, unlike the three states before it.
        s.blockState = static_cast<TBlockState>(IntOf(Required(r, code, 4)));
        break;
      }
      case fmActive:
        info.activeNozzle.err = r.Err;
        if (r.Err != errOk) break;
        info.activeNozzle.num = IntOf(Required(r, code, 0));
        // A missing fuel element gives -1.
        info.activeNozzle.fuel = r.Value.IsMissed(1) ? -1 : IntOf(Required(r, code, 1));
        break;
      case fmNozzleCount:
        info.NozzleCount =
            r.Err == errOk ? CheckedCount(IntOf(Required(r, code, 0)), kMaxNozzlesPerSide, "рукавов") : -1;
        break;
      default: break;
    }
  }
}

void TActionSetDose::DoExecute(TErrCode& err) {
  TProtoOrvex& pr = Orvex();
  const TorxAddress addr = GetAddr();
  TParArray list;
  auto add = [&](std::int32_t code, TCurrency v) {
    TParRec r;
    r.SetReg(code, 2, fInfo.nozzle);
    r.InitForWrite(r.Reg, TorxValue::Currency(v));
    list.push_back(r);
  };
  // -1 or less: leave it as the device has it.
  if (fInfo.price.count > -TCurrency::kScale) add(124, fInfo.price);
  if (fInfo.density.count > -TCurrency::kScale) add(428, fInfo.density);
  if (!list.empty()) {
    // The request's own result is checked first, then each record's, so a register the device
    // refused stops the dose from being set.
    err = pr.WriteParams(addr, list, nullptr);
    if (err != errOk) return;
    for (const TParRec& r : list)
      if (r.Err != errOk) {
        err = r.Err;
        return;
      }
  }
  // Reached only after price and density were written or skipped.
  err = pr.SetDose(addr, fInfo, nullptr);
}

std::int32_t TActionFuelCmd::CommandCode(TFuelCmd cmd) {
  switch (cmd) {
    case fcRefill: return 31;
    case fcStart: return 32;
    case fcStop: return 33;
    case fcFinish: return 34;
    case fcBlock: return 49;
    case fcUnBlock: return 50;
  }
  // A value the switch does not list gives 0, which DoExecute rejects with "Неизвестная команда".
  return 0;
}

void TActionFuelCmd::DoExecute(TErrCode& err) {
  const std::int32_t code = CommandCode(fCmd);
  if (code == 0) throw EUserError("Неизвестная команда");
  TCmdRec cmd;
  cmd.Init(code, {});
  err = Orvex().SendCmd(GetAddr(), cmd, nullptr);
  // A command the device refused is no success.
  if (err == errOk) err = cmd.Err;
}

// Unlike the other actions, the completion is called right here with the result, even when there
// is no channel.
TErrCode TActionHoldCanal::Execute() {
  TErrCode result;
  TCanal* canal = fProto ? fProto->Canal() : nullptr;
  if (!canal) result = TErrCode::Text("Не задан протокол");
  else if (!fHold) {
    // The channel closes only when DropHolder returns true and the action was built with
    // fCloseWhenFree.
    if (canal->DropHolder() && fCloseWhenFree) canal->Close();
  } else {
    if (!canal->IsOpened()) result = canal->Open();
    // A holder is added only when the channel was already open or opened now.
    if (result == errOk) canal->AddHolder();
  }
  if (OnComplete) OnComplete(*this, result);
  return result;
}

}  // namespace kelmar
