// The desktop program: one main window; everything else opens from it.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "apps/kelmar740/gui_options.h"
#include "common/build_info.h"
#include "common/user_error_text.h"
#include "ui/main_window.h"
#include "ui/startup.h"
#include "ui/termination_signals.h"

namespace {

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

// --help and --version answer before the window system is touched, so they
// work without a display.
// Returns an exit code when the program should end here.
std::optional<int> AnswerWithoutDisplay(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "-h" || a == "--help") {
      std::cout << kelmar::gui_app::UsageText();
      return 0;
    }
    if (a == "--version") {
      std::cout << kelmar::VersionText("kelmar740");
      return 0;
    }
  }
  if (!HasDisplay()) {
    std::cerr << "kelmar740: нет графического дисплея (не заданы DISPLAY и WAYLAND_DISPLAY).\n"
                 "Запустите программу на рабочем столе, задайте QT_QPA_PLATFORM=offscreen (окно не будет\n"
                 "видно) или пользуйтесь программой командной строки kelmar740-cli.\n";
    return 1;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> code = AnswerWithoutDisplay(argc, argv)) return *code;
  QApplication app(argc, argv);
  kelmar::ui::PrepareApplication(app);
  const kelmar::ui::TProgramArguments arguments = kelmar::ui::ParseProgramArguments(app.arguments());
  if (!arguments.error.empty()) {
    std::cerr << "kelmar740: " << arguments.error << "\nСправка: kelmar740 --help\n";
    return 2;
  }
  // A logout or a kill ends the program through its close sequence.
  kelmar::ui::TTerminationSignals termination;
  int code = 0;
  try {
    kelmar::ui::TMainOptions options;
    options.connectPort = arguments.port;
    // The start-up benchmark: quit once the window is shown and the database loaded.
    const bool probe = std::getenv("KELMAR_STARTUP_PROBE") != nullptr;
    if (probe) {
      options.autoUpdate = false;
      options.onFirstActivation = [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); };
    }
    kelmar::ui::TfMain window(std::move(options));
    QObject::connect(&termination, &kelmar::ui::TTerminationSignals::requested, &window,
                     [&window] { window.CloseFromOutside(); });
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
