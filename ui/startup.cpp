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
  if (!qt->load("qtbase_ru", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete qt;
    return false;
  }
  QCoreApplication::installTranslator(qt);
  return true;
}

}  // namespace kelmar::ui
