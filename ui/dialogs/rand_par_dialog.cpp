/*
 * Reads and writes a register through the session. Read and Write parse the trimmed address with
 * RandParAddress, and a bad address ends in a message box with nothing queued. Otherwise an
 * operation is queued on session_.Service() with a callback; the running_ counter keeps lProgress
 * shown while any callback is pending. Renumber rebuilds tags_ from the editor lines on every text
 * change. The gutter labeler reads tags_ to label each line.
 */
#include "ui/dialogs/rand_par_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/device_reads.h"
#include "session/device_writes.h"
#include "model/rand_par_rules.h"
#include "ui/session_adapter.h"
#include "ui/widgets/field_keys.h"
#include "ui/widgets/line_number_edit.h"

namespace kelmar::ui {

namespace {

// Built from pointer and length, because a string_view need not end in a null.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Empty parts are kept: "a\n\nb" gives three lines, an empty editor gives one empty line, and a
// trailing newline gives a trailing empty line.
std::vector<std::string> Lines(const QString& text) {
  std::vector<std::string> lines;
  for (const QString& l : text.split('\n')) lines.push_back(l.toStdString());
  return lines;
}

}  // namespace

TfRandPar::TfRandPar(TSessionAdapter& session, QWidget* owner) : QDialog(owner), session_(session) {
  setObjectName("TfRandPar");
  setWindowTitle("Произвольный параметр");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  eRegAddr = new QLineEdit(this);
  eRegAddr->setObjectName("eRegAddr");
  auto* legend = new QLabel("  1 - рукав\n  8 - сторона\n10 - драйвер\n11 - канал\n12 - СУ\n16 - емкость", this);
  legend->setObjectName("legend");
  legend->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  legend->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  legend->setMargin(4);
  synValue = new TLineNumberEdit(this);
  synValue->setObjectName("synValue");
  synValue->setMinimumSize(260, 180);
  // Lines beyond the tags fall back to 1-based numbers: with three tags, line index 5 shows "6".
  synValue->SetLabeler([this](int line) {
    return line >= 0 && line < static_cast<int>(tags_.size()) ? QString::fromStdString(RandParGutterLabel(tags_, line))
                                                               : QString::number(line + 1);
  });
  Button3 = new QPushButton("Закрыть", this);
  lProgress = new QLabel("Подождите...", this);
  lProgress->setObjectName("lProgress");
  lProgress->hide();
  bRead = new QPushButton("Считать", this);
  bRead->setObjectName("bRead");
  bWrite = new QPushButton("Записать", this);
  bWrite->setObjectName("bWrite");
  // No button can become the default, so Enter in the address field runs only Read, through
  // returnPressed.
  for (QPushButton* b : {Button3, bRead, bWrite}) b->setAutoDefault(false);

  auto* leftCol = new QVBoxLayout;
  leftCol->addWidget(new QLabel("Адрес регистра", this));
  leftCol->addWidget(eRegAddr);
  leftCol->addWidget(legend);
  leftCol->addStretch();
  auto* rightCol = new QVBoxLayout;
  rightCol->addWidget(new QLabel("Значение", this));
  rightCol->addWidget(synValue, 1);
  auto* top = new QHBoxLayout;
  top->addLayout(leftCol);
  top->addLayout(rightCol, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(Button3);
  bottom->addStretch();
  bottom->addWidget(lProgress);
  bottom->addStretch();
  bottom->addWidget(bRead);
  bottom->addWidget(bWrite);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(bottom);

  connect(Button3, &QPushButton::clicked, this, &QDialog::close);
  connect(bRead, &QPushButton::clicked, this, &TfRandPar::Read);
  connect(eRegAddr, &QLineEdit::returnPressed, this, &TfRandPar::Read);
  connect(bWrite, &QPushButton::clicked, this, &TfRandPar::Write);
  // Fires on typing and also on setPlainText and clear, so tags_ follows every change.
  connect(synValue, &QPlainTextEdit::textChanged, this, &TfRandPar::Renumber);
  // What is typed here is what a write sends.
  SetMultiLineFieldKeys(synValue, "записать", [this] {
    // The key does nothing while the write button is disabled.
    if (bWrite->isEnabled()) Write();
  });
  // Sets tags_ for the empty editor before the first paint.
  Renumber();
}

void TfRandPar::Renumber() {
  std::vector<int> tags = RandParTags(Lines(synValue->toPlainText()));
  // Equal tags skip the repaint, so edits that leave the tags unchanged do not redraw the gutter.
  if (tags == tags_) return;
  tags_ = std::move(tags);
  synValue->RepaintGutter();
}

void TfRandPar::Message(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, windowTitle(), text, QMessageBox::Ok, this);
  box.exec();
}

// Several operations may wait in the queue; the sign stays while any does.
void TfRandPar::Started() {
  ++running_;
  lProgress->show();
}

void TfRandPar::Finished() {
  // Clamped at zero so an unmatched Finished cannot leave the counter negative and hide the sign
  // from the next Started.
  if (--running_ <= 0) {
    running_ = 0;
    lProgress->hide();
  }
}

void TfRandPar::Read() {
  const std::optional<TorxValue> reg = RandParAddress(eRegAddr->text().trimmed().toStdString());
  // Returning before Started keeps each Started paired with exactly one Finished.
  if (!reg) {
    Message(Q(kBadRegisterAddress));
    return;
  }
  TParRec par;
  par.Reg = *reg;
  Started();
  // The callback runs later. It calls Finished first, so the sign also goes off on failure. The
  // editor is cleared before the result is checked, so a failed read leaves it empty.
  ReadRegister(session_.Service(), par, nullptr, [this](const TOpResult& r, const TParRec& read) {
    Finished();
    synValue->clear();
    if (!r.Ok()) {
      session_.ReportError(QString::fromStdString(r.text));
      return;
    }
    QStringList lines;
    for (const std::string& l : RandParLines(read.Value.data)) lines << QString::fromStdString(l);
    synValue->setPlainText(lines.join('\n'));
    // The setPlainText above already ran Renumber through textChanged; this second call returns
    // early on equal tags.
    Renumber();
    session_.ReportInfo("Параметр считан");
  });
}

void TfRandPar::Write() {
  const std::optional<TorxValue> reg = RandParAddress(eRegAddr->text().trimmed().toStdString());
  if (!reg) {
    Message(Q(kBadRegisterAddress));
    return;
  }
  // The register and all editor lines become one line to send; nullopt means there is nothing to
  // write.
  const std::optional<std::string> line = RandParWriteLine(*reg, Lines(synValue->toPlainText()));
  if (!line) {
    Message(Q(kNothingToWrite));
    return;
  }
  Started();
  WriteRegisters(session_.Service(), *line, nullptr, [this](const TOpResult& r) {
    Finished();
    // A write never touches the editor; success only reports to the session.
    if (r.Ok()) session_.ReportInfo("Параметр записан");
    else session_.ReportError(QString::fromStdString(r.text));
  });
}

}  // namespace kelmar::ui
