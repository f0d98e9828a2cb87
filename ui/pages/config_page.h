// TfrConfig, the configuration page: its summary record Info, the scheme
// selector and the read and write buttons. The drawn side/nozzle table comes
// with the configuration editor itself.
#pragma once

#include <QWidget>

#include "model/common_info.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace kelmar::ui {

class TfrConfig : public QWidget {
  Q_OBJECT
 public:
  explicit TfrConfig(QWidget* parent);

  TCommonInfo& Info() { return fInfo; }
  // Forgets the configuration; Info becomes a cleared record.
  void Clear();

  QPushButton* bReadConfig;
  QPushButton* bWriteConfig;
  QComboBox* cbScheme;
  QLabel* lScheme;
  QWidget* editor;  // the table area

 private:
  TCommonInfo fInfo;
};

}  // namespace kelmar::ui
