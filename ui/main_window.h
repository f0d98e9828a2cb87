// TfMain: the program's one top-level window. It owns the device session
// (which owns the connection, the document and the parameter list), the
// database manager, the menus, the toolbar, the status bar and the tabs, and
// ends the work with the device in order. Pages and dialogs are given the
// session; the window follows its signals and never reaches into a page.
#pragma once

#include <QMainWindow>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "device/cmd_device.h"
#include "session/setup_mode.h"
#include "model/main_form_rules.h"
#include "parsinfo/update_manager.h"
#include "ui/settings.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QTabBar;
class QTimer;
class QToolBar;

namespace kelmar {
class TRunLogFile;
class TParamList;
class TParsInfoManager;
class TXmlTree;
}  // namespace kelmar

namespace kelmar::ui {

class TQtDispatcher;
class TSessionAdapter;
enum class TDocumentPart;
class TfPort;
class TfProgress;
class TfPass;
class TfMultiPass;
class TfDoseDlg;
class TfRandPar;
class TfCheckStatus;
class TfrConfig;
class TfCompare;
class TfMessages;
class TfJournal;
class TParamsPage;
class TFuelPage;
class TTerminalPage;
class TDisplayTestPage;

// What tests and the start-up benchmark replace: nothing here reaches the
// network or a user's settings unless the program asks for it.
struct TMainOptions {
  // Called once, on the first activation; by default opens the connection dialog.
  std::function<void()> onFirstActivation;
  bool autoUpdate = true;
  std::string updateUrl;              // empty: the built-in address
  std::filesystem::path databaseFile; // empty: the default place
  TCheckDateStore checkDates;         // empty: the settings store
  // Connects to this port on the first activation instead of opening the
  // connection dialog (empty: the dialog opens).
  std::string connectPort;
};

// The actions of the toolbar and the menus, the top bar's fields and the pages
// (the names are the established ones).
struct TMainWidgets {
  QAction* tbPort = nullptr;
  QAction* tbSoprMode = nullptr;
  QAction* tbRandPar = nullptr;
  QAction* tbPass = nullptr;
  QAction* tbSep1 = nullptr;
  QAction* tbExit = nullptr;
  QAction* tbRestore = nullptr;
  QAction* miOpen = nullptr;
  QAction* miBackup = nullptr;
  QAction* miExit = nullptr;
  QAction* miPort = nullptr;
  QAction* miPortParams = nullptr;
  QAction* miReconnect = nullptr;  // the connection dialog again, on the last port
  QAction* miCheckStatus = nullptr;
  QAction* miPass = nullptr;
  QAction* miJournal = nullptr;
  QAction* N4 = nullptr;
  QAction* miAbout = nullptr;
  QAction* miCompare = nullptr;
  QAction* miTabloTest = nullptr;
  QAction* miMessages = nullptr;
  QLabel* lViewMode = nullptr;
  QLineEdit* eID = nullptr;
  TParamsPage* paramsPage = nullptr;
  TFuelPage* fuelPage = nullptr;
  TTerminalPage* terminalPage = nullptr;
  TDisplayTestPage* displayTestPage = nullptr;
};

class TfMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit TfMain(TMainOptions options = {});
  ~TfMain() override;

  // Status bar messages, cleared after 4000 ms.
  void ShowStatus(const QString& text, const QColor& color, bool useTimer);
  void ShowInfo(const QString& text);
  void ShowError(const QString& text);
  // The outcome of a write: for its 4 s the messages of the read that
  // follows it go to the recent messages only; any other message replaces it.
  void ShowResult(const QString& text);
  // "Сообщения": the messages of this run with their times.
  void ShowMessages();

  // The commands of the toolbar and the menus.
  void OpenPortDialog();
  void SoprModeCommand();
  void PasswordsCommand();
  void AdminPasswordCommand();
  void TimeoutCommand();
  // Applies a typed time-out; false (with the reason shown) when refused.
  bool ApplyTimeoutText(const QString& text);
  void ShowDisplayTest();
  // "Журнал изменений": the entries of the user's journal; a snapshot opens as an image.
  void ShowJournal();
  TfJournal* JournalDialog() const { return journal_; }

  // The image commands. The dialogs end in the *File forms, which tests
  // call directly.
  void OpenImageCommand();
  bool OpenImageFile(const QString& file);
  void SaveImageCommand();
  void SaveImageToFile(const QString& file);
  void ExitViewCommand();
  void WriteImageCommand();
  void CompareCommand();
  // The save dialog's remembered name; empty after an image was written.
  QString SaveFileName() const { return fSaveFileName; }
  TfCompare* CompareDialog() const { return compare_; }
  TfMessages* MessagesDialog() const { return messages_; }

  // Closing asked for from outside the window (a signal, a logout): an open
  // dialog gives way, then the close sequence runs.
  void CloseFromOutside();

  // Releases everything in the stated order once the event loop has
  // returned; the destructor calls it when nobody did.
  void Shutdown();

  TSessionAdapter& Session() { return *session_; }
  bool SetupMode() const;
  bool ViewMode() const;
  TSettings& Settings() { return fSett; }
  const std::string& LogFile() const { return fLogFile; }
  TfrConfig* frCfg() const { return fr; }
  TParamList& Params();
  TfPort* PortDialog() const { return port_; }
  TfProgress* Progress() const;
  TfPass* PassDialog() const { return passDlg_; }
  TfMultiPass* MultiPassDialog() const { return multiPass_; }
  TfDoseDlg* DoseDialog() const { return doseDlg_; }
  TfRandPar* RandParDialog() const { return randPar_; }
  TfCheckStatus* CheckStatusDialog() const { return checkStatus_; }
  QString StatusText() const;
  QString StatusToolTip() const;
  QString ModePanelText() const;
  QTabBar* Tabs() const { return TabControl1; }
  QStackedWidget* Pages() const { return pages_; }

  // The window's commands and fields, for the tests that drive them; only the
  // window itself sets them.
  const TMainWidgets& Widgets() const { return ui_; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildActions();
  void BuildMenus();
  void BuildTopBar();
  void BuildStatusBar();
  void ClearStatus();
  void ShowSelectedPage(int tab);
  // The next (1) or previous (-1) tab, round.
  void StepPage(int step);
  // The focus to the first control of the page shown, unless it is there or on the tabs.
  void FocusPage();
  void CentreOnScreen();
  // The session's signals, followed.
  void FollowSession();
  void EnableForm();
  // The red label of the top bar: the image view, or a link lost.
  void ShowLinkState();
  void ShowModePanel(bool setupMode);
  void ShowTitle();
  // The folder of an image file opened or saved becomes the dialogs' start.
  void RememberImageFolder(const QString& file);
  void PrepareInterfaceForDevice(TCmdDevice dv);
  void UpdateTabs(TCmdDevice dv);
  void DocumentChanged(TDocumentPart part);
  // The image passed every check: it becomes the document, shown.
  void ShowImage(std::unique_ptr<TXmlTree> doc);
  void RefuseImage(const std::string& reason);
  // Saves the device's image to fSaveFileName (empty: only reads).
  void StartSave();
  void AfterWriteImage(const QString& error, const QString& result = {});
  void CreateLogFile();

  // Nothing connected: no ID, no mode in the panel, the tabs of no device.
  void ShowNotConnected();
  void EnterSetupModeFromDialog();
  void ConnectAtStart(const QString& port);
  void LeaveSetupModeFromDialog();
  void OnEnterComplete(const TEnterResult& r);
  // The window closes: running fills are stopped, then a "740" leaves setup mode.
  void CloseSequence();
  // The configuration table holds edits the connected device has not got.
  bool UnwrittenConfigEdits();
  // "Выйти без записи?": true when the technician leaves them.
  bool AskQuitWithoutWrite();
  void AfterCloseLeave(bool ok);

  TMainOptions fOptions;
  TQtDispatcher* disp_ = nullptr;
  TParsInfoManager* parsMgr_ = nullptr;  // the session's
  bool closingFromOutside_ = false;   // a signal closes the window: nobody to ask
  bool closeDone_ = false;            // the close sequence has finished: the window may go
  TSessionAdapter* session_ = nullptr;
  bool shutDown_ = false;
  QString fSaveFileName;
  QString fOpenFileName;

  TfrConfig* fr = nullptr;
  std::unique_ptr<TRunLogFile> runLog_;
  std::string fLogFile;
  QColor fStatusCol;
  TSettings fSett;
  bool fFirstActivation = true;
  bool fLinkLost = false;  // the device went away; nothing connected since

  QToolBar* toolBar_ = nullptr;
  QTabBar* TabControl1 = nullptr;
  QStackedWidget* pages_ = nullptr;
  QLabel* panel0_ = nullptr;
  QLabel* msgPanel_ = nullptr;
  QTimer* statusTimer_ = nullptr;
  bool resultShown_ = false;  // the panel holds a result for its 4 s
  TfPort* port_ = nullptr;
  TfPass* passDlg_ = nullptr;
  TfMultiPass* multiPass_ = nullptr;
  TfDoseDlg* doseDlg_ = nullptr;
  TfRandPar* randPar_ = nullptr;
  TfCheckStatus* checkStatus_ = nullptr;
  TfCompare* compare_ = nullptr;
  TfMessages* messages_ = nullptr;
  TfJournal* journal_ = nullptr;
  TMainWidgets ui_;
};

}  // namespace kelmar::ui
