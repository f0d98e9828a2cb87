/*
 * Gives multi-line text fields form-style keys through an event filter attached to each field,
 * shows a view's focus by a frame drawn from a style sheet, and adds page-turning shortcuts to a
 * print preview. Classify maps a key event to leaving forward, leaving backward or running the
 * action. The filter uses it twice: on ShortcutOverride to claim the key before the window's
 * shortcuts, then on KeyPress to act, with LeaveField walking the focus chain.
 */
#include "ui/widgets/field_keys.h"

#include <algorithm>
#include <utility>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QShortcut>

namespace kelmar::ui {

namespace {

// The next (or previous) stop of the field's window, as Tab would find it
// outside the field.
void LeaveField(QWidget* field, bool next) {
  QWidget* w = field;
  while (true) {
    w = next ? w->nextInFocusChain() : w->previousInFocusChain();
    // Getting back to the field means a full loop found no other stop, so the focus stays where it
    // is.
    if (!w || w == field) return;
    if (w->window() == field->window() && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
        w->isVisibleTo(field->window()) && !w->focusProxy()) {
      w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return;
    }
  }
}

enum class TFieldKey { None, Next, Previous, Action };

TFieldKey Classify(const QKeyEvent* k) {
  // The keypad bit is masked out, so Enter on the keypad counts like Return.
  const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
  const bool ctrl = mods & Qt::ControlModifier;
  switch (k->key()) {
    case Qt::Key_Tab:
      if (ctrl && (mods & Qt::ShiftModifier)) return TFieldKey::Previous;
      if (ctrl) return TFieldKey::Next;
      if (mods & Qt::ShiftModifier) return TFieldKey::Previous;
      // Plain Tab is left to the field, which types it because SetMultiLineFieldKeys turns off
      // Tab's focus change.
      return TFieldKey::None;
    case Qt::Key_Backtab:
      return TFieldKey::Previous;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Only Ctrl on its own counts: Ctrl+Shift+Enter stays ordinary input.
      return mods == Qt::ControlModifier ? TFieldKey::Action : TFieldKey::None;
    default:
      return TFieldKey::None;
  }
}

class TFieldKeys : public QObject {
 public:
  // Parented to the field, so the filter is deleted with it.
  TFieldKeys(QPlainTextEdit* field, std::function<void()> action) : QObject(field), field_(field), action_(std::move(action)) {}

  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != field_) return false;
    if (e->type() == QEvent::ShortcutOverride) {
      // Before the window's own keys (Ctrl+Tab changes pages there).
      if (Classify(static_cast<QKeyEvent*>(e)) != TFieldKey::None) {
        // Accepting the override makes Qt deliver the key to the field as a KeyPress instead of
        // firing a window shortcut.
        e->accept();
        return true;
      }
      return false;
    }
    if (e->type() != QEvent::KeyPress) return false;
    switch (Classify(static_cast<QKeyEvent*>(e))) {
      case TFieldKey::Next:
        LeaveField(field_, true);
        return true;
      case TFieldKey::Previous:
        LeaveField(field_, false);
        return true;
      case TFieldKey::Action:
        if (action_) action_();
        return true;
      case TFieldKey::None:
        return false;
    }
    return false;
  }

 private:
  QPlainTextEdit* field_;
  std::function<void()> action_;
};

}  // namespace

void ShowFocusByFrame(QAbstractScrollArea* view) {
  // The same width either way: nothing moves when the focus comes.
  const QString id = "#" + view->objectName();
  // The rule selects the view by its object name, so it only reaches a view whose objectName is
  // set.
  view->setStyleSheet(id + " { border: 2px solid palette(mid); } " + id + ":focus { border: 2px solid palette(highlight); }");
}

void SetMultiLineFieldKeys(QPlainTextEdit* field, const QString& actionText, std::function<void()> action) {
  field->setTabChangesFocus(false);
  field->installEventFilter(new TFieldKeys(field, std::move(action)));
  field->setToolTip("Tab вводит отступ; Ctrl+Tab или Shift+Tab — выход из поля; Ctrl+Enter — " + actionText);
}

void TurnPagesByKeys(QPrintPreviewDialog* preview) {
  auto* pages = preview->findChild<QPrintPreviewWidget*>();
  // A preview without its page widget gets no shortcuts.
  if (!pages) return;
  for (const auto& [key, step] : {std::pair{Qt::Key_PageDown, 1}, std::pair{Qt::Key_PageUp, -1}}) {
    auto* turn = new QShortcut(QKeySequence(key), preview);
    QObject::connect(turn, &QShortcut::activated, pages, [pages, step = step] {
      // Clamped to the first and last page: PageDown on page 3 of 3 gives clamp(4, 1, 3) = 3. With
      // no pages, the upper bound is still 1.
      pages->setCurrentPage(std::clamp(pages->currentPage() + step, 1, std::max(1, pages->pageCount())));
    });
  }
}

}  // namespace kelmar::ui
