// TfJournal: the journal of changes ("Журнал изменений"): every write made to
// a device by this program and the command line, newest first, filtered by
// device ID, period and text; an entry's values (old -> new) under it. The
// snapshot taken before a write opens as an image; the shown rows export to CSV.
#pragma once

#include <QDialog>

#include <vector>

#include "model/journal.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace kelmar::ui {

class TfJournal : public QDialog {
  Q_OBJECT
 public:
  TfJournal(const TJournal& journal, QWidget* owner);

  // Reads the journal again with the filters as they are.
  void Refill();
  // The shown entries to the file as CSV; false (and told) when it cannot be written.
  bool ExportTo(const QString& file);
  const std::vector<TJournalEntry>& Shown() const { return shown_; }

  QLineEdit* eId;
  QCheckBox* cbPeriod;
  QDateEdit* deFrom;
  QDateEdit* deTo;
  QLineEdit* eText;
  QTreeWidget* tEntries;
  QLabel* lCount;
  QPushButton* bOpenSnapshot;
  QPushButton* bExport;

 signals:
  // The technician asked to see the snapshot of an entry.
  void openSnapshot(const QString& file);

 private:
  TJournalFilter Filter() const;
  // The entry of the selected row (an entry or one of its values); null when none.
  const TJournalEntry* Selected() const;
  void UpdateButtons();
  void OpenSelected();
  void ExportCommand();

  const TJournal& journal_;
  std::vector<TJournalEntry> shown_;
};

}  // namespace kelmar::ui
