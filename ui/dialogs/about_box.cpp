#include "ui/dialogs/about_box.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "common/build_info.h"

namespace kelmar::ui {

namespace {

// Makes a clickable rich-text link label. Only the display text is HTML-escaped, so characters
// such as < or & in it show literally. setOpenExternalLinks hands the click to the desktop, so no
// slot is needed.
QLabel* Link(QWidget* parent, const QString& href, const QString& text) {
  auto* l = new QLabel(QString("<a href=\"%1\" style=\"color:blue\">%2</a>").arg(href, text.toHtmlEscaped()), parent);
  l->setTextFormat(Qt::RichText);
  l->setOpenExternalLinks(true);
  l->setCursor(Qt::PointingHandCursor);
  return l;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* owner, const QString& before, const QString& after) : QDialog(owner) {
  setObjectName("TAboutBox");
  // The box is deleted when closed, so each call to ShowAboutBox must build a new one and no
  // caller may keep the pointer past closing.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("О программе");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  const TBuildInfo& info = BuildInfo();

  auto* icon = new QToolButton(this);
  icon->setObjectName("programIcon");
  icon->setIcon(QIcon(":/icons/kelmar740.svg"));
  icon->setIconSize(QSize(64, 64));
  icon->setAutoRaise(true);
  icon->setCursor(Qt::PointingHandCursor);
  // Clicking the program icon opens the folder that holds the executable in the desktop's file
  // browser.
  connect(icon, &QToolButton::clicked, this, [] {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QCoreApplication::applicationDirPath()));
  });

  QString name = QString::fromStdString(info.productName);
  // Moves a parenthesised suffix onto its own line; for example "Name (Edition)" becomes "Name"
  // over "(Edition)".
  name.replace(" (", "\n(");
  nameLabel = new QLabel(name, this);
  nameLabel->setWordWrap(true);
  QFont bold = nameLabel->font();
  bold.setBold(true);
  nameLabel->setFont(bold);
  versionLabel = new QLabel("Версия: " + QString::fromStdString(info.productVersion), this);
  versionLabel->setFont(bold);
  auto* legal = new QLabel(QString::fromStdString(info.legalCopyright), this);
  legal->setAlignment(Qt::AlignCenter);
  legal->setWordWrap(true);

  const QString site = QString::fromStdString(info.siteUrl);
  const QString mail = QString::fromStdString(info.email);
  auto* links = new QGridLayout;
  links->addWidget(new QLabel("Сайт:", this), 0, 0);
  links->addWidget(Link(this, site, site), 0, 1);
  links->addWidget(new QLabel("E-Mail:", this), 1, 0);
  links->addWidget(Link(this, "mailto:" + mail, mail), 1, 1);

  chevron = new QToolButton(this);
  chevron->setObjectName("chevron");
  chevron->setArrowType(Qt::DownArrow);
  chevron->setAutoRaise(true);
  copyButton = new QToolButton(this);
  copyButton->setObjectName("copyButton");
  copyButton->setIcon(QIcon(":/icons/copy.svg"));
  copyButton->setToolTip("Скопировать информацию о сборке");
  buildField = new QPlainTextEdit(this);
  buildField->setObjectName("buildField");
  buildField->setReadOnly(true);
  // The before and after texts go to BuildText around the build information. Windows line ends are
  // turned into plain ones before the lines are counted below.
  buildField->setPlainText(
      QString::fromStdString(BuildText(info, before.toStdString(), after.toStdString())).replace("\r\n", "\n"));
  const int lines = buildField->document()->lineCount();
  // Fits the field to its text with one spare line and 8 pixels for the frame. For example, 5
  // lines at a line spacing of 16 give 16 × 6 + 8 = 104 pixels.
  buildField->setFixedHeight(QFontMetrics(buildField->font()).lineSpacing() * (lines + 1) + 8);

  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::close);
  connect(chevron, &QToolButton::clicked, this, [this] { SetBuildShown(!BuildShown()); });
  connect(copyButton, &QToolButton::clicked, this, [this] { QApplication::clipboard()->setText(CopiedText()); });

  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->addWidget(nameLabel);
  texts->addSpacing(11);
  texts->addWidget(versionLabel);
  texts->addWidget(legal);
  texts->addLayout(links);
  top->addLayout(texts, 1);
  auto* buildRow = new QHBoxLayout;
  buildRow->addWidget(chevron);
  buildRow->addStretch();
  buildRow->addWidget(copyButton);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buildRow);
  layout->addWidget(buildField);
  layout->addLayout(bottom);
  // With SetFixedSize the dialog follows its layout's size hint, so hiding or showing the build
  // field shrinks or grows the window.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  setMinimumWidth(360);
  // Starts collapsed: the field and the copy button are hidden and the chevron points down.
  SetBuildShown(false);
}

// Takes everything from the first "Build" to the end, which drops any leading before text. If
// "Build" never occurs, the result is empty, so the clipboard is cleared.
QString TAboutBox::CopiedText() const {
  const QString all = buildField->toPlainText();
  const int at = all.indexOf("Build");
  return at < 0 ? QString() : all.mid(at);
}

void TAboutBox::SetBuildShown(bool shown) {
  buildField->setVisible(shown);
  copyButton->setVisible(shown);
  chevron->setArrowType(shown ? Qt::UpArrow : Qt::DownArrow);
}

// isHidden reflects the explicit hide from SetBuildShown even before the dialog itself is shown,
// where isVisible would report false.
bool TAboutBox::BuildShown() const { return !buildField->isHidden(); }

bool TAboutBox::event(QEvent* e) {
  // Losing activation, for example by a click on another window, closes the box, and
  // WA_DeleteOnClose then deletes it.
  if (e->type() == QEvent::WindowDeactivate) close();
  return QDialog::event(e);
}

TAboutBox* ShowAboutBox(QWidget* owner, const QString& before, const QString& after) {
  auto* box = new TAboutBox(owner, before, after);
  box->show();
  // The move comes after show so that rect() has the size the fixed-size layout gave the dialog.
  // With no owner, the window system places the box.
  if (owner) box->move(owner->frameGeometry().center() - box->rect().center());
  box->raise();
  box->activateWindow();
  return box;
}

}  // namespace kelmar::ui
