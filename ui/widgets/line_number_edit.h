// A plain-text editor with a gutter that shows a label per line (given by
// the owner), following the scroll position; the gutter's width follows its
// widest label.
#pragma once

#include <QPlainTextEdit>

#include <functional>

namespace kelmar::ui {

class TLineNumberEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TLineNumberEdit(QWidget* parent = nullptr);

  // The label of a line (0-based); by default its number from 1.
  void SetLabeler(std::function<QString(int line)> labeler);
  // The labels changed: resize and repaint the gutter.
  void RepaintGutter();
  QString Label(int line) const;

  class TGutter;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  friend class TGutter;
  int GutterWidth() const;
  void PaintGutter(QPaintEvent* e);

  TGutter* gutter_;
  std::function<QString(int)> labeler_;
};

}  // namespace kelmar::ui
