// The display test: a text for the price display with chosen characters
// blinking, and the watch on the card reader (register 570 read again and
// again while "Следить за приложенной картой" is ticked).
#pragma once

#include <QWidget>

#include <memory>

#include "session/card_watch.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kelmar::ui {

class TSessionAdapter;

class TDisplayTestPage : public QWidget {
  Q_OBJECT
 public:
  TDisplayTestPage(TSessionAdapter& session, QWidget* parent);
  ~TDisplayTestPage() override;

  // The text as the display gets it: every line followed by CR LF.
  QString DisplayText() const;
  void SendText();

  QPlainTextEdit* mTablo;
  QLineEdit* eBlink;
  QPushButton* bSendText;
  QCheckBox* chReadCardCode;  // "Следить за приложенной картой"
  QLineEdit* eCardCode;

 private:
  TSessionAdapter& fSession;
  // The watch on the card reader, while the box is ticked.
  std::unique_ptr<TCardWatch> watch_;
};

}  // namespace kelmar::ui
