// TLogViewer: the exchange log as it grows. It polls the file through
// model/log_follower (only what was appended is read), draws event lines blue
// or gray and "C0" marks red, keeps the view at the end while the user is
// there, and offers "Копировать", "Выделить все", "Сохранить в файл..." and
// "Очистить"; it can leave the dispensing poll's lines out. The view holds the newest kMaxLines lines; the file keeps all.
#pragma once

#include <QPlainTextEdit>

#include <functional>

#include "model/log_follower.h"

class QAction;
class QMenu;
class QTimer;

namespace kelmar::ui {

class TLogViewer : public QPlainTextEdit {
  Q_OBJECT
 public:
  static constexpr int kMaxLines = 20000;
  static constexpr int kPollMs = 250;
  // What a first look at a long log reads: more than kMaxLines lines.
  static constexpr std::uint64_t kTailBytes = 4u << 20;

  explicit TLogViewer(QWidget* parent);

  // The file to follow, from its start.
  void SetFile(const QString& path);
  QString File() const { return QString::fromStdString(fFollower.File()); }
  // Reads what was appended now (the timer does it on its own).
  void Refresh();
  // "Скрывать опрос": the view shows the log again without (or with) the
  // dispensing poll's lines.
  void SetHidePoll(bool on);
  bool HidePoll() const { return fFilter.Hiding(); }
  // "Очистить": empties the log file (through its owner, perhaps later),
  // then calls cleared.
  std::function<void(std::function<void()> cleared)> onClear;

  // The context menu as it would pop up, with its enabling rules applied.
  QMenu* PrepareMenu();
  QAction* pmiCopy;
  QAction* pmiSelectAll;
  QAction* pmiSave;
  QAction* pmiClear;

  // "Сохранить в файл..." without the dialog: false after the message box.
  bool SaveTo(const QString& file);

 private:
  void SaveCommand();
  void ClearCommand();
  bool IsEmpty() const;

  TLogFollower fFollower;
  TPollLineFilter fFilter;
  QTimer* fTimer;
  QMenu* fMenu;
};

}  // namespace kelmar::ui
