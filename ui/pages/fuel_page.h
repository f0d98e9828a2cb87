// TFuelPage: the dispensing page. One side of the dispenser at a time: its
// nozzles with their state, a dose by a click on a free nozzle, the fill
// commands, and the sum, volume and mass with the state, by single status
// requests or a continuous poll that holds the channel for its loop.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "common/records.h"
#include "session/dispensing.h"
#include "session/dispensing_poll.h"
#include "model/fuel_side.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QTimer;
class QPushButton;
class QStackedWidget;
class QToolButton;


namespace kelmar::ui {

class TSessionAdapter;
class TfDoseDlg;
class TMyPaintBox;
class TNozzleList;
class TNozzleListModel;
class TFillBar;

class TFuelPage : public QWidget {
  Q_OBJECT
 public:
  TFuelPage(TSessionAdapter& session, TfDoseDlg& doseDlg, QWidget* parent);
  ~TFuelPage() override;

  // Each time the page is shown: the sides with a nozzle in use, the
  // remembered side again, the poll restarted when ticked.
  void PreparePage();
  // A poll or the opening of its channel is under way.
  bool PollRunning() const;
  // The continuous poll is ticked and under way: closing waits for it.
  bool PollLoopRunning() const;
  TFuelSide& Side() { return fFuel; }
  const TFuelDoseInfo& Dose() const { return fDose; }
  int FractionDigits() const { return frac_.Digits(); }
  // The fill bar's share in 1/10000 (-1 while hidden).
  int FillRatio() const;
  // The value panel the fill bar is drawn in.
  QWidget* ProgressPanel() const;

  QComboBox* cbFuelSide;
  TNozzleList* vstFuelNozzles;
  QLabel* lDoseHint;
  QWidget* ToolBarFuel;
  QToolButton* tbStart;
  QToolButton* tbStop;
  QToolButton* tbRefill;
  QToolButton* tbFinish;
  QPushButton* sbStatus;
  QCheckBox* chFuelPoll;  // "Непрерывный опрос"
  TMyPaintBox* pbBlock;
  QLabel* lBlock;  // the kind of block under its picture
  QFrame* pSum;
  QFrame* pVolume;
  QFrame* pMass;
  QLabel* lSum;
  QLabel* lVolume;
  QLabel* lMass;
  QLabel* lSumF;
  QLabel* lVolumeF;
  QLabel* lMassF;
  QLabel* pStatus;
  QLabel* lDose;  // the dose last set on the side
  QLabel* lPollStopped;  // why the continuous poll ended; stays until it runs again
  TFillBar* imFuelProgress;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  bool Showing() const;
  int SideNum() const;
  void EnablePanel(bool on);
  void SideChanged();
  void StatusRequest();
  void PollToggled(bool on);
  void OnPoll(const TPollResult& poll);
  void OnLoopEnded(const TDispensingPoll::TEnd& end);
  bool CloseIfWaiting();
  void ShowValues(const TFuelInfo& info);
  void ShowBlock(int index);  // -1: none
  void UpdateButtons(const TFuelStatus& status);
  void WidenFractions();
  void Command(TFuelCmd cmd, QToolButton* button);
  void OnCommandComplete(const TOpResult& result);
  void NozzleClicked(int row);
  void PlaceProgress();

  TSessionAdapter& session_;
  TfDoseDlg& doseDlg_;
  TFuelSide fFuel;
  TNozzleListModel* model_;
  QStackedWidget* hintOrTools_;  // the dose hint or the command buttons
  TFuelFraction frac_;
  TFuelDoseInfo fDose;
  std::unique_ptr<TDispensingPoll> poll_;  // the single requests and the continuous poll
  bool statusKnown_ = false;  // the side's state was read since it was chosen
  int doseRowPending_ = -1;   // a nozzle chosen before the state was known
};

}  // namespace kelmar::ui
