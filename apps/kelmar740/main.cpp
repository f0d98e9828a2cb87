// The desktop program: one main window; everything else opens from it.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <exception>

#include "common/user_error_text.h"
#include "ui/main_window.h"
#include "ui/settings.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kelmar::ui::NameApplication();
  int code = 0;
  try {
    kelmar::ui::TMainOptions options;
    // The start-up benchmark: quit once the window is shown and the database loaded.
    const bool probe = std::getenv("KELMAR_STARTUP_PROBE") != nullptr;
    if (probe) {
      options.autoUpdate = false;
      options.onFirstActivation = [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); };
    }
    kelmar::ui::TfMain window(std::move(options));
    window.show();
    code = app.exec();
    // The device's worker is stopped after the event loop, never inside a completion.
    window.Shutdown();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, "Kelmar 740", QString::fromStdString(kelmar::UserErrorText(e)));
    return 1;
  }
  return code;
}
