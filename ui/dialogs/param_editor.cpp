/*
 * Edits the current values of one parameter of a TParamList. Prepare copies the device values into
 * the current ones and picks the single-value field. When the list has been read and the parameter
 * has values, it also rebuilds the element table. In single-value mode ApplySingleValue checks the
 * typed text and copies it to every element. In the table, the delegate opens an editor of the
 * same kind, and the model's setData checks the text before StrToValue stores it. fLoading keeps
 * text filled in by code from being applied as typing. Execute puts the device values back when
 * the dialog is not accepted.
 */
#include "ui/dialogs/param_editor.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <ctime>
#include <utility>

#include "common/platform.h"
#include "model/param_view.h"
#include "parsinfo/param_list.h"
#include "codec/orx_codes.h"

namespace kelmar::ui {

namespace {

// The wall clock in local time, for clocks whose field shows no time and for the "Текущее время"
// button.
std::tm LocalNow() {
  return platform::LocalTime(std::time(nullptr));
}

// The text a cell or single-value editor holds, in the form the parameter reads.
std::string EditorText(const TParam& p, QWidget* editor) {
  if (auto* combo = qobject_cast<QComboBox*>(editor)) return combo->currentText().toStdString();
  auto* line = qobject_cast<QLineEdit*>(editor);
  if (!line) return {};
  // A masked field's displayText keeps the mask's literals and blanks, so they are stripped before
  // parsing; plain text is cut to 1024 characters.
  if (p.ParType() == ptMask) return StripMaskLiterals(p.Mask(), line->displayText().toStdString());
  return line->text().left(1024).toStdString();
}

// The editor kind of a parameter: a masked line, a choose-only list, an
// editable list of named values, or a plain line.
QWidget* MakeValueEditor(const TParam& p, QWidget* parent) {
  if (p.ParType() == ptMask) {
    auto* e = new QLineEdit(parent);
    e->setInputMask(QString::fromStdString(InputMaskFromDatabase(p.Mask())));
    return e;
  }
  // A fixed item list can only be chosen from; named special values are offered, but other text
  // may still be typed.
  if (p.Items() || !p.SpecValues().empty()) {
    auto* c = new QComboBox(parent);
    if (p.Items()) {
      for (const auto& item : *p.Items()) c->addItem(QString::fromStdString(item));
    } else {
      c->setEditable(true);
      for (const auto& [name, raw] : p.SpecValues()) c->addItem(QString::fromStdString(name));
    }
    return c;
  }
  return new QLineEdit(parent);
}

// An exact match selects its item. An editable list otherwise takes the text as typed. A
// choose-only list with no match shows no item rather than keeping the previous one.
void SetEditorText(QWidget* editor, const QString& text) {
  if (auto* c = qobject_cast<QComboBox*>(editor)) {
    const int i = c->findText(text);
    if (i >= 0) c->setCurrentIndex(i);
    else if (c->isEditable()) c->setEditText(text);
    else c->setCurrentIndex(-1);
  } else if (auto* l = qobject_cast<QLineEdit*>(editor)) {
    l->setText(text);
  }
}

}  // namespace

// ---- the table of elements ----------------------------------------------------------------

class TParamValuesModel : public QAbstractTableModel {
 public:
  // Column 0 holds the row labels; columns 1 and up hold one element each, mapped through the
  // shape built for the parameter's group and the device info.
  explicit TParamValuesModel(TParamList& list, QObject* parent) : QAbstractTableModel(parent), fList(list) {}

  // The shape and the nozzle counts change with the parameter and the device, so the whole model
  // is reset, not updated in place.
  void Reset(int parIndex, std::vector<int> nozzles) {
    beginResetModel();
    fPar = parIndex;
    fNozzles = std::move(nozzles);
    fShape = EditorShape(Par().Group(), fList.DevInfo());
    endResetModel();
  }
  // Repaints every cell after values were changed outside the model, for example when one value
  // was applied to all elements or the mode was switched.
  void Refresh() { emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1)); }
  TParam& Par() const { return fList.Items(fPar); }
  // The column is shifted by one because column 0 is the label column and holds no element.
  int Element(const QModelIndex& i) const { return CellElement(Par().Group(), i.row(), i.column() - 1, fList.DevInfo()); }
  bool Exists(const QModelIndex& i) const {
    return i.column() > 0 && CellExists(Par().Group(), i.row(), i.column() - 1, fNozzles);
  }
  bool NotSupported(int num) const { return Par().HasProtoError(num, "5"); }

  // Before the first Reset fPar is -1, so the table is empty.
  int rowCount(const QModelIndex& = {}) const override { return fPar < 0 ? 0 : fShape.rows; }
  int columnCount(const QModelIndex& = {}) const override {
    return fPar < 0 ? 0 : 1 + static_cast<int>(fShape.columns.size());
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section == 0) return QString("Принадлежность");
    // With a single element column the heading names the value itself instead of that column's
    // label.
    return fShape.columns.size() == 1 ? QString("Значение параметра")
                                      : QString::fromStdString(fShape.columns[static_cast<std::size_t>(section - 1)]);
  }
  QVariant data(const QModelIndex& i, int role) const override {
    const TParam& p = Par();
    if (i.column() == 0) {
      if (role == Qt::DisplayRole) return QString::fromStdString(fShape.rowLabels[static_cast<std::size_t>(i.row())]);
      if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
      if (role == Qt::ForegroundRole && RowAllUnsupported(i.row())) return QBrush(Qt::gray);
      return {};
    }
    // A cell the device does not have is shaded grey and shows no text.
    if (!Exists(i)) return role == Qt::BackgroundRole ? QVariant(QBrush(QColor(235, 235, 235))) : QVariant();
    const int num = Element(i);
    std::string code;
    const bool error = p.HasError(num, &code);
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole:
        // An element with an error shows the error's text instead of a value, in both display and
        // edit roles.
        return QString::fromStdString(error ? ErrToStr(code) : p.StrValue(num, vtCur));
      case Qt::FontRole: {
        QFont f = QApplication::font();
        // Changed values are bold, except for write-only parameters.
        f.setBold(p.IsChanged(num) && p.IOType() != ioWO);
        return f;
      }
      case Qt::ForegroundRole:
        // Errors with code "5" are grey, the same code NotSupported tests; every other error is
        // red.
        if (error) return QBrush(IsOrvexError(code, "5") ? Qt::gray : Qt::red);
        return {};
      default: return {};
    }
  }
  Qt::ItemFlags flags(const QModelIndex& i) const override {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const TParam& p = Par();
    // A cell is editable only if it exists, the parameter is not read-only and is supported, and
    // its own element is not flagged as unsupported.
    if (Exists(i) && p.IOType() != ioRO && p.Supported() && !NotSupported(Element(i))) f |= Qt::ItemIsEditable;
    return f;
  }
  bool setData(const QModelIndex& i, const QVariant& value, int role) override {
    // The flags are checked again here, so any caller of setData meets the same rules as the view.
    // The changed range starts at column 0 so that the row label's grey state is repainted too.
    if (role != Qt::EditRole || !(flags(i) & Qt::ItemIsEditable)) return false;
    const std::string text = value.toString().toStdString();
    if (!TypedValueAcceptable(Par(), text)) return false;
    const bool ok = Par().StrToValue(text, Element(i));
    emit dataChanged(index(i.row(), 0), i);
    return ok;
  }

 private:
  // A row with no existing cells also counts as all unsupported, so its label turns grey as well.
  bool RowAllUnsupported(int row) const {
    for (int c = 1; c < columnCount(); ++c) {
      const QModelIndex i = index(row, c);
      if (Exists(i) && !NotSupported(Element(i))) return false;
    }
    return true;
  }

  TParamList& fList;
  int fPar = -1;
  std::vector<int> fNozzles;
  TEditorShape fShape;
};

// ---- the cell editor --------------------------------------------------------------------------

QWidget* TParamCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
  // The delegate watches its own editor, so plain Up and Down can move between rows (see
  // eventFilter).
  QWidget* e = MakeValueEditor(fList.Items(fPar), parent);
  e->installEventFilter(const_cast<TParamCellDelegate*>(this));
  return e;
}

void TParamCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* model = static_cast<const TParamValuesModel*>(index.model());
  // The editor starts from the element's current value; a line is fully selected, so typing
  // replaces it.
  SetEditorText(editor, QString::fromStdString(fList.Items(fPar).StrValue(model->Element(index), vtCur)));
  if (auto* l = qobject_cast<QLineEdit*>(editor)) l->selectAll();
}

void TParamCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  const TParam& p = fList.Items(fPar);
  const std::string text = EditorText(p, editor);
  // The refusal message is built from the text as typed, before it is checked.
  const QString refused = QString::fromStdString(RefusedValueText(p, text));
  if (!TypedValueAcceptable(p, text)) {
    emit const_cast<TParamCellDelegate*>(this)->Refused(refused);
    return;
  }
  // A failed store of empty text raises no message, so a cleared cell is left without a complaint.
  if (!model->setData(index, QString::fromStdString(text), Qt::EditRole) && !text.empty())
    emit const_cast<TParamCellDelegate*>(this)->Refused(refused);
}

bool TParamCellDelegate::eventFilter(QObject* editor, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    auto* combo = qobject_cast<QComboBox*>(editor);
    // While a combo's popup is open, Up and Down move within the popup and are not taken here.
    const bool listOpen = combo && combo->view() && combo->view()->isVisible();
    // Plain Up or Down commits the edit, closes the editor and asks the dialog to move one row.
    // Because edit triggers include CurrentChanged, the cell moved to opens its own editor.
    if ((k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) && k->modifiers() == Qt::NoModifier && !listOpen) {
      auto* w = static_cast<QWidget*>(editor);
      emit commitData(w);
      emit closeEditor(w, NoHint);
      emit MoveRow(k->key() == Qt::Key_Up ? -1 : 1);
      return true;
    }
  }
  return QStyledItemDelegate::eventFilter(editor, event);
}

// ---- the description ---------------------------------------------------------------------------

TSafeTextBrowser::TSafeTextBrowser(QWidget* parent) : QTextBrowser(parent) {
  // The browser never follows a link itself. A clicked link goes to the desktop only for http,
  // https and mailto; any other scheme is ignored.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == "http" || scheme == "https" || scheme == "mailto") QDesktopServices::openUrl(url);
  });
}

// Every resource request is answered empty, so images and style sheets named in a description are
// never fetched.
QVariant TSafeTextBrowser::loadResource(int, const QUrl&) { return {}; }

// ---- the dialog -----------------------------------------------------------------------------------

TfParEditor::TfParEditor(QWidget* owner, TParamList& list) : QDialog(owner), fList(list) {
  setObjectName("TfParEditor");
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setMinimumSize(572, 458);
  resize(572, 458);
  Label1 = new QLabel(this);
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setWordWrap(true);
  QFont bold = Label1->font();
  bold.setBold(true);
  bold.setPixelSize(13);
  Label1->setFont(bold);
  Label2 = new QLabel("Значение", this);
  cbValue = new QComboBox(this);
  cbValue->setObjectName("cbValue");
  meValue = new QLineEdit(this);
  meValue->setObjectName("meValue");
  froEdit = new QLineEdit(this);
  froEdit->setObjectName("froEdit");
  froEdit->setReadOnly(true);
  froEdit->setStyleSheet("background-color: #ffffe1;");
  chCommonValue = new QCheckBox("Одно значение для всего устройства", this);
  chCommonValue->setObjectName("chCommonValue");
  lInvalid = new QLabel(this);
  lInvalid->setStyleSheet("color: red;");
  vstValues = new QTableView(this);
  vstValues->setObjectName("vstValues");
  values_ = new TParamValuesModel(list, this);
  vstValues->setModel(values_);
  delegate_ = new TParamCellDelegate(list, this);
  vstValues->setItemDelegate(delegate_);
  vstValues->verticalHeader()->hide();
  // The row height of 21 is the same figure Prepare uses to size the table.
  vstValues->verticalHeader()->setDefaultSectionSize(21);
  vstValues->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // CurrentChanged opens an editor as soon as a cell becomes current, which is what lets Up and
  // Down keep editing row after row.
  vstValues->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                             QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed);
  vstValues->setSelectionMode(QAbstractItemView::SingleSelection);
  hvDesc = new TSafeTextBrowser(this);
  hvDesc->setObjectName("hvDesc");
  hvDesc->setStyleSheet("background-color: #ffffe1;");
  lReadOnly = new QLabel(this);
  lReadOnly->setFont(bold);
  bWrite = new QPushButton("Записать в устройство", this);
  bWrite->setObjectName("bWrite");
  bWrite->setDefault(true);
  bCancel = new QPushButton("Отмена", this);
  bCancel->setObjectName("bCancel");
  // The write button stays the default whichever button had the focus last.
  bCancel->setAutoDefault(false);
  bNow = new QPushButton("Текущее время", this);
  bNow->setObjectName("bNow");
  bNow->setAutoDefault(false);
  bNow->hide();
  // NoInsert stops Enter from adding typed text to the list as a new item.
  cbValue->setInsertPolicy(QComboBox::NoInsert);
  // Escape and Enter in the value fields are handled by this dialog's eventFilter.
  cbValue->installEventFilter(this);
  meValue->installEventFilter(this);

  auto* valueRow = new QHBoxLayout;
  valueRow->addWidget(Label2);
  valueRow->addWidget(cbValue, 1);
  valueRow->addWidget(meValue, 1);
  valueRow->addWidget(froEdit, 1);
  valueRow->addWidget(bNow);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(lReadOnly);
  bottom->addStretch();
  bottom->addWidget(bWrite);
  bottom->addWidget(bCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addLayout(valueRow);
  layout->addWidget(chCommonValue);
  layout->addWidget(lInvalid);
  layout->addWidget(vstValues);
  layout->addWidget(hvDesc, 1);
  layout->addLayout(bottom);

  // Both fields feed ApplySingleValue, which ignores changes made while fLoading is set.
  connect(cbValue, &QComboBox::currentTextChanged, this, [this] { ApplySingleValue(); });
  connect(meValue, &QLineEdit::textChanged, this, [this] { ApplySingleValue(); });
  connect(chCommonValue, &QCheckBox::toggled, this, [this] {
    // Back from the table: the field shows what the elements now hold, so
    // that what it shows is what is written.
    if (!fLoading && fPar >= 0 && chCommonValue->isChecked()) ShowCommonValue(fList.Items(fPar));
    UpdateCommonMode();
  });
  connect(bNow, &QPushButton::clicked, this, [this] {
    // The text change applies the time to every element before the click, so the write sends the
    // time shown.
    meValue->setText(QString::fromStdString(DateTimeEditText(LocalNow())));
    if (bWrite->isEnabled()) bWrite->click();
  });
  // A refused cell value is reported in the same red label that the single-value field uses.
  connect(delegate_, &TParamCellDelegate::Refused, lInvalid, &QLabel::setText);
  connect(delegate_, &TParamCellDelegate::MoveRow, this, [this](int delta) {
    const QModelIndex cur = vstValues->currentIndex();
    // Moving past the first or last row gives an invalid index, so the current cell stays where it
    // is.
    const QModelIndex next = values_->index(cur.row() + delta, cur.column());
    if (next.isValid()) vstValues->setCurrentIndex(next);
  });
  connect(bWrite, &QPushButton::clicked, this, [this] {
    // A cell still being edited is finished first.
    if (QWidget* focus = QApplication::focusWidget(); focus && vstValues->isAncestorOf(focus)) vstValues->setFocus();
    // Moving the focus closes the cell editor and commits its value, so the button's state is
    // recomputed before it is trusted.
    UpdateWriteButton();
    if (bWrite->isEnabled()) accept();
  });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QAbstractItemModel* TfParEditor::Values() const { return values_; }

QWidget* TfParEditor::CurCtrl() const {
  // Masked parameters use meValue; all others, including the state before any parameter (fPar -1),
  // use cbValue.
  return fPar >= 0 && fList.Items(fPar).ParType() == ptMask ? static_cast<QWidget*>(meValue) : cbValue;
}

void TfParEditor::SetupValueEditor(TParam& p) {
  const bool mask = p.ParType() == ptMask;
  meValue->setVisible(mask);
  cbValue->setVisible(!mask);
  if (mask) {
    meValue->setInputMask(QString::fromStdString(InputMaskFromDatabase(p.Mask())));
    meValue->clear();
  } else {
    cbValue->clear();
    // Only a parameter without fixed items gets an editable list, so that its special values can
    // be chosen or another value typed.
    cbValue->setEditable(!p.Items());
    if (p.Items())
      for (const auto& item : *p.Items()) cbValue->addItem(QString::fromStdString(item));
    else
      for (const auto& [name, raw] : p.SpecValues()) cbValue->addItem(QString::fromStdString(name));
  }
  // Single-value mode is switched on exactly when every element already holds the same value.
  chCommonValue->setChecked(ShowCommonValue(p));
}

bool TfParEditor::ShowCommonValue(TParam& p) {
  const bool mask = p.ParType() == ptMask;
  // The previous flag is restored at the end, so a call made during Prepare leaves fLoading set.
  // Filling the fields fires signals that ApplySingleValue must not treat as typing.
  const bool loading = std::exchange(fLoading, true);
  std::string common;
  const bool hasCommon = p.CommonStrValue(vtCur, common);
  if (hasCommon) {
    if (mask) meValue->setText(QString::fromStdString(StripMaskLiterals(p.Mask(), common)));
    else SetEditorText(cbValue, QString::fromStdString(common));
  } else if (mask) {
    meValue->clear();
  } else {
    cbValue->setCurrentIndex(-1);
    if (cbValue->isEditable()) cbValue->setEditText({});
  }
  froEdit->setText(ShownValueText());
  // Whether a value is present is judged on the value that would be applied, so a clock showing
  // all zeros counts as the time now.
  fValuePresent = SingleValuePresent(p, EffectiveSingleValue(p, EditorText(p, CurCtrl()), LocalNow()));
  fLoading = loading;
  UpdateWriteButton();
  return hasCommon;
}

void TfParEditor::UpdateWriteButton() {
  if (fPar < 0) return;
  const TParam& p = fList.Items(fPar);
  const bool allowed =
      EditorWriteEnabled(p, fContext.connected, fContext.viewMode, fContext.configRead, fList.IsRead());
  // Writing needs the context to allow it; in single-value mode the field must also hold an
  // accepted value.
  bWrite->setEnabled(EditorWriteReady(allowed, chCommonValue->isChecked(), fValuePresent));
}

bool TfParEditor::SingleValueEditable() const {
  const TParam& p = fList.Items(fPar);
  return EditorValueEditable(p, fList.IsRead()) && chCommonValue->isChecked();
}

void TfParEditor::SetCurCtrlEnabled(bool enabled) {
  QWidget* ctrl = CurCtrl();
  // The editable field and the read-only field are never shown together, and in table mode neither
  // is shown.
  ctrl->setVisible(enabled && chCommonValue->isChecked());
  froEdit->setVisible(!enabled && chCommonValue->isChecked());
  if (!enabled) froEdit->setText(ShownValueText());
}

QString TfParEditor::ShownValueText() const {
  // A value the device does not have is said, not left an empty field.
  if (fPar >= 0 && !fList.Items(fPar).Supported()) return QString::fromUtf8(kNotSupportedText);
  return CurCtrl() == meValue ? meValue->displayText() : cbValue->currentText();
}

void TfParEditor::UpdateCommonMode() {
  if (fPar < 0) return;
  const bool common = chCommonValue->isChecked();
  vstValues->setVisible(!common);
  Label2->setVisible(common);
  SetCurCtrlEnabled(SingleValueEditable());
  bNow->setVisible(IsDateTime(fList.Items(fPar)) && SingleValueEditable());
  values_->Refresh();
  UpdateWriteButton();
}

void TfParEditor::ApplySingleValue() {
  // Text set by code, the dialog before any parameter, and table mode are all ignored here.
  if (fLoading || fPar < 0 || !chCommonValue->isChecked()) return;
  TParam& p = fList.Items(fPar);
  const std::string typed = EditorText(p, CurCtrl());
  // EffectiveSingleValue may replace the typed text, for example turning an all-zero clock into
  // the time now. The read-only field shows the result.
  const std::string text = EffectiveSingleValue(p, typed, LocalNow());
  froEdit->setText(QString::fromStdString(text));
  lInvalid->clear();
  fValuePresent = false;
  if (text.empty()) {
    // No value: the elements show what the device holds, not the digits typed before.
    p.CopyDevToCur();
  } else if (!TypedValueAcceptable(p, text) || !ApplyToAllElements(p, text)) {
    // Checked as typed: a refused text is said, never stored.
    if (p.ValuesCount() > 0) lInvalid->setText(QString::fromStdString(RefusedValueText(p, typed)));
  } else {
    fValuePresent = true;
  }
  values_->Refresh();
  UpdateWriteButton();
}

bool TfParEditor::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == cbValue || watched == meValue) && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Escape) {
      reject();
      return true;
    }
    // Enter never reaches the dialog's default handling, so it cannot accept the dialog past these
    // checks.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // A choose-only list is only chosen from; a typed value is written by
      // the write button, and only while it is the one that may write.
      const bool chooseOnly = watched == cbValue && !cbValue->isEditable();
      // isDefault is part of the test, so Enter writes only while the write button is the dialog's
      // default.
      if (!chooseOnly && bWrite->isEnabled() && bWrite->isDefault()) bWrite->click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfParEditor::Prepare(int parIndex, const TEditorContext& context) {
  TParam& p = fList.Items(parIndex);  // out of range throws, as asked
  fPar = parIndex;
  fContext = context;
  fLoading = true;
  // Every opening starts from the device values, which drops any edit left by an earlier cancelled
  // session.
  p.CopyDevToCur();
  lInvalid->clear();
  delegate_->SetParam(parIndex);
  hvDesc->setHtml(p.Desc().empty() ? QString("Описание параметра %1").arg(p.Code()) : QString::fromStdString(p.Desc()));
  setWindowTitle(QString::fromStdString(p.CodeStr() + " - " + p.Name()));
  Label1->setText(QString::fromStdString(p.CodeStr() + " - " + p.Name()));
  SetupValueEditor(p);
  const bool hasValues = p.ValuesCount() > 0 || p.IOType() == ioWO;
  // Without a read list or without values there is no table. Groups 0, 4 and 5 open in
  // single-value mode; other groups open with the box cleared and disabled.
  if (!fList.IsRead() || !hasValues) {
    chCommonValue->setEnabled(false);
    const int g = p.Group();
    chCommonValue->setChecked(g == 0 || g == 4 || g == 5);
    vstValues->hide();
  } else {
    // The table's shape follows the device's sides, nozzles and drivers: rebuilt each time.
    values_->Reset(parIndex, context.nozzlesPerSide);
    vstValues->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    vstValues->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    vstValues->setColumnWidth(0, 120);
    // At most eight rows are shown before scrolling. Three rows take 3 × 21 = 63 pixels plus the
    // header, the scroll bar and 4; twenty rows are capped at 168.
    vstValues->setFixedHeight(std::min(8, values_->rowCount()) * 21 + vstValues->horizontalHeader()->height() +
                              vstValues->horizontalScrollBar()->sizeHint().height() + 4);
    // A parameter with one value has nothing to set per element, so single-value mode is forced.
    if (p.ValuesCount() == 1) {
      chCommonValue->setChecked(true);
      chCommonValue->setEnabled(false);
    } else {
      chCommonValue->setEnabled(true);
    }
  }
  // A read-only parameter cannot leave the mode chosen above.
  if (p.IOType() == ioRO) {
    chCommonValue->setEnabled(false);
    lReadOnly->setText("Только для чтения");
    lReadOnly->setStyleSheet("color: green;");
  } else if (p.IOType() == ioWO) {
    lReadOnly->setText("Только для записи");
    lReadOnly->setStyleSheet("color: blue;");
  }
  lReadOnly->setVisible(p.IOType() == ioRO || p.IOType() == ioWO);
  const bool common = chCommonValue->isChecked();
  // The table shows only in element mode and only when the list has been read and the parameter
  // has values.
  vstValues->setVisible(!common && fList.IsRead() && hasValues);
  Label2->setVisible(common);
  SetCurCtrlEnabled(SingleValueEditable());
  bNow->setVisible(IsDateTime(p) && SingleValueEditable());
  fLoading = false;
  // A clock that shows no time (all zeros) means the time now: the field
  // shows it and the elements take it at once, so the write sends what the
  // field shows.
  const std::string shown = EditorText(p, CurCtrl());
  const std::string effective = EffectiveSingleValue(p, shown, LocalNow());
  // The shown text is replaced only when the clock's effective value differs from it and the field
  // is editable. ApplySingleValue then copies it to the elements.
  if (chCommonValue->isChecked() && SingleValueEditable() && effective != shown) {
    if (CurCtrl() == meValue) meValue->setText(QString::fromStdString(effective));
    ApplySingleValue();
  }
  UpdateWriteButton();
}

bool TfParEditor::Execute(int parIndex, const TEditorContext& context) {
  Prepare(parIndex, context);
  CurCtrl()->setFocus();
  const bool ok = exec() == QDialog::Accepted;
  // Anything but the write button restores the device values, so cancelled edits never reach a
  // later write.
  if (!ok) fList.Items(parIndex).CopyDevToCur();
  return ok;
}

}  // namespace kelmar::ui
