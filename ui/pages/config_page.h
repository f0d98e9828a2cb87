// TfrConfig, the configuration page: the drawn table (TConfigTableView over
// a TConfigTable), the scheme selector and the read and write buttons with
// their completions. The device summary the table fills is the session's.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "common/err_code.h"
#include "model/config_table.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace kelmar {
class TXmlTree;
}

namespace kelmar::ui {

class TSessionAdapter;
enum class TDocumentPart;
class TConfigTableView;

class TfrConfig : public QWidget {
  Q_OBJECT
 public:
  TfrConfig(TSessionAdapter& session, QWidget* parent);

  // The table being edited (its own record: an edited scheme is not yet the
  // device's; the device summary is the session's).
  TConfigTable& Table() { return fTable; }
  TConfigTableView* View() const { return view; }
  // Forgets the configuration shown.
  void Clear();
  // Loads the table from the document; false with the reason when the
  // document cannot be shown.
  bool LoadFromXmlTree(TXmlTree& doc, std::string& error);
  bool IsLocked() const;

  // The page commands. then (the save-image chain) runs after a read with
  // whether the configuration is now known.
  void ReadConfig(std::function<void(bool)> then = {});
  void WriteConfig();
  // The write itself, once a snapshot of the device was taken (or declined).
  void StartConfigWrite();

  QPushButton* bReadConfig;
  QPushButton* bWriteConfig;
  QComboBox* cbScheme;
  QLabel* lScheme;
  QLabel* lStale;  // after a write that did not complete

 private:
  void SelectScheme();
  void ShowErrorList(const std::vector<std::string>& errors);
  void FitTable();  // the table's least height at which its text is readable
  // What a configuration read (or an opened image) left in the document,
  // shown; the status says whether it could be.
  void ShowDocument(TDocumentPart part);
  void EnableControls();

  TSessionAdapter& fSession;
  TConfigTable fTable;
  TConfigTableView* view;
};

}  // namespace kelmar::ui
