// The main window's state table, tabs and connection input rules.
#include <gtest/gtest.h>

#include <tuple>

#include "model/connection_rules.h"
#include "model/main_form_rules.h"

namespace kelmar {
namespace {

struct FormCase {
  const char* name;
  bool S, V, R;
  TCmdDevice D;
  // expected: readConfig, writeConfig, scheme, readAll, backup, restore, restoreVisible
  bool readConfig, writeConfig, scheme, readAll, backup, restore, restoreVisible;
};

class FormTable : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormTable, EnablesByState) {
  const FormCase& c = GetParam();
  TCommonInfo info;
  info.CurDev = c.D;
  info.IsRead = c.R;
  const TFormState f = EvalForm({c.S, c.V, &info});
  EXPECT_EQ(f.readConfig, c.readConfig);
  EXPECT_EQ(f.writeConfig, c.writeConfig);
  EXPECT_EQ(f.scheme, c.scheme);
  EXPECT_EQ(f.readAll, c.readAll);
  // A disabled "Считать все" says why; an enabled one says nothing.
  EXPECT_EQ(f.readAllHint.empty(), c.readAll) << f.readAllHint;
  EXPECT_EQ(f.backup, c.backup);
  EXPECT_EQ(f.termSend, c.backup);
  EXPECT_EQ(f.randPar, c.backup);
  EXPECT_EQ(f.restore, c.restore);
  EXPECT_EQ(f.compare, c.restore) << "compare is offered exactly where a write is";
  EXPECT_EQ(f.restoreVisible, c.restoreVisible);
  EXPECT_EQ(f.viewModeVisible, c.V);
  EXPECT_EQ(f.configEditor, !c.V);
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, FormTable,
    ::testing::Values(
        //        name               S      V      R      D        rdCf   wrCf   schm   rdAll  bkup   rest   restVis
        FormCase{"StartUp", false, false, false, dvNull, false, false, false, false, false, false, false},
        FormCase{"Connected", true, false, false, dv740, true, false, false, false, true, false, false},
        FormCase{"ConfigRead", true, false, true, dv740, true, true, true, true, true, false, false},
        FormCase{"ImageWhileConnected", true, true, true, dv740, false, false, false, false, false, true, true},
        FormCase{"ImageWithoutDevice", false, true, true, dv740, false, false, false, false, false, false, true},
        // needs no configuration: counted as read, but never read or written
        FormCase{"R2VzM", true, false, false, dvR2VzM, false, false, true, true, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Why "Считать все" is disabled: the view first, then the link, then the
// configuration (as after leaving an image view while connected).
TEST(MainForm, ReadAllSaysWhyItIsDisabled) {
  TCommonInfo info;
  info.CurDev = dv740;
  EXPECT_EQ(EvalForm({true, false, &info}).readAllHint, "Сначала считайте конфигурацию на странице \"Конфигурация\"");
  EXPECT_EQ(EvalForm({false, false, &info}).readAllHint, "Нет связи с устройством: подключитесь к нему");
  info.IsRead = true;
  EXPECT_EQ(EvalForm({true, true, &info}).readAllHint, "Недоступно в режиме просмотра образа");
}

TEST(MainForm, SchemeSelectorVisibleUnlessNone) {
  TCommonInfo fresh;  // a cleared page: scheme 0, the selector is shown (disabled)
  TFormState f = EvalForm({false, false, &fresh});
  EXPECT_TRUE(f.schemeVisible);
  EXPECT_FALSE(f.scheme);
  TCommonInfo r2;
  r2.CurDev = dvR2VzM;
  r2.Scheme = 2;
  f = EvalForm({true, false, &r2});
  // The rules read a "557Р2ВзМ-014" as read with no scheme, whatever its record says.
  EXPECT_FALSE(f.schemeVisible);
  EXPECT_TRUE(f.readAll);
  // The record is the session's to keep so: the rules only read it.
  EXPECT_EQ(r2.Scheme, 2);
  MarkReadWithoutConfiguration(r2);
  EXPECT_EQ(r2.Scheme, -1);
  EXPECT_TRUE(r2.IsRead);
}

TEST(MainForm, TabsByKind) {
  using P = TPage;
  const auto caps = [](TCmdDevice dv, bool fuel) {
    std::vector<std::pair<std::string, P>> out;
    for (const auto& t : TabsFor(dv, fuel)) out.emplace_back(t.caption, t.page);
    return out;
  };
  EXPECT_EQ(caps(dv740, false), (std::vector<std::pair<std::string, P>>{
                                    {"Конфигурация", P::Config}, {"Параметры", P::Params}, {"Терминал", P::Terminal}}));
  EXPECT_EQ(caps(dv740, true)[2], (std::pair<std::string, P>{"Налив", P::Fuel}));
  EXPECT_EQ(caps(dv740, true).size(), 4u);
  EXPECT_EQ(caps(dvR2VzM, false)[0].first, "Тестирование");
}

TEST(MainForm, AdminPasswordMenuAndModePanel) {
  for (TCmdDevice dv : {dvNull, dv557, dv557R, dv740, dvTQ}) EXPECT_TRUE(HasAdminPasswordMenu(dv)) << dv;
  for (TCmdDevice dv : {dv61244, dv288, dvR2VzM, dv871MC}) EXPECT_FALSE(HasAdminPasswordMenu(dv)) << dv;
  EXPECT_EQ(ModePanelText(dv740, true, "ttyUSB0"), "Режим настройки");
  EXPECT_EQ(ModePanelText(dv740, false, "ttyUSB0"), "Рабочий режим");
  EXPECT_EQ(ModePanelText(dv61244, true, "ttyUSB0"), "ttyUSB0");
}

TEST(MainForm, ConnectDialogByKindAndMode) {
  const auto st = [](TCmdDevice dv, bool s) {
    const TConnectDialogState c = ConnectDialogState(dv, s);
    return std::make_tuple(c.caption, c.editable, c.leaves);
  };
  EXPECT_EQ(st(dv740, true), std::make_tuple(std::string("Выйти"), false, true));
  EXPECT_EQ(st(dv740, false), std::make_tuple(std::string("Войти"), true, false));
  EXPECT_EQ(st(dvNull, false), std::make_tuple(std::string("OK"), true, false));
  EXPECT_EQ(st(dv61244, true), std::make_tuple(std::string("OK"), true, false));
}

TEST(ConnectionRules, TimeoutTypedOrStored) {
  const std::tuple<const char*, int, const char*> typed[] = {
      {"400", 400, ""},
      {"1", 1, ""},
      {"60000", 60000, ""},
      {"0", 0, "Таймаут должен быть от 1 до 60000 мс"},
      {"-5", 0, "Таймаут должен быть от 1 до 60000 мс"},
      {"60001", 0, "Таймаут должен быть от 1 до 60000 мс"},
      {"99999999999999999999", 0, "Ожидается целое число"},
      {"4оо", 0, "Ожидается целое число"},
      {"", 0, "Ожидается целое число"},
  };
  for (const auto& [text, value, error] : typed) {
    const TTimeoutInput t = ParseTimeout(text);
    EXPECT_EQ(t.error, error) << text;
    EXPECT_EQ(t.value.value_or(0), value) << text;
  }
  EXPECT_EQ(TimeoutFromSettings(0), 400);
  EXPECT_EQ(TimeoutFromSettings(-1), 400);
  EXPECT_EQ(TimeoutFromSettings(3600000), 400);
  EXPECT_EQ(TimeoutFromSettings(250), 250);
}

TEST(ConnectionRules, Passwords) {
  EXPECT_EQ(PasswordFromConnectField(""), 0u);
  EXPECT_EQ(PasswordFromConnectField("4321"), 4321u);
  EXPECT_EQ(PasswordFromConnectField("12ab"), 0u);
  EXPECT_EQ(PasswordFromConnectField("4294967295"), 0u);  // beyond 32-bit signed
  EXPECT_EQ(PasswordFromPassField("4294967297"), 1u);      // kept to its lower 32 bits
  EXPECT_EQ(PasswordFromPassField("x"), 0u);
  EXPECT_EQ(NewAdminPassword("", ""), 0);
  EXPECT_EQ(NewAdminPassword("123", "124"), -1);
  EXPECT_EQ(NewAdminPassword("123456", "123456"), 123456);
  EXPECT_EQ(AdminPasswordFromText("1234567"), -1);
  EXPECT_EQ(AdminPasswordFromText("-12"), -1);
  EXPECT_EQ(AdminPasswordFromText("000042"), 42);
}

// Empty fields reset the password: asked first and told as a reset, never as
// "установлен".
TEST(ConnectionRules, AdminPasswordChangeAsksBeforeAReset) {
  struct Case {
    const char* first;
    const char* confirm;
    std::int64_t password;
    const char* question;
    const char* done;
  } cases[] = {
      {"", "", 0, "Сбросить пароль администратора?", "Пароль администратора сброшен"},
      {"000000", "000000", 0, "", "Пароль администратора сброшен"},
      {"4321", "4321", 4321, "", "Новый пароль администратора установлен"},
      {"4321", "", -1, "", ""},
      {"1234567", "1234567", -1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + "/" + c.confirm);
    const TAdminPasswordChange r = AdminPasswordChange(c.first, c.confirm);
    EXPECT_EQ(r.password, c.password);
    EXPECT_EQ(r.question, c.question);
    EXPECT_EQ(r.doneText, c.done);
  }
}

}  // namespace
}  // namespace kelmar
