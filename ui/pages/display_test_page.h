// The display test: a text for the price display with chosen characters
// blinking, and the watch on the card reader (register 570 read again and
// again while "Следить за приложенной картой" is ticked).
#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kelmar::ui {

class TDeviceSession;

class TDisplayTestPage : public QWidget {
  Q_OBJECT
 public:
  TDisplayTestPage(TDeviceSession& session, QWidget* parent);

  // The text as the display gets it: every line followed by CR LF.
  QString DisplayText() const;
  void SendText();

  QPlainTextEdit* mTablo;
  QLineEdit* eBlink;
  QPushButton* bSendText;
  QCheckBox* chReadCardCode;  // "Следить за приложенной картой"
  QLineEdit* eCardCode;

 private:
  // The watch loop: the channel is held open by the device (on its worker)
  // for the loop's reads and released when the box is unticked.
  void ReadCard();
  void ReadOnce();
  void Release();

  TDeviceSession& fSession;
  bool fReading = false;  // one step of the loop at a time
  bool fHolding = false;  // the device holds the channel for the loop
};

}  // namespace kelmar::ui
