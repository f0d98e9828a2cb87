/*
 * Shows the change journal: local entries filtered by device, period, text, demo scope and the
 * all-values option, each with its values as child rows. Every filter change calls Refill, which
 * rebuilds shown_ and the tree together. Refill then calls LoadCompany, which, when the company
 * record is compiled in, fetches other technicians' entries for the device on worker_ and posts
 * the reply back to the GUI thread. A request counter drops replies that are no longer current.
 * The buttons open the selected entry's snapshot, export shown_ to CSV, build a service report,
 * push to the server and refresh.
 */
#include "ui/dialogs/journal_dialog.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/build_info.h"
#include "common/file_checks.h"
#include "model/journal_csv.h"
#include "parsinfo/par_info.h"
#include "session/company_worker.h"
#include "session/journal_view.h"
#ifdef KELMAR_COMPANY_RECORD
#include "session/company_record.h"
#include "session/company_server.h"
#endif
#include "ui/dialogs/file_dialogs.h"
#include "ui/dialogs/report_dialog.h"

namespace kelmar::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A list of entries with their values under each.
QTreeWidget* EntryTree(QWidget* owner, const char* name, const QStringList& columns) {
  // Top-level rows are entries and child rows are their values. The columns size to their contents
  // and the last column takes any remaining width.
  auto* tree = new QTreeWidget(owner);
  tree->setObjectName(name);
  tree->setHeaderLabels(columns);
  tree->setRootIsDecorated(true);
  tree->setUniformRowHeights(true);
  tree->setAlternatingRowColors(true);
  tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tree->header()->setStretchLastSection(true);
  return tree;
}

}  // namespace

TfJournal::TfJournal(TJournal& journal, QWidget* owner)
    : QDialog(owner), journal_(journal), worker_(std::make_unique<TCompanyWorker>()) {
  setObjectName("journalDialog");
  setWindowTitle("Журнал изменений");
  resize(900, 520);

  eId = new QLineEdit(this);
  eId->setObjectName("eId");
  // Only digits, at most 18, are accepted, so toLongLong always fits in 64 bits:
  // 999,999,999,999,999,999 is below the signed limit of about 9.22 × 10^18. An empty field means
  // all devices.
  eId->setValidator(new QRegularExpressionValidator(QRegularExpression("\\d{0,18}"), eId));
  eId->setPlaceholderText("все устройства");
  cbPeriod = new QCheckBox("&Период с", this);
  cbPeriod->setObjectName("cbPeriod");
  // The period defaults to the last 30 days and stays disabled until cbPeriod is checked.
  deFrom = new QDateEdit(QDate::currentDate().addDays(-30), this);
  deFrom->setObjectName("deFrom");
  deTo = new QDateEdit(QDate::currentDate(), this);
  deTo->setObjectName("deTo");
  for (QDateEdit* d : {deFrom, deTo}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat("yyyy-MM-dd");  // as the entries' times
    // Room for the whole date beside the calendar button.
    d->setMinimumWidth(d->fontMetrics().horizontalAdvance(QStringLiteral("2026-12-31")) + 40);
    d->setEnabled(false);
  }
  eText = new QLineEdit(this);
  eText->setObjectName("eText");
  eText->setPlaceholderText("параметр, регистр, значение, операция, порт, результат");
  eText->setClearButtonEnabled(true);
  cbAllValues = new QCheckBox("&Все значения, и записанные без изменений", this);
  cbAllValues->setObjectName("cbAllValues");
  cbDemo = new QCheckBox("&Демонстрационное устройство (порт demo)", this);
  cbDemo->setObjectName("cbDemo");
  cbDemo->setToolTip("Записи о работе с демонстрационным устройством хранятся отдельно от реальных устройств");

  auto* idLabel = new QLabel("&ID-номер", this);
  idLabel->setBuddy(eId);
  auto* toLabel = new QLabel("по", this);
  auto* textLabel = new QLabel("&Текст", this);
  textLabel->setBuddy(eText);
  auto* filters = new QHBoxLayout;
  filters->addWidget(idLabel);
  filters->addWidget(eId);
  filters->addSpacing(12);
  filters->addWidget(cbPeriod);
  filters->addWidget(deFrom);
  filters->addWidget(toLabel);
  filters->addWidget(deTo);
  filters->addSpacing(12);
  filters->addWidget(textLabel);
  filters->addWidget(eText, 1);

  tEntries = EntryTree(this, "tEntries", {"Время", "Устройство", "ID-номер", "Порт", "Программа", "Операция", "Результат"});

  lCount = new QLabel(this);
  lCount->setObjectName("lCount");
  lCount->setWordWrap(true);
  bOpenSnapshot = new QPushButton("&Открыть снимок", this);
  bOpenSnapshot->setObjectName("bOpenSnapshot");
  bOpenSnapshot->setToolTip("Открыть образ, сохранённый из устройства перед записью, в режиме просмотра");
  bExport = new QPushButton("&Экспорт в CSV...", this);
  bExport->setObjectName("bExport");
  bReport = new QPushButton("От&чёт...", this);
  bReport->setObjectName("bReport");
  bReport->setToolTip("Сервисный отчёт об устройстве за период: просмотр, печать, PDF");
  auto* refresh = new QPushButton("Об&новить", this);
  refresh->setObjectName("bRefresh");
  refresh->setShortcut(QKeySequence::Refresh);
  tCompany = EntryTree(this, "tCompany", {"Время", "Устройство", "ID-номер", "Техник", "АЗС", "Операция", "Результат"});
  lCompany = new QLabel(this);
  lCompany->setObjectName("lCompany");
  lCompany->setWordWrap(true);
  bPush = new QPushButton("Отправить на &сервер", this);
  bPush->setObjectName("bPush");
  bPush->setToolTip("Отправить на сервер компании записи и снимки, которых там ещё нет");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setText("Закрыть");
  buttons->addButton(bOpenSnapshot, QDialogButtonBox::ActionRole);
  buttons->addButton(bExport, QDialogButtonBox::ActionRole);
  buttons->addButton(bReport, QDialogButtonBox::ActionRole);
  buttons->addButton(bPush, QDialogButtonBox::ActionRole);
  buttons->addButton(refresh, QDialogButtonBox::ActionRole);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(tEntries, 2);
  auto* companyTitle = new QLabel("Записи других техников на сервере компании", this);
  eServer = new QLineEdit(this);
  eServer->setObjectName("eServer");
  eServer->setPlaceholderText("postgresql://сервер/база?sslmode=verify-full");
  eServer->setToolTip("Адрес базы PostgreSQL компании, без пароля: пароль берётся из ~/.pgpass, PGPASSFILE, "
                      "файла служб PostgreSQL или PGPASSWORD");
  auto* serverLabel = new QLabel("&Адрес сервера", this);
  serverLabel->setBuddy(eServer);
  auto* companyRow = new QHBoxLayout;
  companyRow->addWidget(companyTitle);
  companyRow->addStretch(1);
  companyRow->addWidget(serverLabel);
  companyRow->addWidget(eServer, 2);
  layout->addLayout(companyRow);
  layout->addWidget(tCompany, 1);
  layout->addWidget(lCompany);
#ifndef KELMAR_COMPANY_RECORD
  // Without company record support, the company widgets are hidden, and the stub methods below do
  // nothing.
  for (QWidget* w : std::initializer_list<QWidget*>{companyTitle, serverLabel, eServer, tCompany, lCompany, bPush}) w->hide();
#endif
  auto* options = new QHBoxLayout;
  options->addWidget(cbAllValues);
  options->addSpacing(12);
  options->addWidget(cbDemo);
  options->addStretch(1);
  layout->addLayout(options);
  layout->addWidget(lCount);
  layout->addWidget(buttons);

  // Each filter change refills the list. Typing an ID therefore also reaches LoadCompany, which
  // goes on only when the device it derives has changed.
  connect(eId, &QLineEdit::textChanged, this, &TfJournal::Refill);
  connect(eText, &QLineEdit::textChanged, this, &TfJournal::Refill);
  connect(cbPeriod, &QCheckBox::toggled, this, [this](bool on) {
    deFrom->setEnabled(on);
    deTo->setEnabled(on);
    Refill();
  });
  connect(cbAllValues, &QCheckBox::toggled, this, &TfJournal::Refill);
  connect(cbDemo, &QCheckBox::toggled, this, &TfJournal::Refill);
  connect(deFrom, &QDateEdit::dateChanged, this, &TfJournal::Refill);
  connect(deTo, &QDateEdit::dateChanged, this, &TfJournal::Refill);
  connect(tEntries, &QTreeWidget::itemSelectionChanged, this, &TfJournal::UpdateButtons);
  // Double-click or Enter opens a snapshot only when the button allows it, that is, when the
  // selected entry has one.
  connect(tEntries, &QTreeWidget::itemActivated, this, [this] {
    if (bOpenSnapshot->isEnabled()) OpenSelected();
  });
  connect(bOpenSnapshot, &QPushButton::clicked, this, &TfJournal::OpenSelected);
  connect(bExport, &QPushButton::clicked, this, &TfJournal::ExportCommand);
  connect(bReport, &QPushButton::clicked, this, &TfJournal::ReportCommand);
  // Refresh reloads the local list and forces a company reload even for the same device.
  connect(refresh, &QPushButton::clicked, this, [this] {
    Refill();
    LoadCompany(true);
  });
  connect(bPush, &QPushButton::clicked, this, &TfJournal::PushCommand);
  connect(eServer, &QLineEdit::editingFinished, this, &TfJournal::ServerChanged);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The server field starts from the stored setting. Changes are saved only through ServerChanged,
  // on editingFinished.
  eServer->setText(QString::fromStdString(journal_.Setting(kCompanyServerSetting)));
  Refill();
}

TJournalFilter TfJournal::Filter() const {
  TJournalFilter f;
  // The filter's scope always follows the demo checkbox, and the period applies only while it is
  // enabled. Dates use the same yyyy-MM-dd form as the entries' times.
  if (!eId->text().isEmpty()) f.deviceId = eId->text().toLongLong();
  if (cbPeriod->isChecked()) {
    f.since = deFrom->date().toString("yyyy-MM-dd").toStdString();
    f.until = deTo->date().toString("yyyy-MM-dd").toStdString();
  }
  f.text = eText->text().trimmed().toStdString();
  f.scope = cbDemo->isChecked() ? TDeviceScope::Demo : TDeviceScope::Real;
  return f;
}

void TfJournal::Refill() {
  // shown_ holds the listed entries, and each top-level row stores its index into shown_ in
  // Qt::UserRole. Selected maps rows back to entries through this index.
  shown_ = journal_.List(Filter());
  tEntries->clear();
  int index = 0;
  for (const TJournalEntry& e : shown_) {
    auto* item = new QTreeWidgetItem(
        tEntries, {Q(e.time), Q(e.kind), e.deviceId == 0 ? QString() : QString::number(e.deviceId), Q(e.port),
                   Q(e.frontEnd), Q(e.operation), Q(e.result)});
    item->setData(0, Qt::UserRole, index++);
    // A failed result is drawn in dark red in column 6.
    if (JournalResultFailed(e)) item->setForeground(6, QColor(0xA0, 0x00, 0x00));
    if (!e.snapshot.empty()) item->setToolTip(5, "Снимок до записи: " + Q(e.snapshot));
    // NameValues decides which values appear: with the all-values option off, values written
    // without change are counted rather than listed. The count appears as one greyed summary row.
    const TNamedValues named = NameValues(e.values, ParsInfo(), cbAllValues->isChecked(), e.kind);
    for (const TNamedValue& v : named.shown) {
      auto* value = new QTreeWidgetItem(item, {Q(NamedValueText(v))});
      value->setFirstColumnSpanned(true);
      // What the write changed stands out among what it wrote unchanged.
      if (v.changed && !v.oldValue.empty()) {
        QFont bold = value->font(0);
        bold.setBold(true);
        value->setFont(0, bold);
      }
    }
    if (named.unchanged > 0) {
      auto* rest = new QTreeWidgetItem(item, {Q(UnchangedText(named.unchanged))});
      rest->setFirstColumnSpanned(true);
      rest->setForeground(0, palette().color(QPalette::Disabled, QPalette::Text));
    }
  }
  // The list shows where its focus is from the start, not after the first
  // arrow; nothing is selected until the technician picks an entry.
  if (tEntries->topLevelItemCount() > 0)
    tEntries->selectionModel()->setCurrentIndex(tEntries->model()->index(0, 0), QItemSelectionModel::NoUpdate);
  QString count = "Записей: " + QString::number(shown_.size());
  // A journal error replaces the count entirely, while a notice is appended to it.
  if (!journal_.Ok()) count = Q(journal_.Error());
  else if (!journal_.Notice().empty()) count += ". " + Q(journal_.Notice());
  lCount->setText(count);
  UpdateButtons();
  LoadCompany(false);
}

TfJournal::~TfJournal() = default;

#ifdef KELMAR_COMPANY_RECORD

namespace {

std::string CompanyServer(const TJournal& journal) { return journal.Setting(kCompanyServerSetting); }

const char* const kNoServerText = "Сервер компании не задан: укажите его адрес";

}  // namespace

void TfJournal::LoadCompany(bool force) {
  std::optional<std::int64_t> device;
  // Company entries are fetched for a single real device, so demo scope counts as no device.
  // Without force, nothing happens while the device is unchanged; for example, an edit of the text
  // filter does not refetch.
  if (!eId->text().isEmpty() && !cbDemo->isChecked()) device = eId->text().toLongLong();
  if (!force && device == companyDevice_) return;
  companyDevice_ = device;
  // Each call past the check takes a new request number. For example, if request 3 is posted and a
  // new ID then makes request 4, reply 3 finds 4 ≠ 3 and is dropped.
  const int request = ++companyRequest_;
  tCompany->clear();
  const std::string server = CompanyServer(journal_);
  if (server.empty()) {
    lCompany->setText(kNoServerText);
    return;
  }
  if (!device) {
    lCompany->setText("Записи компании показываются для одного устройства: укажите ID-номер");
    return;
  }
  if (!worker_) return;
  lCompany->setText("Записи компании загружаются...");
  TCompanyQuery query;
  query.deviceId = device;
  // The server may be slow or away: the window goes on meanwhile.
  worker_->Post([this, server, query, request, local = shown_] {
    TCompanyEntries r = CompanyJournal(server, query);
    r.entries = OthersWork(std::move(r.entries), local);
    // The queued invocation with this as context runs the reply on the dialog's thread, where
    // widgets may be touched.
    QMetaObject::invokeMethod(
        this,
        [this, request, r = std::move(r)] {
          if (request != companyRequest_) return;  // the device changed meanwhile
          if (!r.ok) {
            lCompany->setText(Q(r.error));
          } else {
            for (const TCompanyEntry& c : r.entries) {
              const TJournalEntry& e = c.entry;
              // Shows the technician followed by the pusher in parentheses, or the pusher alone
              // when no technician is recorded. For example, technician "A" pushed by "B" shows as
              // "A (B)".
              const QString whose = Q(e.technician.empty() ? c.pushedBy : e.technician + " (" + c.pushedBy + ")");
              auto* item = new QTreeWidgetItem(tCompany, {Q(e.time), Q(e.kind), QString::number(e.deviceId), whose,
                                                          Q(e.station), Q(e.operation), Q(e.result)});
              if (JournalResultFailed(e)) item->setForeground(6, QColor(0xA0, 0x00, 0x00));
              for (const TNamedValue& v : NameValues(e.values, ParsInfo(), false, e.kind).shown) {
                auto* value = new QTreeWidgetItem(item, {Q(NamedValueText(v))});
                value->setFirstColumnSpanned(true);
              }
            }
            QString text = "Записей других техников: " + QString::number(r.entries.size());
            if (r.refused > 0) text += ". Отклонено как повреждённых: " + QString::number(r.refused);
            lCompany->setText(text);
          }
          // Emitted after both success and error, but not for a dropped stale reply.
          emit companyLoaded();
        },
        Qt::QueuedConnection);
  });
}

void TfJournal::PushCommand() {
  const std::string server = CompanyServer(journal_);
  if (server.empty()) {
    lCompany->setText(kNoServerText);
    return;
  }
  if (!worker_) return;
  // The button stays disabled until the reply arrives, so pushes cannot overlap.
  bPush->setEnabled(false);
  lCompany->setText("Записи отправляются на сервер компании...");
  TPushOptions options;
  options.programVersion = BuildInfo().productVersion;
  worker_->Post([this, server, options] {
    // The push works on journal_ from the worker thread; only the text it returns comes back to
    // the dialog.
    const std::string text = PushReportText(PushJournal(journal_, server, options));
    QMetaObject::invokeMethod(
        this,
        [this, text] {
          // Only this laptop's entries went: the other technicians' list stands.
          bPush->setEnabled(true);
          lCompany->setText(Q(text));
          emit pushed();
        },
        Qt::QueuedConnection);
  });
}

void TfJournal::ServerChanged() {
  const std::string typed = eServer->text().trimmed().toStdString();
  // An unchanged address is ignored. An empty one skips the check and clears the stored server.
  if (typed == CompanyServer(journal_)) return;
  if (!typed.empty()) {
    std::string why;
    if (!CheckCompanyServer(typed, why)) {
      // Not kept: the address the record goes to stays the one that was.
      lCompany->setText(Q(why));
      return;
    }
  }
  // A valid address is stored first, and the forced reload then fetches from it.
  journal_.SetSetting(kCompanyServerSetting, typed);
  LoadCompany(true);
}

#else

void TfJournal::LoadCompany(bool) {}
void TfJournal::PushCommand() {}
void TfJournal::ServerChanged() {}

#endif

// Drops the worker; from then on no company load or push is posted.
void TfJournal::StopServerWork() { worker_.reset(); }

void TfJournal::ShowDevice(std::int64_t id, bool demo) {
  // Does nothing for a non-positive ID or when an ID is already typed, so the user's own filter is
  // kept.
  if (id <= 0 || !eId->text().isEmpty()) return;
  // The blocker keeps the demo toggle from causing a Refill of its own, so setText triggers the
  // only one.
  const QSignalBlocker block(cbDemo);
  cbDemo->setChecked(demo);
  eId->setText(QString::number(id));  // refills
}

const TJournalEntry* TfJournal::Selected() const {
  QTreeWidgetItem* item = tEntries->currentItem();
  // The current item counts only while it is selected. A value row stands for its parent entry,
  // and an index outside shown_ yields null.
  if (!item || !item->isSelected()) return nullptr;
  if (item->parent()) item = item->parent();
  const int index = item->data(0, Qt::UserRole).toInt();
  return index >= 0 && index < static_cast<int>(shown_.size()) ? &shown_[static_cast<std::size_t>(index)] : nullptr;
}

void TfJournal::UpdateButtons() {
  const TJournalEntry* e = Selected();
  bOpenSnapshot->setEnabled(e && !e->snapshot.empty());
  bExport->setEnabled(!shown_.empty());
  // The report button is enabled only when a device is known, from the ID field or the selected
  // entry.
  bReport->setEnabled(ReportRequest().has_value());
}

void TfJournal::OpenSelected() {
  if (const TJournalEntry* e = Selected(); e && !e->snapshot.empty()) emit openSnapshot(Q(e->snapshot));
}

std::optional<TReportRequest> TfJournal::ReportRequest() const {
  TReportRequest r;
  // A typed ID takes precedence. Otherwise the selected entry's device is used if it is non-zero.
  // Otherwise there is no request.
  if (!eId->text().isEmpty()) r.deviceId = eId->text().toLongLong();
  else if (const TJournalEntry* e = Selected(); e && e->deviceId != 0) r.deviceId = e->deviceId;
  else return std::nullopt;
  if (cbPeriod->isChecked()) {
    r.since = deFrom->date().toString("yyyy-MM-dd").toStdString();
    r.until = deTo->date().toString("yyyy-MM-dd").toStdString();
  }
  r.demo = cbDemo->isChecked();
  const TBuildInfo& info = BuildInfo();
  r.programVersion = info.productName + " " + info.productVersion;
  return r;
}

void TfJournal::ReportCommand() {
  const std::optional<TReportRequest> request = ReportRequest();
  if (!request) return;
  // A device the journal knows nothing of gets no page to sign: the reason instead.
  std::string error;
  // The report is built first only to check it. A failure shows the reason in a warning box and
  // opens no report window.
  if (!BuildServiceReport(journal_, *request, ParsInfo(), error)) {
    QMessageBox box(QMessageBox::Warning, "Kelmar 740", Q(error), QMessageBox::Ok, this);
    box.setObjectName("reportError");
    box.exec();
    return;
  }
  // Only one report window exists at a time: the previous one is deleted before the new one is
  // made and opened window-modally.
  delete report_;
  report_ = new TfReport(journal_, *request, this);
  report_->open();
}

void TfJournal::ExportCommand() {
  const QString file =
      AskSaveFile(this, "Экспорт журнала изменений", "exportJournalDialog", "Таблицы CSV (*.csv)", "csv", "journal.csv");
  if (!file.isEmpty()) ExportTo(file);
}

bool TfJournal::ExportTo(const QString& file) {
  std::string err;
  // Exports exactly the rows of the current filter, shown_, through an atomic write. Success is
  // reported in the count label; failure shows the error in a box and returns false.
  if (WriteFileAtomically(file.toStdString(), JournalCsv(shown_), err)) {
    lCount->setText("Записей: " + QString::number(shown_.size()) + ". Сохранено в " + file);
    return true;
  }
  QMessageBox box(QMessageBox::Warning, "Kelmar 740", Q(err), QMessageBox::Ok, this);
  box.setObjectName("exportError");
  box.exec();
  return false;
}

}  // namespace kelmar::ui
