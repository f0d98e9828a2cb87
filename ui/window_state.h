// TWindowState: the window's own state, apart from the device's: whether a
// device is reached, whether an image is on view, whether the window is
// closing, which page shows. The session adapter keeps it and tells its
// changes by signals; the enable rules read it with the session's summary.
#pragma once

#include "model/main_form_rules.h"

namespace kelmar::ui {

struct TWindowState {
  bool setupMode = true;  // true at creation so the first setters make a full transition
  bool viewMode = true;
  bool closing = false;
  TPage page = TPage::Config;

  // The continuous dispensing poll goes on while these pages show.
  bool PollPageShown() const { return page == TPage::Fuel || page == TPage::Terminal; }
  TFormState Form(const TCommonInfo& info) const { return EvalForm({setupMode, viewMode, &info}); }
};

}  // namespace kelmar::ui
