#include "ui/pages/config_page.h"

#include "model/image_compare.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "model/param_instances.h"
#include "session/device_reads.h"
#include "session/device_writes.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/session_adapter.h"
#include "ui/pages/config_table_view.h"

namespace kelmar::ui {

TfrConfig::TfrConfig(TSessionAdapter& session, QWidget* parent)
    : QWidget(parent), fSession(session), fTable() {
  setObjectName("TfrConfig");
  view = new TConfigTableView(fTable, this);
  lScheme = new QLabel("Схема работы", this);
  cbScheme = new QComboBox(this);
  cbScheme->setObjectName("cbScheme");
  cbScheme->addItems({"Протокол \"Искра\" (RS-232)", "Протокол \"2.0\" (RS-232)", "Протокол \"2.0\" (RS-485)",
                      "Протокол \"Орвекс\" (RS-232)"});
  bReadConfig = new QPushButton("Считать конфигурацию", this);
  bReadConfig->setObjectName("bReadConfig");
  bWriteConfig = new QPushButton("Записать конфигурацию", this);
  bWriteConfig->setObjectName("bWriteConfig");
  auto* row = new QHBoxLayout;
  row->addWidget(lScheme);
  row->addWidget(cbScheme);
  row->addStretch();
  row->addWidget(bReadConfig);
  row->addWidget(bWriteConfig);
  lStale = new QLabel("Конфигурация не записана: таблица может отличаться от устройства. Запишите её снова или считайте конфигурацию.", this);
  lStale->setObjectName("lStale");
  lStale->setStyleSheet("color: #b00000; font-weight: bold;");
  lStale->setWordWrap(true);
  lStale->hide();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 4);
  // A small window scrolls the table rather than squeezing its rows
  // below the height their text needs.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("configScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The table inside takes the focus; the frameless area around it shows none.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidget(view);
  layout->addWidget(scroll, 1);
  layout->addWidget(lStale);
  layout->addLayout(row);

  connect(cbScheme, &QComboBox::currentIndexChanged, this, [this](int index) {
    fTable.SetScheme(index);
    view->Revalidate();
  });
  connect(bReadConfig, &QPushButton::clicked, this, [this] { ReadConfig(); });
  connect(bWriteConfig, &QPushButton::clicked, this, [this] { WriteConfig(); });
  connect(&fSession, &TSessionAdapter::documentChanged, this, &TfrConfig::ShowDocument);
  connect(&fSession, &TSessionAdapter::kindChanged, view, [this] { view->Reload(); });
  connect(&fSession, &TSessionAdapter::stateChanged, this, &TfrConfig::EnableControls);
}

void TfrConfig::EnableControls() {
  const TFormState f = fSession.Form();
  bReadConfig->setEnabled(f.readConfig);
  bWriteConfig->setEnabled(f.writeConfig);
  cbScheme->setEnabled(f.scheme);
  cbScheme->setVisible(f.schemeVisible);
  lScheme->setVisible(f.schemeVisible);
  view->setEnabled(f.configEditor);
}

void TfrConfig::Clear() {
  lStale->setVisible(fSession.Info().Stale);
  fTable.Clear();
  view->Reload();
  FitTable();
  SelectScheme();
}

bool TfrConfig::LoadFromXmlTree(TXmlTree& doc, std::string& error) {
  const bool ok = fTable.LoadFromXmlTree(doc, error);
  // Loading starts from a cleared record: the box shows the scheme of a
  // configuration that loaded, so it is marked read before the box is set.
  fTable.Info().IsRead = ok;
  view->Reload();
  FitTable();
  SelectScheme();
  return ok;
}

void TfrConfig::FitTable() {
  // Rows of five units each, the title row six: below six pixels a unit
  // the title's two lines no longer fit.
  constexpr int kReadableUnit = 6;
  const int rows = static_cast<int>(fTable.Sides().size());
  view->setMinimumHeight(kReadableUnit * (5 * rows + 6) + 5);
}

bool TfrConfig::IsLocked() const { return view->IsLocked(); }

void TfrConfig::SelectScheme() {
  const QSignalBlocker block(cbScheme);
  // Nothing read: the box names no scheme the device might not have.
  const int s = fTable.Info().IsRead ? fTable.Info().Scheme : -1;
  cbScheme->setCurrentIndex(s >= 0 && s < cbScheme->count() ? s : -1);
}

void TfrConfig::ReadConfig(std::function<void(bool)> then) {
  view->SetLocked(true);
  fSession.RunOperation("Чтение конфигурации", [this, then](IProgressSink* sink) {
    ReadConfiguration(fSession.Service(), sink, [this, then](const TOpResult& r) {
      if (r.Ok()) {
        fSession.ConfigChanged();
      } else {
        fSession.ReportError(QString::fromStdString(r.text));
        fSession.EnableForm();
      }
      view->SetLocked(false);
      if (then) then(fSession.Info().IsRead);
    });
  });
}

void TfrConfig::ShowDocument(TDocumentPart part) {
  if (part == TDocumentPart::Cleared) {
    Clear();
    return;
  }
  if (part != TDocumentPart::Config) return;
  std::string error;
  lStale->setVisible(fSession.Info().Stale);
  if (LoadFromXmlTree(fSession.Document(), error)) fSession.ReportInfo("Конфигурация считана");
  else fSession.ReportError(QString::fromStdString(error));
}

void TfrConfig::ShowErrorList(const std::vector<std::string>& errors) {
  // However many conflicts there are, the box fits the screen: the list scrolls.
  QDialog box(this);
  box.setObjectName("configErrors");
  box.setWindowTitle("Kelmar 740");
  auto* list = new QListWidget(&box);
  list->setObjectName("errorList");
  for (const auto& m : errors) list->addItem(QString::fromStdString(m));
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setFocusPolicy(Qt::NoFocus);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
  connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  auto* layout = new QVBoxLayout(&box);
  layout->addWidget(list);
  layout->addWidget(buttons);
  const QRect screen = (window()->screen() ? window()->screen() : QGuiApplication::primaryScreen())->availableGeometry();
  const int rows = list->sizeHintForRow(0) * static_cast<int>(errors.size()) + 2 * list->frameWidth() + 4;
  list->setMinimumWidth(std::min(screen.width() / 2, list->sizeHintForColumn(0) + 40));
  list->setFixedHeight(std::clamp(rows, 40, screen.height() / 2));
  box.exec();
}

void TfrConfig::WriteConfig() {
  // What is still typed in a cell is part of what is written.
  if (!view->CommitEditor()) return;
  const std::vector<std::string> errors = ConfigWriteErrors(fTable);
  view->Revalidate();
  if (!errors.empty()) {
    ShowErrorList(errors);
    return;
  }
  fTable.SaveToXmlTree(fSession.Document());
  StartConfigWrite();
}

void TfrConfig::StartConfigWrite() {
  fSession.RunOperation("Запись конфигурации", [this](IProgressSink* sink) {
    WriteConfiguration(fSession.Service(), fSession.WriteOptions(), sink, [this](const TRestoreResult& r) {
        if (r.Ok()) {
          fSession.ReportResult("Конфигурация записана");
          // Shows what the device accepted, and then what it did not take.
          const QString notTaken = QString::fromStdString(NotTakenText(r.notTaken));
          ReadConfig([this, notTaken](bool) {
            if (!notTaken.isEmpty()) fSession.ReportError(notTaken);
          });
          return;
        }
        const QString text = QString::fromStdString(r.text);
        // Nothing was written: the table is still what it was.
        if (!r.MayHaveWritten()) {
          fSession.ReportError(text);
          return;
        }
        // Part of it may have reached the device: the table is no longer
        // what the device holds (a save reads again), but it stays the
        // technician's to correct and write again.
        lStale->setVisible(fSession.Info().Stale);
        fSession.EnableForm();
        fSession.ReportError(text);
        if (QMessageBox::question(window(), "Подтверждение", text + "\nПеречитать конфигурацию?") == QMessageBox::Yes)
          ReadConfig();
    });
  });
}

}  // namespace kelmar::ui
