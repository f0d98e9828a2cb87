/*
 * A read-only log view that follows a file through TLogFollower and filters lines through
 * TPollLineFilter. SetFile starts a polling timer. Each Refresh takes the new lines, drops those
 * the filter rejects, trims the document to kMaxLines and appends the rest at once, keeping the
 * view at its end only if it was there. The context menu's enabling follows the document and the
 * selection, saving goes from the followed file, and clearing runs through the owner's onClear
 * before the follower restarts.
 */
#include "ui/widgets/log_viewer.h"

#include <QAction>
#include <QFileDialog>
#include <QFontDatabase>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextCursor>
#include <QTimer>

namespace kelmar::ui {

namespace {

// The colours of a line, from the rules of model/log_follower.
class TLogHighlighter : public QSyntaxHighlighter {
 public:
  using QSyntaxHighlighter::QSyntaxHighlighter;

 protected:
  void highlightBlock(const QString& text) override {
    // A view over the QString's UTF-16 data, made without copying the line.
    const std::u16string_view line(reinterpret_cast<const char16_t*>(text.utf16()),
                                   static_cast<std::size_t>(text.size()));
    switch (LogLineColour(line)) {
      case TLogLineColour::Blue:
        // The whole line gets its colour first; the red marks are set afterwards, so they win
        // where both apply.
        setFormat(0, static_cast<int>(text.size()), QColor(Qt::blue));
        break;
      case TLogLineColour::Gray:
        setFormat(0, static_cast<int>(text.size()), QColor(Qt::gray));
        break;
      case TLogLineColour::Normal:
        break;
    }
    for (const auto& [at, length] : LogRedMarks(line))
      setFormat(static_cast<int>(at), static_cast<int>(length), QColor(Qt::red));
  }
};

}  // namespace

TLogViewer::TLogViewer(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName("atbLog");
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setUndoRedoEnabled(false);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(10);
  setFont(font);
  // Parented to the document, so it lives as long as the document and recolours each block as it
  // changes.
  new TLogHighlighter(document());

  pmiCopy = new QAction("Копировать", this);
  pmiCopy->setObjectName("pmiCopy");
  pmiSelectAll = new QAction("Выделить все", this);
  pmiSelectAll->setObjectName("pmiSelectAll");
  pmiSave = new QAction("Сохранить в файл...", this);
  pmiSave->setObjectName("pmiSave");
  pmiClear = new QAction("Очистить", this);
  pmiClear->setObjectName("pmiClear");
  fMenu = new QMenu(this);
  fMenu->addAction(pmiCopy);
  fMenu->addAction(pmiSelectAll);
  fMenu->addSeparator();
  fMenu->addAction(pmiSave);
  fMenu->addSeparator();
  fMenu->addAction(pmiClear);
  connect(pmiCopy, &QAction::triggered, this, &QPlainTextEdit::copy);
  connect(pmiSelectAll, &QAction::triggered, this, &QPlainTextEdit::selectAll);
  connect(pmiSave, &QAction::triggered, this, &TLogViewer::SaveCommand);
  connect(pmiClear, &QAction::triggered, this, &TLogViewer::ClearCommand);
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PrepareMenu()->exec(mapToGlobal(at)); });

  // The timer is not started here; polling begins with the first SetFile.
  fTimer = new QTimer(this);
  fTimer->setInterval(kPollMs);
  connect(fTimer, &QTimer::timeout, this, &TLogViewer::Refresh);
}

void TLogViewer::SetFile(const QString& path) {
  fFollower.SetFile(path.toStdString(), kTailBytes);
  Refresh();
  fTimer->start();
}

void TLogViewer::SetHidePoll(bool on) {
  fFilter.SetHide(on);
  if (fFollower.File().empty()) return;
  // Reloads the file's tail, so lines already shown are filtered again under the new setting.
  fFollower.SetFile(fFollower.File(), kTailBytes);
  Refresh();
}

void TLogViewer::Refresh() {
  TLogFollower::TChunk chunk = fFollower.Poll();
  // When the follower starts over, the view is emptied before the new chunk is appended.
  if (chunk.restarted) {
    clear();
    fFilter.SetHide(fFilter.Hiding());
  }
  std::erase_if(chunk.lines, [this](const std::string& line) { return !fFilter.Keep(line); });
  if (chunk.lines.empty()) return;
  QScrollBar* bar = verticalScrollBar();
  // Taken before appending, so only a view that was at the bottom follows the new lines.
  const bool atEnd = bar->value() == bar->maximum();
  // Lines must keep showing their beginnings (the time and the direction):
  // appending, and the first showing of the page, scroll to the text cursor.
  const int across = horizontalScrollBar()->value();
  // Only the newest kMaxLines lines stay: the oldest go in one cut rather than
  // one block at a time.
  const auto& lines = chunk.lines;
  const auto max = static_cast<std::size_t>(kMaxLines);
  const std::size_t first = lines.size() > max ? lines.size() - max : 0;
  // An empty document still has one block, so it counts as 0 lines here.
  const int shown = IsEmpty() ? 0 : document()->blockCount();
  // With kMaxLines at 20000: 19990 shown and 30 new gives drop 20, cutting the 20 oldest blocks.
  // With 25000 new lines, only the last 20000 are kept (first = 5000), and drop equals shown, so
  // everything shown is cleared.
  const int drop = shown + static_cast<int>(lines.size() - first) - kMaxLines;
  if (drop > 0 && drop >= shown) {
    clear();
  } else if (drop > 0) {
    QTextCursor cut(document());
    // Selects from the start of the document across drop blocks in one cursor move, then removes
    // them in one edit.
    cut.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, drop);
    cut.removeSelectedText();
  }
  QString text;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (!text.isEmpty()) text += '\n';
    text += QString::fromStdString(lines[i]);
  }
  // One append per poll: the document grows by a block of lines at once.
  appendPlainText(text);
  // The cursor moves to the last line only when nothing is selected, so a user's selection
  // survives new lines.
  if (atEnd && !textCursor().hasSelection()) setTextCursor(QTextCursor(document()->lastBlock()));
  if (atEnd) bar->setValue(bar->maximum());
  // Restores the horizontal position that moving the cursor may have changed.
  horizontalScrollBar()->setValue(across);
}

bool TLogViewer::IsEmpty() const { return document()->isEmpty(); }

QMenu* TLogViewer::PrepareMenu() {
  const bool empty = IsEmpty();
  const QTextCursor c = textCursor();
  const bool allSelected = c.hasSelection() && c.selectionStart() == 0 &&
                           c.selectionEnd() == document()->characterCount() - 1;
  pmiCopy->setEnabled(!empty && c.hasSelection());
  pmiSelectAll->setEnabled(!empty && !allSelected);
  pmiClear->setEnabled(!empty);
  // Save stays enabled even on an empty view, since it works from the followed file's path.
  pmiSave->setEnabled(true);
  return fMenu;
}

void TLogViewer::SaveCommand() {
  QFileDialog dlg(this);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setNameFilter("Лог-файлы (*.log)");
  dlg.setDefaultSuffix("log");
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  // Only the first selected file is used.
  SaveTo(dlg.selectedFiles().front());
}

bool TLogViewer::SaveTo(const QString& file) {
  std::string error;
  // SaveLogCopy gets the followed file's path, not the view's text. On failure, its error text is
  // shown in a box and false is returned.
  if (SaveLogCopy(fFollower.File(), file.toStdString(), error)) return true;
  QMessageBox box(QMessageBox::NoIcon, "Kelmar 740", QString::fromStdString(error), QMessageBox::Ok, this);
  box.setObjectName("logSaveError");
  box.exec();
  return false;
}

void TLogViewer::ClearCommand() {
  const auto reload = [this] {
    fFollower.Restart();
    Refresh();
  };
  // With an owner's onClear, the reload waits until the owner calls it back, perhaps after
  // emptying the file; without one, the view reloads at once.
  if (onClear) onClear(reload);
  else reload();
}

}  // namespace kelmar::ui
