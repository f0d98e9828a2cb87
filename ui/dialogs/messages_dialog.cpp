/*
 * Keeps this run's messages as timestamped lines in a read-only list that the Close button
 * dismisses. Add formats each line once and stores it twice: in the widget, and in lines_, which
 * Lines() hands out. Both hold at most kMaxLines, so the copy matches what is shown.
 */
#include "ui/dialogs/messages_dialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelmar::ui {

namespace {

// A long run keeps its last messages only.
constexpr int kMaxLines = 500;

}  // namespace

TfMessages::TfMessages(QWidget* owner) : QDialog(owner) {
  setObjectName("TfMessages");
  setWindowTitle("Сообщения");
  list = new QPlainTextEdit(this);
  list->setObjectName("messagesList");
  list->setReadOnly(true);
  list->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  list->setMaximumBlockCount(kMaxLines);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list);
  layout->addWidget(buttons);
  resize(560, 320);
}

void TfMessages::Add(const QDateTime& when, const QString& text, bool error) {
  const QString line = when.toString("HH:mm:ss") + (error ? "  Ошибка: " : "  ") + text;
  lines_ << line;
  // One line in, at most one out: the list stays at 500 with the oldest first to go, as the
  // widget's block limit does for its own text.
  if (lines_.size() > kMaxLines) lines_.removeFirst();
  list->appendPlainText(line);
}

}  // namespace kelmar::ui
