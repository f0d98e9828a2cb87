// The keys of a multi-line text field inside a form: Tab stays input (the
// field decides what it types), Ctrl+Tab and Shift+Tab leave the field,
// Ctrl+Enter runs the form's action. The field's tooltip says so.
#pragma once

#include <QString>

#include <functional>

class QPlainTextEdit;

namespace kelmar::ui {

// action: what Ctrl+Enter does; actionText names it in the tooltip ("записать").
void SetMultiLineFieldKeys(QPlainTextEdit* field, const QString& actionText, std::function<void()> action);

}  // namespace kelmar::ui
