// The program's file dialogs: one shape for every "save as" it asks.
#pragma once

#include <QString>

class QWidget;

namespace kelmar::ui {

// A save dialog for one kind of file (filter, default suffix), starting at
// the file selected, or else in the folder given. The chosen path; empty
// when cancelled.
QString AskSaveFile(QWidget* parent, const QString& title, const QString& objectName, const QString& filter,
                    const QString& suffix, const QString& selected, const QString& folder = {});

}  // namespace kelmar::ui
