// The keys of a multi-line text field inside a form: Tab stays input (the
// field decides what it types), Ctrl+Tab and Shift+Tab leave the field,
// Ctrl+Enter runs the form's action. The field's tooltip says so.
#pragma once

#include <QString>

#include <functional>

class QAbstractScrollArea;
class QPrintPreviewDialog;
class QPlainTextEdit;

namespace kelmar::ui {

// action: what Ctrl+Enter does; actionText names it in the tooltip ("записать").
void SetMultiLineFieldKeys(QPlainTextEdit* field, const QString& actionText, std::function<void()> action);

// A list or log that shows no cursor and may have no current row: its frame
// takes the highlight colour while it has the focus, so the stop is seen.
void ShowFocusByFrame(QAbstractScrollArea* view);

// PageUp and PageDown turn a print preview's pages (in its view they would only scroll).
void TurnPagesByKeys(QPrintPreviewDialog* preview);

}  // namespace kelmar::ui
