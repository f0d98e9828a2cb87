// The journal window and the company's record, against the server
// tests/company/with_postgres.sh starts: other technicians' entries for the
// device shown arrive beside the local ones without holding the window, and
// "Отправить на сервер" pushes this laptop's journal.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "support/company_fixture.h"
#include "ui/dialogs/journal_dialog.h"

namespace kelmar::ui {

using namespace kelmar::testing::company;

class CompanyJournalWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY2(!Port().empty() && CreateLogins(), "run through tests/company/with_postgres.sh"); }

  void othersWorkBesideTheLocalAndThePush() {
    QTemporaryDir root;
    // A colleague's laptop pushed its work on device 7001 earlier.
    Home colleague(root.path().toStdString(), "a");
    colleague.Enter();
    std::string why;
    QVERIFY2(NewCompanyDatabase("company_window", why), why.c_str());
    const std::string server = Uri("tech_b", "company_window");
    Fill(colleague, 5, 7001, 1, "Иванов И. И.");
    {
      TJournal journal(colleague.JournalFile());
      QVERIFY(PushJournal(journal, Uri("tech_a", "company_window"), {"test", 1000, {}}).ok);
    }
    // This laptop: its own entries on the same device, the server set.
    Home mine(root.path().toStdString(), "b");
    const Filled own = Fill(mine, 3, 7001, 1, "Петров П. П.");
    mine.Enter();
    TJournal journal(mine.JournalFile());
    journal.SetSetting(kCompanyServerSetting, server);

    TfJournal d(journal, nullptr);
    QSignalSpy loaded(&d, &TfJournal::companyLoaded);
    d.ShowDevice(7001, false);
    // The window goes on while the server is asked.
    QCOMPARE(d.tEntries->topLevelItemCount(), static_cast<int>(own.pushable) + 1);  // and the one in progress
    QCOMPARE(d.lCompany->text(), QString("Записи компании загружаются..."));
    QVERIFY(loaded.wait(30000));
    QCOMPARE(d.tCompany->topLevelItemCount(), 5);
    QCOMPARE(d.tCompany->topLevelItem(0)->text(3), QString("Иванов И. И. (tech_a)"));
    QCOMPARE(d.lCompany->text(), QString("Записей других техников: 5"));

    QSignalSpy pushed(&d, &TfJournal::pushed);
    QTest::mouseClick(d.bPush, Qt::LeftButton);
    QVERIFY(!d.bPush->isEnabled());
    QVERIFY(pushed.wait(30000));
    QVERIFY2(d.lCompany->text().startsWith("Отправлено на сервер компании: записей 3"), qPrintable(d.lCompany->text()));
    Db admin(kAdmin, Env("KELMAR_PG_ADMIN_PASSWORD"), "company_window");
    QCOMPARE(admin.Count("kelmar.entries"), 5 + own.pushable);
  }

  // The server's address typed in the window: one with a password in it is
  // refused in the system's words and not kept; a good one is kept (for the
  // command line too) and the company's entries are read from it.
  void theServerIsTypedInTheWindow() {
    QTemporaryDir root;
    Home mine(root.path().toStdString(), "d");
    mine.Enter();
    std::string why;
    QVERIFY2(NewCompanyDatabase("company_typed", why), why.c_str());
    TJournal journal(mine.JournalFile());
    TfJournal d(journal, nullptr);
    d.ShowDevice(7003, false);
    QCOMPARE(d.lCompany->text(), QString("Сервер компании не задан: укажите его адрес"));
    d.eServer->setText(QString::fromStdString("postgresql://tech_b:secret@127.0.0.1:" + Port() + "/company_typed"));
    QTest::keyClick(d.eServer, Qt::Key_Return);
    QVERIFY2(d.lCompany->text().startsWith("пароль в адресе сервера компании не допускается"), qPrintable(d.lCompany->text()));
    QVERIFY(journal.Setting(kCompanyServerSetting).empty());
    QVERIFY(!d.lCompany->text().contains("secret"));

    QSignalSpy loaded(&d, &TfJournal::companyLoaded);
    d.eServer->setText(QString::fromStdString(Uri("tech_b", "company_typed")));
    QTest::keyClick(d.eServer, Qt::Key_Return);
    QCOMPARE(journal.Setting(kCompanyServerSetting), Uri("tech_b", "company_typed"));
    QVERIFY(loaded.wait(30000));
    QCOMPARE(d.lCompany->text(), QString("Записей других техников: 0"));
  }

  // The window closes while its push is under way: the push ends (or never
  // starts) before the journal goes, and a later push completes the record.
  void aPushUnderWayEndsBeforeTheJournalGoes() {
    QTemporaryDir root;
    Home mine(root.path().toStdString(), "c");
    mine.Enter();
    std::string why;
    QVERIFY2(NewCompanyDatabase("company_closing", why), why.c_str());
    const std::string server = Uri("tech_b", "company_closing");
    const Filled own = Fill(mine, 200, 7002, 1, "Петров П. П.");
    auto journal = std::make_unique<TJournal>(mine.JournalFile());
    journal->SetSetting(kCompanyServerSetting, server);
    {
      TfJournal d(*journal, nullptr);
      QTest::mouseClick(d.bPush, Qt::LeftButton);
      d.StopServerWork();
      journal.reset();  // what the window's shutdown does next
    }
    TJournal again(mine.JournalFile());
    QVERIFY(PushJournal(again, server, {"test", 1000, {}}).ok);
    Db admin(kAdmin, Env("KELMAR_PG_ADMIN_PASSWORD"), "company_closing");
    QCOMPARE(admin.Count("kelmar.entries"), own.pushable);
  }
};

}  // namespace kelmar::ui

QTEST_MAIN(kelmar::ui::CompanyJournalWindowTest)
#include "journal_window_test.moc"
