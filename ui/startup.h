// What the desktop program sets up once its QApplication exists, before the
// first window: the settings store's names and Qt's own texts in Russian.
#pragma once

#include <QStringList>

#include <string>

class QCoreApplication;

namespace kelmar::ui {

// Names the application for its settings and installs Qt's Russian
// translation, so standard buttons and dialogs ("Да", "Отмена", the file
// dialog) speak the program's language. False when the translation is not
// installed (Qt's English texts stay).
bool PrepareApplication(QCoreApplication& app);

// The desktop program's own arguments, after Qt has taken its own (-platform,
// -style ...): "-p PORT" / "--port PORT". Anything else is an error: a typo
// must not start the program as if nothing had been asked.
struct TProgramArguments {
  std::string port;
  std::string error;  // empty when the arguments are understood
};
TProgramArguments ParseProgramArguments(const QStringList& args);

}  // namespace kelmar::ui
