#include "ui/pages/config_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "device/action.h"
#include "model/param_instances.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/main_window.h"
#include "ui/pages/config_table_view.h"

namespace kelmar::ui {

TfrConfig::TfrConfig(TfMain& main, QWidget* parent) : QWidget(parent), fMain(main) {
  setObjectName("TfrConfig");
  view = new TConfigTableView(fTable, this);
  lScheme = new QLabel("Схема работы", this);
  cbScheme = new QComboBox(this);
  cbScheme->setObjectName("cbScheme");
  cbScheme->addItems({"Протокол \"Искра\" (RS-232)", "Протокол \"2.0\" (RS-232)", "Протокол \"2.0\" (RS-485)",
                      "Протокол \"Орвекс\" (RS-232)"});
  bReadConfig = new QPushButton("Считать конфигурацию", this);
  bReadConfig->setObjectName("bReadConfig");
  bWriteConfig = new QPushButton("Записать конфигурацию", this);
  bWriteConfig->setObjectName("bWriteConfig");
  auto* row = new QHBoxLayout;
  row->addWidget(lScheme);
  row->addWidget(cbScheme);
  row->addStretch();
  row->addWidget(bReadConfig);
  row->addWidget(bWriteConfig);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 4);
  layout->addWidget(view, 1);
  layout->addLayout(row);

  connect(cbScheme, &QComboBox::currentIndexChanged, this, [this](int index) {
    fTable.SetScheme(index);
    view->Revalidate();
  });
  connect(bReadConfig, &QPushButton::clicked, this, [this] { ReadConfig(); });
  connect(bWriteConfig, &QPushButton::clicked, this, [this] { WriteConfig(); });
}

void TfrConfig::Clear() {
  fTable.Clear();
  view->Reload();
  SelectScheme();
}

bool TfrConfig::LoadFromXmlTree(TXmlTree& doc, std::string& error) {
  const bool ok = fTable.LoadFromXmlTree(doc, error);
  view->Reload();
  SelectScheme();
  return ok;
}

bool TfrConfig::IsLocked() const { return view->IsLocked(); }

void TfrConfig::SelectScheme() {
  const QSignalBlocker block(cbScheme);
  const int s = fTable.Info().Scheme;
  cbScheme->setCurrentIndex(s >= 0 && s < cbScheme->count() ? s : -1);
}

void TfrConfig::ReadConfig(std::function<void(bool)> then) {
  view->SetLocked(true);
  fMain.Progress()->Prepare("Чтение конфигурации", true, true);
  fMain.Device().ReadConfig([this, then](TAction& a, const TErrCode& e) {
    fMain.Progress()->Complete();
    ReadConfigComplete(e, e == errOk ? std::string() : a.ErrToStr(e, 1));
    view->SetLocked(false);
    if (then) then(Info().IsRead);
  });
  fMain.Progress()->Execute();
}

void TfrConfig::ReadConfigComplete(const TErrCode& e, const std::string& errorText) {
  std::string error;
  if (e == errOk && LoadFromXmlTree(*fMain.Driver().XmlTree(), error)) {
    Info().IsRead = true;
    fMain.ApplyConfigToParams();
    fMain.PrepareInterfaceForDevice();
    fMain.ShowInfo("Конфигурация считана");
  } else {
    Info().IsRead = false;
    fMain.ShowError(QString::fromStdString(e == errOk ? error : errorText));
  }
  fMain.EnableForm();
}

void TfrConfig::WriteConfig() {
  std::vector<std::string> errors;
  fTable.ShowErrors(nullptr, &errors);
  view->Revalidate();
  if (!errors.empty()) {
    QString text;
    for (const auto& m : errors) text += QString::fromStdString(m) + "\n";
    QMessageBox box(QMessageBox::NoIcon, "Kelmar 740", text.trimmed(), QMessageBox::Ok, this);
    box.setObjectName("configErrors");
    box.exec();
    return;
  }
  fTable.SaveToXmlTree(*fMain.Driver().XmlTree());
  fMain.Progress()->Prepare("Запись конфигурации", true, true);
  fMain.Device().WriteConfig([this](TAction& a, const TErrCode& e) {
    fMain.Progress()->Complete();
    if (e == errOk) {
      fMain.ShowInfo("Конфигурация записана");
      // Shows what the device accepted; not from inside the completion.
      QTimer::singleShot(0, this, [this] { ReadConfig(); });
      return;
    }
    const QString text = QString::fromStdString(a.ErrToStr(e, 2));
    fMain.ShowError(text);
    QTimer::singleShot(0, this, [this, text] {
      if (QMessageBox::question(&fMain, "Подтверждение", text + "\nПеречитать конфигурацию?") == QMessageBox::Yes)
        ReadConfig();
    });
  });
  fMain.Progress()->Execute();
}

}  // namespace kelmar::ui
