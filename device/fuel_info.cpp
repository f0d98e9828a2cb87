/*
 * Turns a side's pair of current and next fill states into a display text and colours, and tells
 * whether every part of a poll failed. StatusName and GetColor both go through the one lookup,
 * Look, so a pair always gets its text and its background from the same entry. A pair whose
 * current state is outside the cycle gets a text naming both numbers, no background and a black
 * font.
 */
#include "device/fuel_info.h"

namespace kelmar {

namespace {

// One entry of the lookup: the text shown, the background, and whether the text is drawn in white
// rather than black.
struct TPairLook {
  const char* text;
  TRgb back;
  bool whiteFont;
};

// The look of a state pair; nullptr for a current state outside the cycle.
const TPairLook* Look(TFuelState cur, TFuelState next) {
  static const TPairLook dose{"Задание дозы", {255, 255, 0}, false};
  static const TPairLook free{"Свободное состояние", {128, 255, 128}, false};
  static const TPairLook start{"Запуск налива", {153, 217, 234}, false};
  static const TPairLook cancel{"Отмена налива", {255, 128, 0}, false};
  static const TPairLook ready{"Готовность к запуску", {255, 201, 14}, false};
  static const TPairLook stopping{"Останов налива", {128, 128, 255}, false};
  static const TPairLook filling{"Налив", {0, 162, 232}, false};
  static const TPairLook finishing{"Завершение налива", {0, 128, 64}, true};
  static const TPairLook refill{"Долив", {106, 181, 181}, false};
  // The side stopped as asked, waiting to be finished: a calm colour, not an alarm's.
  static const TPairLook stopped{"Налив остановлен", {176, 196, 222}, false};
  // The current state picks the group and the next state the entry, e.g. fsReady with next fsStop
  // gives cancel, while fsStop with next fsNone falls through to stopped; fsNone or any other
  // value gives nullptr.
  switch (cur) {
    case fsReset: return next == fsReady ? &dose : &free;
    case fsReady: return next == fsFuel ? &start : next == fsStop ? &cancel : &ready;
    case fsFuel: return next == fsStop ? &stopping : &filling;
    case fsStop: return next == fsReset ? &finishing : next == fsReady ? &refill : &stopped;
    default: return nullptr;
  }
}

}  // namespace

std::string TFuelStatus::StatusName() const {
  if (const TPairLook* l = Look(curState, nextState)) return l->text;
  return "Неизвестный статус (" + std::to_string(curState) + "/" + std::to_string(nextState) + ")";
}

std::optional<TRgb> TFuelStatus::GetColor(TRgb& fontColor) const {
  const TPairLook* l = Look(curState, nextState);
  // The font is set before the null check, so an unknown pair still leaves a defined black font;
  // only the finishing entry asks for white.
  fontColor = l && l->whiteFont ? TRgb{255, 255, 255} : TRgb{0, 0, 0};
  if (!l) return std::nullopt;
  return l->back;
}

// True only when all five status and nozzle parts carry an error; the volume, mass and sum errors
// are not looked at.
bool TFuelInfo::IsAllErr() const {
  return status.err != errOk && onNozzles.err != errOk && alarmNozzles.err != errOk &&
         lostNozzles.err != errOk && activeNozzle.err != errOk;
}

}  // namespace kelmar
