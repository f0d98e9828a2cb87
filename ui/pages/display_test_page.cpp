/*
 * Builds the display test page: a fixed-pitch text box, a field for the blinking character numbers
 * with a send button, and a tick box that runs a card watch and shows the code it reads. Sending
 * turns the text into CR LF lines, parses the blink field against that text and runs the send as a
 * session operation that reports its result. The card watch runs only while the box is ticked, and
 * a failure or the session's cardWatchEnds unticks it. The button and the box follow the session
 * form's termSend flag.
 */
#include "ui/pages/display_test_page.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/blink_field.h"
#include "session/card_watch.h"
#include "session/device_reads.h"
#include "values/orx_values.h"
#include "ui/session_adapter.h"
#include "ui/widgets/field_keys.h"

namespace kelmar::ui {

TDisplayTestPage::TDisplayTestPage(TSessionAdapter& session, QWidget* parent)
    : QWidget(parent), fSession(session) {
  setObjectName("TDisplayTestPage");
  auto* lText = new QLabel("Введите текст для отображения на табло", this);
  mTablo = new QPlainTextEdit(this);
  mTablo->setObjectName("mTablo");
  mTablo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mTablo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  mTablo->setFixedHeight(160);  // a display holds a few lines
  auto* lBlink = new QLabel("Мигание", this);
  eBlink = new QLineEdit(this);
  eBlink->setObjectName("eBlink");
  eBlink->setPlaceholderText("Введите номера символов");
  bSendText = new QPushButton("Отправить", this);
  bSendText->setObjectName("bSendText");
  chReadCardCode = new QCheckBox("Следить за приложенной картой", this);
  chReadCardCode->setObjectName("chReadCardCode");
  eCardCode = new QLineEdit(this);
  eCardCode->setObjectName("eCardCode");
  eCardCode->setReadOnly(true);
  eCardCode->setFixedWidth(220);

  auto* blinkRow = new QHBoxLayout;
  blinkRow->addWidget(lBlink);
  blinkRow->addWidget(eBlink, 1);
  blinkRow->addWidget(bSendText);
  auto* cardRow = new QHBoxLayout;
  cardRow->addWidget(chReadCardCode);
  cardRow->addWidget(eCardCode);
  cardRow->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lText);
  layout->addWidget(mTablo);
  layout->addLayout(blinkRow);
  layout->addSpacing(12);
  layout->addLayout(cardRow);
  layout->addStretch(1);

  connect(bSendText, &QPushButton::clicked, this, &TDisplayTestPage::SendText);
  // The field's send key checks the button first, so a disabled send cannot be reached from the
  // keyboard.
  SetMultiLineFieldKeys(mTablo, "отправить", [this] {
    if (bSendText->isEnabled()) SendText();
  });
  watch_ = std::make_unique<TCardWatch>(fSession.Service());
  // The watch's go-on test is the tick itself, so unticking the box is what ends it.
  watch_->GoOn = [this] { return chReadCardCode->isChecked(); };
  watch_->OnCode = [this](const std::string& code) { eCardCode->setText(QString::fromStdString(code)); };
  // A failure unticks the box, and because only ticking starts the watch, this does not restart
  // it.
  watch_->OnFailed = [this](const std::string& why) {
    chReadCardCode->setChecked(false);
    fSession.ReportError(QString::fromStdString(why));
  };
  connect(chReadCardCode, &QCheckBox::toggled, this, [this](bool on) {
    if (on) watch_->Start();
  });
  // The watch would keep the device busy for ever: it ends whenever the
  // device is needed for something else, and with every page change.
  connect(&fSession, &TSessionAdapter::cardWatchEnds, chReadCardCode, [this] { chReadCardCode->setChecked(false); });
  // Sending and watching are offered only while the form's termSend flag is set.
  connect(&fSession, &TSessionAdapter::stateChanged, this, [this] {
    const bool on = fSession.Form().termSend;
    bSendText->setEnabled(on);
    chReadCardCode->setEnabled(on);
  });
}

TDisplayTestPage::~TDisplayTestPage() = default;

QString TDisplayTestPage::DisplayText() const {
  QString text;
  const QString content = mTablo->toPlainText();
  // An empty box gives an empty string, not a lone CR LF.
  if (content.isEmpty()) return text;
  QStringList lines = content.split('\n');
  // For example, "ab\ncd\n" splits into "ab", "cd" and "", drops the empty last part, and becomes
  // "ab\r\ncd\r\n"; "ab\n\n" becomes "ab\r\n\r\n".
  if (lines.back().isEmpty()) lines.removeLast();  // a final line break ends the last line
  for (const QString& line : lines) text += line + "\r\n";
  return text;
}

void TDisplayTestPage::SendText() {
  const std::string text = DisplayText().toStdString();
  // Blink numbers are checked against the text with its CR LF endings; a refusal is shown and
  // nothing is sent.
  const TBlinkAttrs attrs = ParseBlink(eBlink->text().toStdString(), text);
  if (!attrs.Ok()) {
    QMessageBox::warning(this, "Предупреждение", QString::fromStdString(attrs.error));
    return;
  }
  // The text and attributes are captured by value, so the operation keeps its own copies once this
  // method returns.
  fSession.RunOperation("Отправка текста", [this, text, attrs](IProgressSink* sink) {
    kelmar::SendText(fSession.Service(), text, attrs.attrs, sink, [this](const TOpResult& r) {
      if (r.Ok()) fSession.ReportInfo("Данные отправлены");
      else fSession.ReportError(QString::fromStdString(r.text));
    });
  });
}

}  // namespace kelmar::ui
