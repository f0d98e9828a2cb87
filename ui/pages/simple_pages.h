// The terminal and display-test pages as far as the main window's rules
// reach into them: the controls it enables.
#pragma once

#include <QWidget>

class QPushButton;
class QCheckBox;

namespace kelmar::ui {

class TTerminalPage : public QWidget {
  Q_OBJECT
 public:
  explicit TTerminalPage(QWidget* parent);
  QPushButton* bTermSend;
};

class TDisplayTestPage : public QWidget {
  Q_OBJECT
 public:
  explicit TDisplayTestPage(QWidget* parent);
  QCheckBox* chWatchCard;  // "Следить за приложенной картой"
};

}  // namespace kelmar::ui
