/*
 * Shows one configured save-file dialog modally and returns the chosen path. The returned path is
 * empty on cancel or when nothing was selected.
 */
#include "ui/dialogs/file_dialogs.h"

#include <QFileDialog>

namespace kelmar::ui {

QString AskSaveFile(QWidget* parent, const QString& title, const QString& objectName, const QString& filter,
                    const QString& suffix, const QString& selected, const QString& folder) {
  QFileDialog dlg(parent, title);
  dlg.setObjectName(objectName);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setNameFilter(filter);
  dlg.setDefaultSuffix(suffix);
  // A preselected file wins over the starting folder, and the folder is used only when no file is
  // given.
  if (!selected.isEmpty()) dlg.selectFile(selected);
  else if (!folder.isEmpty()) dlg.setDirectory(folder);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().front();
}

}  // namespace kelmar::ui
