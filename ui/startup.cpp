/*
 * Prepares the Qt application before its first window and reads the program's own command-line
 * arguments.
 */
#include "ui/startup.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "ui/settings.h"

namespace kelmar::ui {

bool PrepareApplication(QCoreApplication& app) {
  NameApplication();
  // Russian whatever the system's language: every text of the program is.
  auto* qt = new QTranslator(&app);
  // The translator is parented to app, so on success it lives as long as the application. On a
  // failed load it is deleted at once, and the names set above stay.
  if (!qt->load("qtbase_ru", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete qt;
    return false;
  }
  QCoreApplication::installTranslator(qt);
  return true;
}

TProgramArguments ParseProgramArguments(const QStringList& args) {
  TProgramArguments out;
  // Starts at 1 to skip the program's own path. A repeated port option keeps the last, so "-p COM3
  // --port=COM4" gives "COM4".
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == "-p" || a == "--port") {
      if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
        out.error = "не указан порт после " + a.toStdString();
        return out;
      }
      out.port = args[++i].toStdString();
    } else if (a.startsWith("--port=")) {
      out.port = a.mid(7).toStdString();
    } else {
      out.error = "неизвестный параметр " + a.toStdString();
      return out;
    }
  }
  return out;
}

}  // namespace kelmar::ui
