// The dispensing page as far as the main window's rules reach into it: the
// controls it enables.
#pragma once

#include <QWidget>

class QCheckBox;

namespace kelmar::ui {

class TFuelPage : public QWidget {
  Q_OBJECT
 public:
  explicit TFuelPage(QWidget* parent);
  QCheckBox* chFuelPoll;  // "Непрерывный опрос"
};

}  // namespace kelmar::ui
