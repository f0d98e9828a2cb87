// The kelmar740 program itself, offscreen, against the orvex-sim program: a
// signal (a logout, a kill) ends it through the close sequence, and a start
// removes the exchange logs that killed runs left behind.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "common/cp1251.h"
#include "tests/support/sim_process.h"

namespace kelmar::ui {

class DesktopProgramTest : public QObject {
  Q_OBJECT

 private:
  static QStringList Logs(const QString& folder) {
    return QDir(folder).entryList({"kelmar740-exchange-*.log"}, QDir::Files);
  }
  // The exchange log shows the identification done and the port closed after
  // it: the test may open the line without cutting into the connection.
  static bool Identified(const QString& log) {
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const std::string text = f.readAll().toStdString();
    const std::size_t read = text.find(Utf8ToCp1251("Чтение ID-номера и типа устройства"));
    return read != std::string::npos && text.find(Utf8ToCp1251("Порт закрыт"), read) != std::string::npos;
  }

 private slots:
  void signalEndsThroughTheCloseSequence() {
    for (const int sig : {SIGTERM, SIGINT}) {
      testing::SimProcess sim(ORVEX_SIM_PATH, {});
      QVERIFY(!sim.Path().empty());
      QTemporaryDir home;
      const QString tmp = home.path() + "/tmp";
      QVERIFY(QDir().mkpath(tmp));
      // What a killed run left: nobody holds it.
      const QString leftover = tmp + "/kelmar740-exchange-Kill3d.log";
      {
        QFile f(leftover);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("exchange");
      }
      QProcess app;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("QT_QPA_PLATFORM", "offscreen");
      env.insert("TMPDIR", tmp);
      env.insert("XDG_CONFIG_HOME", home.path() + "/config");
      env.insert("XDG_DATA_HOME", home.path() + "/data");
      app.setProcessEnvironment(env);
      app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      app.start(KELMAR_GUI_PATH, {"--port", QString::fromStdString(sim.Path())});
      QVERIFY(app.waitForStarted(10000));
      // Its own log replaced the leftover; the device identified and the
      // line free again, the device answers from setup mode.
      QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(leftover) && Logs(tmp).size() == 1, 30000);
      QTRY_VERIFY_WITH_TIMEOUT(Identified(tmp + "/" + Logs(tmp).value(0)), 60000);
      QCOMPARE(testing::ReadSetupRegister(sim.Path()), 1);
      ::kill(static_cast<pid_t>(app.processId()), sig);
      QVERIFY2(app.waitForFinished(60000), "the program did not end");
      QCOMPARE(app.exitStatus(), QProcess::NormalExit);
      QCOMPARE(app.exitCode(), 0);
      QCOMPARE(testing::ReadSetupRegister(sim.Path()), 0);
      QCOMPARE(Logs(tmp), QStringList());
    }
  }
};

}  // namespace kelmar::ui

QTEST_MAIN(kelmar::ui::DesktopProgramTest)
#include "desktop_program_test.moc"
