// TfJournal: the journal of changes ("Журнал изменений"): every write made to
// a device by this program and the command line, newest first, filtered by
// device ID, period and text; an entry's values (old -> new) under it. The
// snapshot taken before a write opens as an image; the shown rows export to CSV;
// "Отчёт..." prints the service report of the device and period shown. With
// the company's record, the company's entries for the device shown (other
// technicians' work) are listed beside the local ones, read on a worker of
// their own; "Отправить на сервер" pushes the journal there.
#pragma once

#include <QDialog>

#include <memory>
#include <optional>
#include <vector>

#include "model/journal.h"
#include "session/service_report.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace kelmar {
class TCompanyWorker;
}

namespace kelmar::ui {

class TfJournal : public QDialog {
  Q_OBJECT
 public:
  TfJournal(TJournal& journal, QWidget* owner);
  ~TfJournal() override;

  // Reads the journal again with the filters as they are.
  void Refill();
  // Opened while a device is connected: its entries (and its report) unless
  // the technician has typed another ID; demo: the built-in demo device.
  void ShowDevice(std::int64_t id, bool demo);
  // The shown entries to the file as CSV; false (and told) when it cannot be written.
  bool ExportTo(const QString& file);
  const std::vector<TJournalEntry>& Shown() const { return shown_; }
  // The report's request for the device and period the filter shows (the
  // device: the ID typed, else the selected entry's); nothing without a device.
  std::optional<TReportRequest> ReportRequest() const;
  // The journal goes (the window closes): a push or read under way on the
  // server's thread is waited for (its waits are bounded), nothing more starts.
  void StopServerWork();
  // The report dialog the last "Отчёт..." opened (tests, tour); null before.
  class TfReport* ReportDialog() const { return report_; }

  QLineEdit* eId;
  QCheckBox* cbPeriod;
  QCheckBox* cbAllValues;
  QCheckBox* cbDemo;
  QDateEdit* deFrom;
  QDateEdit* deTo;
  QLineEdit* eText;
  QTreeWidget* tEntries;
  QLabel* lCount;
  QPushButton* bOpenSnapshot;
  QPushButton* bExport;
  QPushButton* bReport;
  // The company's record: its server's address (kept in the settings, as
  // "journal push --to" keeps it), its entries for the device shown, and the push.
  QLineEdit* eServer;
  QTreeWidget* tCompany;
  QLabel* lCompany;
  QPushButton* bPush;

 signals:
  // The company's entries arrived (or why not), and a push ended.
  void companyLoaded();
  void pushed();

  // The technician asked to see the snapshot of an entry.
  void openSnapshot(const QString& file);

 private:
  TJournalFilter Filter() const;
  // The entry of the selected row (an entry or one of its values); null when none.
  const TJournalEntry* Selected() const;
  void UpdateButtons();
  void OpenSelected();
  void ExportCommand();
  void ReportCommand();
  // Reads the company's entries for the device shown (again when forced).
  void LoadCompany(bool force);
  void PushCommand();
  // The address typed: checked, then kept and the company's entries read again.
  void ServerChanged();

  TJournal& journal_;
  std::vector<TJournalEntry> shown_;
  class TfReport* report_ = nullptr;
  std::unique_ptr<TCompanyWorker> worker_;
  int companyRequest_ = 0;         // only the newest request's answer is shown
  std::optional<std::int64_t> companyDevice_;
};

}  // namespace kelmar::ui
