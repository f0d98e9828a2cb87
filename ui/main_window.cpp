#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <filesystem>
#include <stdexcept>

#include "common/exceptions.h"
#include "common/run_log_file.h"
#include "model/connection_rules.h"
#include "model/image_compare.h"
#include "model/image_files.h"
#include "model/image_values.h"
#include "model/image_summary.h"
#include "model/main_form_rules.h"
#include "model/param_instances.h"
#include "session/device_writes.h"
#include "session/dispensing.h"
#include "image/xml_tree.h"
#include "session/image_ops.h"
#include "session/setup_mode.h"
#include "parsinfo/par_info.h"
#include "parsinfo/param_list.h"
#include "parsinfo/pars_info_manager.h"
#include "sim/demo.h"
#include "transport/enum_com_ports.h"
#include "ui/dialogs/about_box.h"
#include "ui/dialogs/check_status_dialog.h"
#include "ui/dialogs/dose_dialog.h"
#include "ui/dialogs/rand_par_dialog.h"
#include "ui/dialogs/compare_dialog.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/dialogs/journal_dialog.h"
#include "ui/dialogs/messages_dialog.h"
#include "ui/dialogs/pass_dialogs.h"
#include "ui/dialogs/port_dialog.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/pages/config_page.h"
#include "ui/pages/display_test_page.h"
#include "ui/pages/fuel_page.h"
#include "ui/pages/params_page.h"
#include "ui/pages/terminal_page.h"
#include "ui/session_adapter.h"
#include "ui/qt_dispatcher.h"

// The icons live in this static library: register them before first use.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace kelmar::ui {

namespace {

constexpr int kStatusClearMs = 4000;
constexpr const char* kTitle = "Kelmar 740";
constexpr const char* kDemoDeviceText = "Демонстрационное устройство";
const QColor kLime(0, 255, 0);
const QColor kRed(255, 0, 0);

// The ports offered to pick, with the in-process simulator last.
std::vector<std::string> PortChoices() {
  std::vector<std::string> names;
  OfferedPortNames(names);
  names.push_back(sim::kDemoPortName);
  return names;
}

std::string FirstListedPort() {
  std::vector<std::string> names;
  if (OfferedPortNames(names) && !names.empty()) return names.front();
  return {};
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A tab's caption with its Alt letter, none of them a menu's ("Ф", "С", "А")
// nor another tab's.
QString TabCaption(const QString& caption) {
  static const QHash<QString, QString> lettered{{"Конфигурация", "&Конфигурация"}, {"Тестирование", "Тести&рование"},
                                                {"Параметры", "&Параметры"},       {"Налив", "&Налив"},
                                                {"Терминал", "&Терминал"},         {"Тест табло", "Тест та&бло"}};
  return lettered.value(caption, caption);
}

}  // namespace

TfMain::TfMain(TMainOptions options) : fOptions(std::move(options)) {
  InitIconResources();
  setObjectName("TfMain");
  setWindowTitle(kTitle);
  setWindowIcon(QIcon(":/icons/kelmar740.svg"));
  disp_ = new TQtDispatcher(this);

  fSett = LoadSettings(FirstListedPort());
  CreateLogFile();
  session_ = new TSessionAdapter(*disp_, fSett.Timeout, fLogFile, this);
  session_->SetSnapshotsKept(fSett.SnapshotsKept);
  // The database before the pages: the parameter list is built from it.
  TDatabaseSource database;
  database.file = fOptions.databaseFile;
  database.checkDates = fOptions.checkDates.load ? fOptions.checkDates : SettingsCheckDateStore();
  database.updateUrl = fOptions.updateUrl;
  parsMgr_ = &session_->Service().LoadDatabase(database);
  // A refused update is told once: the same archive is not fetched again.
  parsMgr_->SetOnUpdateRefused([this](const std::string& why) { ShowError(Q(why)); });
  if (fOptions.autoUpdate) parsMgr_->EnableAutoUpdate();

  BuildActions();
  BuildTopBar();
  doseDlg_ = new TfDoseDlg(this);  // the dispensing page asks it for doses
  fr = new TfrConfig(*session_, this);
  ui_.paramsPage = new TParamsPage(*session_, this);
  ui_.fuelPage = new TFuelPage(*session_, *doseDlg_, this);
  ui_.terminalPage = new TTerminalPage(*session_, this);
  ui_.displayTestPage = new TDisplayTestPage(*session_, this);
  pages_ = new QStackedWidget(this);
  for (QWidget* page : std::initializer_list<QWidget*>{fr, ui_.paramsPage, ui_.fuelPage, ui_.terminalPage, ui_.displayTestPage})
    pages_->addWidget(page);
  TabControl1 = new QTabBar(this);
  TabControl1->setObjectName("TabControl1");
  TabControl1->setExpanding(false);
  connect(TabControl1, &QTabBar::currentChanged, this, [this](int tab) { ShowSelectedPage(tab); });
  // A click on the tab that is already current changes nothing in the tab
  // bar, yet it must bring its page back from the display test.
  // (Another tab's click is handled once, by currentChanged.)
  connect(TabControl1, &QTabBar::tabBarClicked, this, [this](int tab) {
    if (tab == TabControl1->currentIndex()) ShowSelectedPage(tab);
  });

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 0, 4, 0);
  layout->setSpacing(0);
  layout->addWidget(TabControl1);
  layout->addWidget(pages_, 1);
  setCentralWidget(central);
  BuildMenus();
  BuildStatusBar();

  // The dialogs, in the order the program creates its windows.
  port_ = new TfPort(this);
  port_->FillPorts(PortChoices(), Q(fSett.Port));
  connect(port_, &TfPort::EnterPressed, this, [this] {
    const TConnectDialogState st = ConnectDialogState(session_->ConnectedKind(), session_->SetupMode());
    if (st.leaves) LeaveSetupModeFromDialog();
    else EnterSetupModeFromDialog();
  });
  randPar_ = new TfRandPar(*session_, this);
  passDlg_ = new TfPass(this);
  multiPass_ = new TfMultiPass(this);
  checkStatus_ = new TfCheckStatus(*session_, this);
  compare_ = new TfCompare(this);
  messages_ = new TfMessages(this);
  setAcceptDrops(true);

  FollowSession();
  session_->PrepareForKind();
  TabControl1->setCurrentIndex(0);
  // No smaller than every page's controls need to show their captions
  // whole (long status messages do not widen it).
  ensurePolished();
  setMinimumSize(minimumSizeHint());
  resize(784, 522);
  if (fSett.Geometry.empty() ||
      !restoreGeometry(QByteArray(fSett.Geometry.data(), static_cast<qsizetype>(fSett.Geometry.size()))))
    CentreOnScreen();

  // After everything is created: both setters make a full transition from
  // the "true" they start with.
  session_->SetSetupMode(false);
  session_->SetViewMode(false);
  // A journal file set aside, or no journal at all, is told at once.
  if (const TJournal& j = session_->Journal(); !j.Ok() || !j.Notice().empty())
    ShowError(Q(j.Ok() ? j.Notice() : j.Error()));
}

TfMain::~TfMain() { Shutdown(); }

void TfMain::CentreOnScreen() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r(QPoint(0, 0), size());
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
}

void TfMain::FollowSession() {
  connect(session_, &TSessionAdapter::finished, this, [this](bool ok, const QString& text) {
    if (ok) ShowInfo(text);
    else ShowError(text);
  });
  connect(session_, &TSessionAdapter::resultReported, this, &TfMain::ShowResult);
  connect(session_, &TSessionAdapter::setupModeChanged, this, &TfMain::ShowModePanel);
  connect(session_, &TSessionAdapter::stateChanged, this, &TfMain::EnableForm);
  connect(session_, &TSessionAdapter::kindChanged, this, &TfMain::PrepareInterfaceForDevice);
  connect(session_, &TSessionAdapter::documentChanged, this, &TfMain::DocumentChanged);
  connect(session_, &TSessionAdapter::readyToClose, this, &QWidget::close);
  connect(session_, &TSessionAdapter::deviceLost, this, [this] {
    // Said until the technician connects again or picks another port.
    fLinkLost = true;
    ShowNotConnected();
    ShowLinkState();
  });
}

bool TfMain::SetupMode() const { return session_->SetupMode(); }
bool TfMain::ViewMode() const { return session_->ViewMode(); }
TParamList& TfMain::Params() { return session_->Params(); }
TfProgress* TfMain::Progress() const { return session_->Progress(); }

void TfMain::CreateLogFile() {
  const std::string folder = QDir::tempPath().toStdString();
  // Logs of runs that were killed before they could delete theirs.
  TRunLogFile::RemoveAbandoned(folder);
  runLog_ = std::make_unique<TRunLogFile>(folder);
  if (runLog_->Path().empty()) throw EUserError(runLog_->Error());
  fLogFile = runLog_->Path();
}

void TfMain::BuildActions() {
  // The caption carries the menu letter; the tooltip is the caption without it.
  const auto make = [this](const char* name, const QString& icon, const QString& caption) {
    auto* a = new QAction(QIcon(icon), caption, this);
    a->setObjectName(name);
    a->setToolTip(QString(caption).remove('&'));
    return a;
  };
  ui_.tbPort = make("tbPort", ":/icons/port.svg", "Выбор COM-порта");
  ui_.tbSoprMode = make("tbSoprMode", ":/icons/sopr.svg", "&Режим преобразования интерфейсов");
  ui_.tbRandPar = make("tbRandPar", ":/icons/register.svg", "&Чтение/запись произвольного параметра");
  ui_.tbPass = make("tbPass", ":/icons/passwords.svg", "Ввод пар&олей");
  ui_.tbExit = make("tbExit", ":/icons/exit_view.svg", "Выход из режима &просмотра образа");
  ui_.tbRestore = make("tbRestore", ":/icons/restore.svg", "&Записать образ в устройство");
  connect(ui_.tbPort, &QAction::triggered, this, &TfMain::OpenPortDialog);
  connect(ui_.tbSoprMode, &QAction::triggered, this, &TfMain::SoprModeCommand);
  connect(ui_.tbPass, &QAction::triggered, this, &TfMain::PasswordsCommand);
  connect(ui_.tbRandPar, &QAction::triggered, this, [this] {
    randPar_->show();
    randPar_->raise();
    randPar_->activateWindow();
  });
  connect(ui_.tbExit, &QAction::triggered, this, &TfMain::ExitViewCommand);
  connect(ui_.tbRestore, &QAction::triggered, this, &TfMain::WriteImageCommand);
}

void TfMain::BuildTopBar() {
  toolBar_ = new QToolBar(this);
  toolBar_->setObjectName("toolBar");
  toolBar_->setIconSize(QSize(32, 32));
  toolBar_->setMovable(false);
  toolBar_->setFloatable(false);
  toolBar_->addAction(ui_.tbPort);
  toolBar_->addAction(ui_.tbSoprMode);
  toolBar_->addAction(ui_.tbRandPar);
  toolBar_->addAction(ui_.tbPass);
  ui_.tbSep1 = toolBar_->addSeparator();
  toolBar_->addAction(ui_.tbExit);
  toolBar_->addAction(ui_.tbRestore);

  auto* middle = new QWidget(toolBar_);
  middle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  ui_.lViewMode = new QLabel("Режим просмотра образа", middle);
  ui_.lViewMode->setObjectName("lViewMode");
  ui_.lViewMode->setStyleSheet("color: red; font-weight: bold;");
  ui_.lViewMode->setAlignment(Qt::AlignCenter);
  auto* idLabel = new QLabel("ID-номер", middle);
  ui_.eID = new QLineEdit(middle);
  ui_.eID->setObjectName("eID");
  ui_.eID->setReadOnly(true);
  ui_.eID->setFixedWidth(90);
  // Through the palette, not a style sheet: the field keeps its focus frame.
  {
    QPalette info = ui_.eID->palette();
    info.setColor(QPalette::Base, QColor(0xff, 0xff, 0xe1));
    ui_.eID->setPalette(info);
  }
  // Reached by the mouse to copy the ID; the keys go from the tabs to the page.
  ui_.eID->setFocusPolicy(Qt::ClickFocus);
  auto* row = new QHBoxLayout(middle);
  row->setContentsMargins(8, 0, 8, 0);
  row->addStretch(1);
  row->addWidget(ui_.lViewMode);
  row->addStretch(1);
  row->addWidget(idLabel);
  row->addWidget(ui_.eID);
  toolBar_->addWidget(middle);
  addToolBar(Qt::TopToolBarArea, toolBar_);
  connect(ui_.eID, &QLineEdit::textChanged, this, [this](const QString& t) { session_->SetSetupMode(!t.isEmpty()); });
}

void TfMain::BuildMenus() {
  QMenu* file = menuBar()->addMenu("&Файл");
  ui_.miOpen = file->addAction("&Открыть образ устройства...");
  ui_.miOpen->setObjectName("miOpen");
  ui_.miOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  ui_.miBackup = file->addAction("&Сохранить образ устройства...");
  ui_.miBackup->setObjectName("miBackup");
  ui_.miBackup->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  ui_.miCompare = file->addAction("С&равнить с устройством");
  ui_.miCompare->setObjectName("miCompare");
  connect(ui_.miOpen, &QAction::triggered, this, &TfMain::OpenImageCommand);
  connect(ui_.miBackup, &QAction::triggered, this, &TfMain::SaveImageCommand);
  connect(ui_.miCompare, &QAction::triggered, this, &TfMain::CompareCommand);
  // The same actions as the toolbar's: shown and enabled with their buttons.
  file->addAction(ui_.tbRestore);
  file->addAction(ui_.tbExit);
  file->addSeparator();
  ui_.miExit = file->addAction("&Выход");
  ui_.miExit->setObjectName("miExit");
  ui_.miExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(ui_.miExit, &QAction::triggered, this, &QWidget::close);

  QMenu* service = menuBar()->addMenu("&Сервис");
  ui_.miPort = service->addAction("&Выбор COM-порта");
  ui_.miPort->setObjectName("miPort");
  connect(ui_.miPort, &QAction::triggered, this, &TfMain::OpenPortDialog);
  ui_.miReconnect = service->addAction("Подключиться с&нова");
  ui_.miReconnect->setObjectName("miReconnect");
  ui_.miReconnect->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  connect(ui_.miReconnect, &QAction::triggered, this, &TfMain::OpenPortDialog);
  ui_.miPortParams = service->addAction("&Параметры COM-порта");
  ui_.miPortParams->setObjectName("miPortParams");
  connect(ui_.miPortParams, &QAction::triggered, this, &TfMain::TimeoutCommand);
  ui_.N4 = service->addSeparator();
  ui_.miCheckStatus = service->addAction("Проверка свя&зи и статуса");
  ui_.miCheckStatus->setObjectName("miCheckStatus");
  connect(ui_.miCheckStatus, &QAction::triggered, this, [this] {
    checkStatus_->show();
    checkStatus_->activateWindow();
  });
  ui_.miTabloTest = service->addAction("&Тест табло");
  ui_.miTabloTest->setObjectName("miTabloTest");
  connect(ui_.miTabloTest, &QAction::triggered, this, &TfMain::ShowDisplayTest);
  ui_.miMessages = service->addAction("Последние &сообщения");
  ui_.miMessages->setObjectName("miMessages");
  connect(ui_.miMessages, &QAction::triggered, this, &TfMain::ShowMessages);
  service->addSeparator();
  ui_.miPass = service->addAction("Смена пароля &администратора");
  ui_.miPass->setObjectName("miPass");
  connect(ui_.miPass, &QAction::triggered, this, &TfMain::AdminPasswordCommand);
  service->addSeparator();
  ui_.miJournal = service->addAction("&Журнал изменений");
  ui_.miJournal->setObjectName("miJournal");
  connect(ui_.miJournal, &QAction::triggered, this, &TfMain::ShowJournal);
  service->addSeparator();
  service->addAction(ui_.tbSoprMode);
  service->addAction(ui_.tbRandPar);
  service->addAction(ui_.tbPass);

  // "С" is the letter of "Сервис": each letter opens one menu.
  QMenu* help = menuBar()->addMenu("Спр&авка");
  ui_.miAbout = help->addAction("&О программе");
  ui_.miAbout->setObjectName("miAbout");
  connect(ui_.miAbout, &QAction::triggered, this, [this] { ShowAboutBox(this); });

  // The letters above are Cyrillic and work in the Russian layout; in a Latin
  // one Alt+F, Alt+S and Alt+H open the same menus (File, Service, Help).
  const std::pair<QMenu*, Qt::Key> latin[] = {{file, Qt::Key_F}, {service, Qt::Key_S}, {help, Qt::Key_H}};
  for (const auto& [menu, key] : latin) {
    auto* open = new QShortcut(QKeySequence(Qt::ALT | key), this);
    connect(open, &QShortcut::activated, this, [this, menu = menu] { menuBar()->setActiveAction(menu->menuAction()); });
  }

  // The pages change from wherever the focus stands in the window.
  const std::pair<QKeySequence, int> steps[] = {{QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
                                                {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
                                                {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
                                                {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
                                                {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}};
  for (const auto& [keys, step] : steps) {
    auto* change = new QShortcut(keys, this);
    connect(change, &QShortcut::activated, this, [this, step = step] { StepPage(step); });
  }
}

void TfMain::StepPage(int step) {
  const int n = TabControl1->count();
  if (n <= 1 || !TabControl1->isEnabled()) return;
  TabControl1->setCurrentIndex((TabControl1->currentIndex() + step + n) % n);
}

void TfMain::BuildStatusBar() {
  panel0_ = new QLabel(this);
  panel0_->setObjectName("panel0");
  // 150 pixels, wider for a text that needs it.
  panel0_->setMinimumWidth(150);
  panel0_->setAlignment(Qt::AlignCenter);
  msgPanel_ = new QLabel(this);
  msgPanel_->setObjectName("msgPanel");
  msgPanel_->setAutoFillBackground(true);
  msgPanel_->setIndent(5);
  // The panel cuts a long text at the window's edge: the whole of it is its
  // tooltip, and a click opens the recent messages.
  msgPanel_->setCursor(Qt::PointingHandCursor);
  msgPanel_->installEventFilter(this);
  // A long text takes only the room left: the mode panel keeps its own.
  msgPanel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  statusBar()->addWidget(panel0_);
  statusBar()->addWidget(msgPanel_, 1);
  statusTimer_ = new QTimer(this);
  statusTimer_->setSingleShot(true);
  statusTimer_->setInterval(kStatusClearMs);
  connect(statusTimer_, &QTimer::timeout, this, &TfMain::ClearStatus);
}

void TfMain::ClearStatus() {
  resultShown_ = false;
  msgPanel_->clear();
  msgPanel_->setToolTip(QString());
  msgPanel_->setPalette(QPalette());
}

// ---- status and state ------------------------------------------------------------

void TfMain::ShowStatus(const QString& text, const QColor& color, bool useTimer) {
  statusTimer_->stop();
  // Nothing to say: no coloured bar that says nothing.
  if (text.isEmpty()) {
    ClearStatus();
    return;
  }
  fStatusCol = color;
  QPalette p = msgPanel_->palette();
  p.setColor(QPalette::Window, color);
  // White on pure red, the window text colour on anything else.
  p.setColor(QPalette::WindowText, color == kRed ? Qt::white : QApplication::palette().color(QPalette::WindowText));
  msgPanel_->setPalette(p);
  msgPanel_->setText(text);
  msgPanel_->setToolTip(text);
  resultShown_ = false;
  if (!text.isEmpty()) messages_->Add(QDateTime::currentDateTime(), text, color == kRed);
  if (useTimer) statusTimer_->start();
}

void TfMain::ShowInfo(const QString& text) {
  // What the read after a write says leaves the write's result on show; any
  // other message (a new command's) takes its place.
  static const QStringList reReadTexts{"Конфигурация считана", "Параметры считаны", "Образ устройства считан"};
  if (resultShown_ && reReadTexts.contains(text)) {
    messages_->Add(QDateTime::currentDateTime(), text, false);
    return;
  }
  ShowStatus(text, kLime, true);
}

void TfMain::ShowError(const QString& text) { ShowStatus(text, kRed, true); }

void TfMain::ShowResult(const QString& text) {
  ShowStatus(text, kLime, true);
  resultShown_ = true;
}

void TfMain::ShowMessages() {
  messages_->show();
  messages_->raise();
  messages_->activateWindow();
}

bool TfMain::eventFilter(QObject* watched, QEvent* e) {
  if (watched == msgPanel_ && e->type() == QEvent::MouseButtonRelease) {
    ShowMessages();
    return true;
  }
  return QMainWindow::eventFilter(watched, e);
}

QString TfMain::StatusText() const { return msgPanel_->text(); }
QString TfMain::StatusToolTip() const { return msgPanel_->toolTip(); }
QString TfMain::ModePanelText() const { return panel0_->text(); }

void TfMain::ShowModePanel(bool setupMode) {
  const std::string port = port_ ? port_->PortName().toStdString() : "";
  const QString mode = Q(kelmar::ModePanelText(session_->Kind(), setupMode, port));
  // Nothing on the line is real: said where the mode or port would be.
  panel0_->setText(session_->Demo() ? kDemoDeviceText : mode);
  panel0_->setToolTip(mode);
  ShowTitle();
}

void TfMain::ShowTitle() {
  setWindowTitle(session_->Demo() ? QString(kTitle) + " - " + kDemoDeviceText : QString(kTitle));
}

void TfMain::EnableForm() {
  const TFormState f = session_->Form();
  ui_.miBackup->setEnabled(f.backup);
  ui_.miCompare->setEnabled(f.compare);
  ui_.tbRandPar->setEnabled(f.randPar);
  ui_.tbRestore->setEnabled(f.restore);
  ui_.tbRestore->setVisible(f.restoreVisible);
  ui_.tbSep1->setVisible(f.viewModeVisible);
  ui_.tbExit->setVisible(f.viewModeVisible);
  ShowLinkState();
  ui_.miReconnect->setEnabled(!session_->SetupMode());
}

void TfMain::ShowLinkState() {
  if (session_->ViewMode()) ui_.lViewMode->setText("Режим просмотра образа");
  else if (fLinkLost) ui_.lViewMode->setText("Нет связи с устройством");
  ui_.lViewMode->setVisible(session_->ViewMode() || fLinkLost);
}

void TfMain::PrepareInterfaceForDevice(TCmdDevice dv) {
  const bool pass = HasAdminPasswordMenu(dv);
  ui_.miPass->setVisible(pass);
  ui_.N4->setVisible(pass);
  UpdateTabs(dv);
  ShowSelectedPage(TabControl1->currentIndex());
}

void TfMain::UpdateTabs(TCmdDevice dv) {
  const QSignalBlocker block(TabControl1);
  while (TabControl1->count() > 0) TabControl1->removeTab(0);
  for (const TTabSpec& t : TabsFor(dv, session_->Info().AllowFuelling)) {
    const int i = TabControl1->addTab(TabCaption(Q(t.caption)));
    TabControl1->setTabData(i, static_cast<int>(t.page));
  }
  TabControl1->setCurrentIndex(0);
}

void TfMain::ShowSelectedPage(int tab) {
  if (tab < 0) {
    session_->EndCardWatch();  // the watch ends with every page change
    return;
  }
  const int page = TabControl1->tabData(tab).toInt();
  if (static_cast<TPage>(page) != TPage::DisplayTest) {
    // The display test's stand-in tab goes once another page is chosen.
    const QSignalBlocker block(TabControl1);
    for (int i = TabControl1->count() - 1; i >= 0; --i)
      if (static_cast<TPage>(TabControl1->tabData(i).toInt()) == TPage::DisplayTest) TabControl1->removeTab(i);
  }
  pages_->setCurrentIndex(page);
  session_->ShowPage(static_cast<TPage>(page));
  FocusPage();
}

void TfMain::FocusPage() {
  // The tab bar keeps the focus (its arrow keys go on changing pages); from
  // anywhere else, the ID field or a page gone, the focus goes to the work.
  QWidget* page = pages_->currentWidget();
  QWidget* now = QApplication::focusWidget();
  if (!page || now == TabControl1 || (now && page->isAncestorOf(now) && now->isVisible())) return;
  for (QWidget* w = page->nextInFocusChain(); w && w != page && page->isAncestorOf(w); w = w->nextInFocusChain())
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this)) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
}

void TfMain::ShowDisplayTest() {
  // The display test has no tab of its own; while it shows, a tab with its
  // name stands for it, so the tab bar never points at another page.
  int tab = -1;
  for (int i = 0; i < TabControl1->count(); ++i)
    if (static_cast<TPage>(TabControl1->tabData(i).toInt()) == TPage::DisplayTest) tab = i;
  if (tab < 0) {
    const QSignalBlocker block(TabControl1);
    tab = TabControl1->addTab(TabCaption("Тест табло"));
    TabControl1->setTabData(tab, static_cast<int>(TPage::DisplayTest));
  }
  if (TabControl1->currentIndex() == tab) ShowSelectedPage(tab);
  else TabControl1->setCurrentIndex(tab);
}

void TfMain::DocumentChanged(TDocumentPart part) {
  if (part == TDocumentPart::Cleared) ForgetSavedReads(session_->Service());
}

// ---- connection ---------------------------------------------------------------------

void TfMain::OpenPortDialog() {
  port_->FillPorts(PortChoices(), Q(fSett.Port));
  const TConnectDialogState st = ConnectDialogState(session_->ConnectedKind(), session_->SetupMode());
  port_->PrepareFor(Q(st.caption), st.editable);
  // Showing the dialog ends a kept-alive converter link.
  if (port_->OverModeEnabled()) {
    session_->EndCardWatch();
    EndConverterKeepAlive(session_->Service());
  }
  // Over the window whatever the window manager has made of it so far.
  port_->adjustSize();
  port_->move(frameGeometry().center() - port_->rect().center());
  port_->exec();
}

void TfMain::EnterSetupModeFromDialog() {
  // Another port: the lost link is no longer what the window is about.
  if (fLinkLost && port_->PortName().toStdString() != fSett.Port) {
    fLinkLost = false;
    ShowLinkState();
  }
  fSett.Port = port_->PortName().toStdString();
  session_->ForgetConfig();
  session_->EndFuelPoll();
  session_->WhenReady([this] {
    TConnectRequest request;
    request.port = fSett.Port;
    request.password = PasswordFromConnectField(port_->Password().toStdString());
    request.over288 = port_->OverMode();
    session_->RunOperation("Вход в режим настройки", [this, request](IProgressSink* sink) {
      Connect(session_->Service(), request, sink, [this](const TEnterResult& r) { OnEnterComplete(r); });
    });
  });
}

void TfMain::ShowNotConnected() {
  session_->SetSetupMode(false);
  ui_.eID->clear();
  // Not the port of an earlier connection: nothing is connected now.
  panel0_->clear();
  panel0_->setToolTip(QString());
  session_->PrepareForKind();
}

void TfMain::OnEnterComplete(const TEnterResult& r) {
  if (!r.Ok()) {
    // (A device the request may have switched is returned by the session.)
    ShowNotConnected();
    ShowError(Q(r.text));
    return;
  }
  // (The session has named the kind in the summary.)
  const TCmdDevice kind = r.kind;
  fLinkLost = false;
  session_->SetSetupMode(true);
  ui_.eID->setText(QString::number(r.id));
  session_->PrepareForKind();
  session_->EnableForm();
  ShowInfo(kind == dv740 ? "Устройство переведено в режим настройки" : "Устройство готово к настройке");
}

void TfMain::LeaveSetupModeFromDialog() {
  session_->EndFuelPoll();
  session_->EndCardWatch();
  LeaveSetupMode(session_->Service(), nullptr, [this](const TOpResult& r) {
      if (!r.Ok()) {
        ShowError(Q(r.text));
        return;
      }
      session_->SetSetupMode(false);
      // Nothing of the device stays: its ID, the tabs its configuration added.
      ui_.eID->clear();
      session_->PrepareForKind();
      ShowInfo("Устройство переведено в рабочий режим");
  });
}

// ---- commands ---------------------------------------------------------------------------

void TfMain::SoprModeCommand() {
  if (QMessageBox::question(this, "Подтверждение",
                            "Устройство будет переведено в режим преобразования интерфейсов. Продолжить?") !=
      QMessageBox::Yes)
    return;
  session_->EndFuelPoll();
  session_->EndCardWatch();
  const std::string port = port_->PortName().toStdString();
  // A device not connected is reached on the dialog's port.
  if (session_->ConnectedKind() == dvNull) fSett.Port = port;
  session_->RunOperation("Режим преобразования интерфейсов", [this, port](IProgressSink* sink) {
    ConvertInterfaces(session_->Service(), port, sink, [this](const TOpResult& r) {
      session_->SetSetupMode(false);
      if (r.Ok()) ShowInfo("Команда подана");
      else ShowError(Q(r.text));
    });
  });
}

void TfMain::PasswordsCommand() {
  if (multiPass_->exec() != QDialog::Accepted) return;
  session_->WhenReady([this] {
    session_->Service().SetPassword(PasswordFromPassField(multiPass_->eAdmin->text().toStdString()));
    session_->Service().SetAdjPassword(PasswordFromPassField(multiPass_->eUst->text().toStdString()));
  });
}

void TfMain::AdminPasswordCommand() {
  if (!passDlg_->Execute()) return;
  const TAdminPasswordChange change =
      AdminPasswordChange(passDlg_->Edit1->text().toStdString(), passDlg_->Edit2->text().toStdString());
  if (change.password < 0) {
    QMessageBox::information(this, "Информация", "Введено некорректное значение пароля");
    return;
  }
  if (!change.question.empty() &&
      QMessageBox::question(this, "Подтверждение", Q(change.question), QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No) != QMessageBox::Yes)
    return;
  const std::int64_t pass = change.password;
  const QString typed = passDlg_->NewText();
  const QString doneText = Q(change.doneText);
  session_->RunOperation("Смена пароля администратора", [this, typed, pass, doneText](IProgressSink* sink) {
    ChangeAdminPassword(session_->Service(), static_cast<std::uint32_t>(pass), sink, [this, typed, doneText](const TOpResult& r) {
      if (!r.Ok()) {
        ShowError(Q(r.text));
        return;
      }
      port_->SetPassword(typed);
      ShowInfo(doneText);
    });
  });
}

void TfMain::TimeoutCommand() {
  bool ok = false;
  const QString text = QInputDialog::getText(this, "Параметры COM-порта", "Введите таймаут ожидания ответа устройства, мс",
                                             QLineEdit::Normal, QString::number(fSett.Timeout), &ok);
  if (ok) ApplyTimeoutText(text);
}

bool TfMain::ApplyTimeoutText(const QString& text) {
  const TTimeoutInput t = ParseTimeout(text.trimmed().toStdString());
  if (!t.value) {
    ShowError(Q(t.error));
    return false;
  }
  fSett.Timeout = *t.value;
  session_->SetTimeout(fSett.Timeout);
  return true;
}

// ---- the image commands --------------------------------------------------------------------

void TfMain::StartSave() {
  session_->WhenReady([this] {
    TSaveSteps steps;
    steps.beforeRead = [this](const std::string& what, bool first) { session_->RetitleProgress(Q(what), first); };
    steps.afterConfigRead = [this] { session_->ConfigChanged(); };
    steps.afterParamsRead = [this] { session_->ParamsChanged(); };
    const bool readsConfig = SaveReadsConfiguration(session_->Service());
    session_->RunOperation(
        "Сохранение образа",
        [this, steps](IProgressSink* sink) {
          SaveImage(
              session_->Service(), fSaveFileName.toStdString(), sink,
              [this](const TOpResult& r) {
                if (r.Ok()) {
                  ShowInfo(Q(r.text));
                  return;
                }
                session_->EnableForm();
                ShowError(Q(r.text));
              },
              steps);
        },
        readsConfig);
  });
}

void TfMain::SaveImageCommand() {
  const QString file = AskSaveFile(this, "Сохранить образ устройства", "saveImageDialog", "Образы устройств (*.dev)",
                                   "dev", fSaveFileName, Q(fSett.ImageFolder));
  if (!file.isEmpty()) SaveImageToFile(file);
}

void TfMain::SaveImageToFile(const QString& file) {
  fSaveFileName = Q(ImageFileName(file.toStdString()));
  RememberImageFolder(fSaveFileName);
  StartSave();
}

void TfMain::OpenImageCommand() {
  QFileDialog dlg(this, "Открыть образ устройства");
  dlg.setObjectName("openImageDialog");
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setNameFilters({"Образы устройств (*.dev)", "Все файлы (*)"});
  dlg.setDefaultSuffix("dev");
  if (!fOpenFileName.isEmpty()) dlg.selectFile(fOpenFileName);
  else if (!fSett.ImageFolder.empty()) dlg.setDirectory(Q(fSett.ImageFolder));
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  OpenImageFile(dlg.selectedFiles().front());
}

void TfMain::RememberImageFolder(const QString& file) {
  fSett.ImageFolder = QFileInfo(file).absolutePath().toStdString();
}

bool TfMain::OpenImageFile(const QString& file) {
  fOpenFileName = file;
  RememberImageFolder(file);
  // Into a fresh document, checked as a whole before it is shown: a damaged
  // or foreign file never takes the place of what was read from the device.
  auto doc = std::make_unique<TXmlTree>();
  std::string error;
  if (!doc->LoadFromFile(file.toStdString(), error)) {
    RefuseImage(error);
    return false;
  }
  if (!HasImageKind(*doc)) {
    RefuseImage(kImageKindMismatch);
    return false;
  }
  if (!SummarizeImage(*doc, error)) {
    RefuseImage(error);
    return false;
  }
  // Shared with the continuation, which runs later when the device is busy.
  auto held = std::make_shared<std::unique_ptr<TXmlTree>>(std::move(doc));
  auto refused = std::make_shared<bool>(false);
  session_->WhenIdle([this, held, refused](bool idle) {
    if (!idle) {
      *refused = true;
      RefuseImage(kDeviceBusyText);
      return;
    }
    ShowImage(std::move(*held));
  });
  return !*refused;
}

void TfMain::ShowImage(std::unique_ptr<TXmlTree> doc) {
  session_->InstallDocument(std::move(doc));
  ShowInfo("Образ устройства открыт");
  session_->SetViewMode(true);
}

void TfMain::RefuseImage(const std::string& reason) {
  session_->SetViewMode(false);
  QMessageBox::warning(this, "Предупреждение", Q(reason));
}

void TfMain::ShowJournal() {
  if (!journal_) {
    journal_ = new TfJournal(session_->Journal(), this);
    // A snapshot opens as any image: in view mode, from where it is compared
    // with the device or written back.
    connect(journal_, &TfJournal::openSnapshot, this, [this](const QString& file) {
      if (!session_->Busy()) OpenImageFile(file);
      else ShowError(kDeviceBusyText);
    });
  } else {
    journal_->Refill();
  }
  if (session_->SetupMode() && !session_->ViewMode()) journal_->ShowDevice(ui_.eID->text().toLongLong(), session_->Demo());
  journal_->show();
  journal_->raise();
  journal_->activateWindow();
}

void TfMain::ExitViewCommand() {
  session_->SetViewMode(false);
  ShowInfo("Выход из режима просмотр образа");
}

void TfMain::WriteImageCommand() {
  // (A bad value refuses the whole image before any device is touched: the
  // session says so as the write's result.)
  session_->WhenReady([this] {
    session_->RunOperation("Запись образа в устройство", [this](IProgressSink* sink) {
      RestoreImage(session_->Service(), session_->WriteOptions(), sink, [this](const TRestoreResult& r) {
        // Without a snapshot nothing was written: the image stays on view.
        if (r.WithoutSnapshot()) {
          ShowError(Q(r.text));
          return;
        }
        if (r.outcome == TWriteOutcome::Declined) return;
        const QString error = r.Ok() ? QString() : Q(r.text);
        // The result with what was written ("...: записано 1 значение из 756, ..."),
        // kept on show against the re-read's messages.
        const QString result = Q(RestoreResultText(r));
        AfterWriteImage(error, result);
      });
    });
  });
}

void TfMain::AfterWriteImage(const QString& error, const QString& result) {
  session_->SetViewMode(false);
  if (!error.isEmpty()) {
    ShowError(error);
    return;
  }
  // The device now holds other values: read them back, save nothing.
  fSaveFileName.clear();
  StartSave();
  ShowResult(result);
}

void TfMain::CompareCommand() {
  session_->WhenReady([this] {
    session_->RunOperation("Сравнение образа с устройством", [this](IProgressSink* sink) {
      CompareImage(session_->Service(), session_->Document(), sink,
                   [this](const TOpResult& r, const std::vector<TImageDifference>& diffs) {
                     if (!r.Ok()) {
                       ShowError(Q(r.text));
                       return;
                     }
                     ShowInfo(Q(r.text));
                     compare_->Fill(Q(r.text), diffs);
                     compare_->show();
                   });
    });
  });
}

void TfMain::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TfMain::dropEvent(QDropEvent* e) {
  std::vector<std::string> files;
  for (const QUrl& url : e->mimeData()->urls()) files.push_back(url.toLocalFile().toStdString());
  e->acceptProposedAction();
  if (const std::optional<std::string> file = DroppedImageFile(files))
    QTimer::singleShot(0, this, [this, name = Q(*file)] { OpenImageFile(name); });
}

// ---- start and end ------------------------------------------------------------------------

void TfMain::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (!fFirstActivation) return;
  fFirstActivation = false;
  // After the pending messages, as if ui_.tbPort had been clicked.
  QTimer::singleShot(0, this, [this] {
    if (fOptions.onFirstActivation) fOptions.onFirstActivation();
    else if (!fOptions.connectPort.empty()) ConnectAtStart(Q(fOptions.connectPort));
    else OpenPortDialog();
  });
}

void TfMain::ConnectAtStart(const QString& port) {
  port_->FillPorts(PortChoices(), port);
  EnterSetupModeFromDialog();
}

void TfMain::CloseFromOutside() {
  // A modal dialog runs its own loop; the progress dialog's close would cancel
  // the operation, which the close sequence waits for instead.
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != Progress()) modal->close();
  closingFromOutside_ = true;
  close();
}

void TfMain::closeEvent(QCloseEvent* e) {
  session_->EndCardWatch();
  if (session_->Closing()) {
    // One close sequence at a time; the one under way closes the window.
    if (!closeDone_) e->ignore();
    return;
  }
  // Edits of the configuration live only in the table until written: one
  // key must not lose them (a signal asks nobody).
  if (!closingFromOutside_ && UnwrittenConfigEdits() && !AskQuitWithoutWrite()) {
    e->ignore();
    return;
  }
  // A dispenser left pumping a test dose with nobody at the window: the
  // fill is stopped and finished first (a signal asks nobody).
  if (!RunningFills(session_->Service()).empty() && !closingFromOutside_ &&
      QMessageBox::question(this, "Подтверждение", "Идёт налив. Остановить налив и выйти?") != QMessageBox::Yes) {
    e->ignore();
    return;
  }
  const bool leaves = session_->ConnectedKind() == dv740;
  if (!leaves && RunningFills(session_->Service()).empty() && !ui_.fuelPage->PollLoopRunning()) {
    e->accept();
    return;
  }
  e->ignore();
  session_->SetClosing(true);
  session_->EndFuelPoll();
  // The dispensing poll ends after its exchange; the sequence waits for the device.
  CloseSequence();
}

bool TfMain::UnwrittenConfigEdits() {
  // Only a connected device can take them; an image's table is not edited.
  return session_->SetupMode() && !session_->ViewMode() && fr->Table().HasUnwrittenEdits();
}

bool TfMain::AskQuitWithoutWrite() {
  QMessageBox box(QMessageBox::Question, "Подтверждение",
                  "Изменения конфигурации не записаны в устройство. Выйти без записи?",
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName("unwrittenConfigQuestion");
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void TfMain::CloseSequence() {
  // The device on the line decides, not the kind of an image on view.
  const bool leave = session_->ConnectedKind() == dv740;
  EndWork(session_->Service(), true, leave, nullptr, [this](const TEndWorkResult& r) {
    if (!r.fillsText.empty()) ShowError(Q(r.fillsText));
    AfterCloseLeave(r.left);
  });
}

void TfMain::AfterCloseLeave(bool ok) {
  if (!ok && !closingFromOutside_ &&
      QMessageBox::question(this, "Подтверждение", "Не удалось вернуть устройство в рабочий режим. Все равно выйти?") !=
          QMessageBox::Yes) {
    session_->SetClosing(false);
    return;
  }
  session_->SetSetupMode(false);
  closeDone_ = true;
  close();
}

void TfMain::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  disp_->Shutdown();
  FreeParsInfo();
  parsMgr_ = nullptr;  // goes with the session
  // A window never shown has no place of its own to keep.
  if (!fFirstActivation) {
    const QByteArray geometry = saveGeometry();
    fSett.Geometry.assign(geometry.constData(), static_cast<std::size_t>(geometry.size()));
  }
  SaveSettings(fSett);
  // The journal goes with the session: a push to the company's server still under way ends first.
  if (journal_) journal_->StopServerWork();
  delete session_;  // stops the device's worker before its channel and the demo device go
  session_ = nullptr;
  runLog_.reset();
}

}  // namespace kelmar::ui
