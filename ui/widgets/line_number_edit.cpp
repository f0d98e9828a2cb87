/*
 * A plain-text editor with a line-label gutter. TGutter is a child widget that takes its width and
 * its painting from the editor, and the editor reserves that width as a left viewport margin.
 * Block-count changes and SetLabeler resize the gutter, updateRequest scrolls or repaints it in
 * step with the text, and PaintGutter draws one label per visible block. Key presses turn Tab into
 * two spaces and carry a line's leading spaces onto the new line.
 */
#include "ui/widgets/line_number_edit.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>

namespace kelmar::ui {

class TLineNumberEdit::TGutter : public QWidget {
 public:
  explicit TGutter(TLineNumberEdit* edit) : QWidget(edit), edit_(edit) {}
  QSize sizeHint() const override { return {edit_->GutterWidth(), 0}; }

 protected:
  void paintEvent(QPaintEvent* e) override { edit_->PaintGutter(e); }

 private:
  TLineNumberEdit* edit_;
};

namespace {
// Space left of each label in the gutter, in pixels.
constexpr int kLeftOffset = 8;
}

TLineNumberEdit::TLineNumberEdit(QWidget* parent) : QPlainTextEdit(parent), gutter_(new TGutter(this)) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPointSize(10);
  setFont(f);
  QFont g = f;
  g.setPointSize(8);
  gutter_->setFont(g);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // A tab stop is two spaces wide, matching the two spaces Tab inserts.
  setTabStopDistance(fontMetrics().horizontalAdvance(' ') * 2);
  connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { RepaintGutter(); });
  connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& r, int dy) {
    // dy is the vertical scroll in pixels: the gutter's pixels move with the text. Otherwise only
    // the updated band of the gutter is repainted.
    if (dy) gutter_->scroll(0, dy);
    else gutter_->update(0, r.y(), gutter_->width(), r.height());
  });
  RepaintGutter();
}

void TLineNumberEdit::SetLabeler(std::function<QString(int)> labeler) {
  labeler_ = std::move(labeler);
  RepaintGutter();
}

QString TLineNumberEdit::Label(int line) const { return labeler_ ? labeler_(line) : QString::number(line + 1); }

int TLineNumberEdit::GutterWidth() const {
  // Every label is measured on each call, and the widest is at least one digit wide. The width is
  // the 8 px left offset, plus the widest label, plus 6 px more.
  int widest = gutter_->fontMetrics().horizontalAdvance("9");
  for (int i = 0; i < blockCount(); ++i)
    widest = std::max(widest, gutter_->fontMetrics().horizontalAdvance(Label(i)));
  return kLeftOffset + widest + 6;
}

void TLineNumberEdit::RepaintGutter() {
  // The margin keeps text from being drawn under the gutter, which is then placed over that margin
  // inside the contents rectangle.
  setViewportMargins(GutterWidth(), 0, 0, 0);
  const QRect cr = contentsRect();
  gutter_->setGeometry(QRect(cr.left(), cr.top(), GutterWidth(), cr.height()));
  gutter_->update();
}

void TLineNumberEdit::resizeEvent(QResizeEvent* e) {
  QPlainTextEdit::resizeEvent(e);
  const QRect cr = contentsRect();
  gutter_->setGeometry(QRect(cr.left(), cr.top(), GutterWidth(), cr.height()));
}

void TLineNumberEdit::keyPressEvent(QKeyEvent* e) {
  // Tabs become spaces; a new line keeps the indentation of the one before.
  if (e->key() == Qt::Key_Tab && e->modifiers() == Qt::NoModifier) {
    insertPlainText("  ");
    return;
  }
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    const QString line = textCursor().block().text();
    int n = 0;
    while (n < line.size() && line[n] == ' ') ++n;
    QPlainTextEdit::keyPressEvent(e);
    insertPlainText(QString(n, ' '));
    return;
  }
  QPlainTextEdit::keyPressEvent(e);
}

void TLineNumberEdit::PaintGutter(QPaintEvent* e) {
  QPainter p(gutter_);
  p.fillRect(e->rect(), palette().color(QPalette::Window));
  p.setPen(QColor(192, 192, 192));
  p.drawLine(gutter_->width() - 1, e->rect().top(), gutter_->width() - 1, e->rect().bottom());
  p.setPen(Qt::gray);
  QTextBlock block = firstVisibleBlock();
  // Block positions are in document coordinates; contentOffset moves them into the viewport, which
  // the gutter matches vertically.
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  int bottom = top + qRound(blockBoundingRect(block).height());
  // Stops at the first block below the area to repaint; blocks above that area are not drawn but
  // still move top down.
  while (block.isValid() && top <= e->rect().bottom()) {
    if (block.isVisible() && bottom >= e->rect().top())
      p.drawText(kLeftOffset, top, gutter_->width() - kLeftOffset - 4, fontMetrics().height(),
                 Qt::AlignLeft | Qt::AlignVCenter, Label(block.blockNumber()));
    block = block.next();
    top = bottom;
    bottom = top + qRound(blockBoundingRect(block).height());
  }
}

}  // namespace kelmar::ui
