// What the desktop program sets up once its QApplication exists, before the
// first window: the settings store's names and Qt's own texts in Russian.
#pragma once

class QCoreApplication;

namespace kelmar::ui {

// Names the application for its settings and installs Qt's Russian
// translation, so standard buttons and dialogs ("Да", "Отмена", the file
// dialog) speak the program's language. False when the translation is not
// installed (Qt's English texts stay).
bool PrepareApplication(QCoreApplication& app);

}  // namespace kelmar::ui
