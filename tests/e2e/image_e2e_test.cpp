// Device images end to end against the simulator: save, write back, the
// refusals of foreign images, and both over a flaky line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "device/service_actions.h"
#include "session/compare_image_chain.h"
#include "model/image_values.h"
#include "session/save_image_chain.h"
#include "parsinfo/param_list.h"
#include "support/device_fixture.h"
#include "support/temp_dir.h"
#include "support/timeouts.h"

namespace kelmar {
namespace {

using ::testing::StartsWith;

// Every configuration attribute and parameter value of a document, as lines.
std::vector<std::string> Contents(TXmlTree& doc) {
  std::vector<std::string> out;
  for (pugi::xml_node side : doc.Sides()) {
    std::string line = "SIDE";
    for (pugi::xml_attribute a : side.attributes()) line += std::string(" ") + a.name() + "=" + a.value();
    out.push_back(line);
    for (pugi::xml_node n : TXmlTree::Nozzles(side))
      out.push_back(std::string("Nozzle ") + n.attribute("addr").value() + " " + n.attribute("mode").value());
  }
  for (pugi::xml_node par : doc.Params())
    for (pugi::xml_node v : TXmlTree::ParValues(par)) {
      std::string line = std::string(v.attribute("addr").value()) + "=" + v.text().get();
      for (pugi::xml_node sub : v.children("sub")) line += std::string("|") + sub.text().get();
      out.push_back(line + " " + v.attribute("err").value());
    }
  return out;
}

// A restore restarts the device, and the lossy lines lose replies: both are
// silences on the way to an answer.
constexpr int kImageTimeoutMs = testing::kSomeSilenceTimeoutMs;

class ImageE2E : public DeviceChain {
 protected:
  void SetUp() override {
    Start(sim::TDeviceOptions{}, kImageTimeoutMs);
    ASSERT_EQ(Enter().err, 0);
  }
  TXmlTree& Doc() { return *Driver().XmlTree(); }

  // The save-image chain from a fresh catalogue.
  Done Backup(const std::filesystem::path& file) {
    TParamList list;
    TSaveImageChain chain(Dev(), Doc(), list);
    Done d;
    bool finished = false;
    chain.Start(file.string(), [&](const TErrCode& e, const std::string& t) {
      d.err = e;
      d.text = t;
      finished = true;
    });
    EXPECT_TRUE(ui_.processUntil([&] { return finished; }, std::chrono::seconds(120))) << "backup hangs";
    return d;
  }
  Done Restore(const std::filesystem::path& file) {
    std::string error;
    EXPECT_TRUE(Doc().LoadFromFile(file, error)) << error;
    return Run([&](TCompleteEvent c) { Dev().WriteImage(std::move(c), ImageReadOnlyCodes(Doc())); });
  }
  // The comparison of the open document with the device.
  std::vector<TImageDifference> Compare() {
    TCompareImageChain chain(Dev());
    std::vector<TImageDifference> diffs;
    bool finished = false;
    chain.Start(Doc(), [&](const TErrCode& e, const std::string& t, const std::vector<TImageDifference>& d) {
      EXPECT_EQ(e, 0) << t;
      diffs = d;
      finished = true;
    });
    EXPECT_TRUE(ui_.processUntil([&] { return finished; }, std::chrono::seconds(120))) << "the comparison never ended";
    return diffs;
  }
  std::vector<TorxValue> SideAddr(int side) { return device_->Value(orxRegCreate(102, {8, side})); }

  testing::TempDir dir_;
};

TEST_F(ImageE2E, RestoreBringsBackConfigurationAndParameters) {
  ASSERT_EQ(Backup(dir_ / "a.dev").text, "Образ устройства сохранен в файл");
  TXmlTree saved;
  std::string error;
  ASSERT_TRUE(saved.LoadFromFile(dir_ / "a.dev", error)) << error;

  // The device drifts away from its image.
  device_->SetValue(orxRegCreate(102, {8, 1}), {TorxValue::Int(9)});
  device_->SetValue(orxRegCreate(109, {1, 2, 8, 1}), {TorxValue::Int(1)});
  device_->SetValue(orxRegCreate(110, {8, 2}), {TorxValue::Currency({770000})});

  const Done w = Restore(dir_ / "a.dev");
  ASSERT_EQ(w.err, 0) << w.text;
  ASSERT_EQ(Backup(dir_ / "b.dev").err, 0);
  // The restart the restore caused counts itself in the power-on counter.
  const auto withoutCounter = [](std::vector<std::string> lines) {
    std::erase_if(lines, [](const std::string& l) { return l.rfind("111=", 0) == 0 || l.rfind("111.", 0) == 0; });
    return lines;
  };
  EXPECT_EQ(withoutCounter(Contents(Doc())), withoutCounter(Contents(saved)));
}

// A restore never sets the device clock back to the time the image was saved,
// and a comparison right after it lists nothing: not the clock, and not the
// read-only registers a restart changes by itself (the power-on counter).
TEST_F(ImageE2E, RestoreKeepsTheClockAndACompareAfterItIsEmpty) {
  ASSERT_EQ(Backup(dir_ / "a.dev").err, 0);
  const TorxValue clockReg = orxRegFromCode(125);
  std::vector<TorxValue> now = device_->Value(clockReg);
  ASSERT_EQ(now.size(), 6u);
  now[4] = TorxValue::Int(now[4].AsInt() == 59 ? 0 : now[4].AsInt() + 1);  // a minute on
  device_->SetValue(clockReg, now);
  device_->SetValue(orxRegCreate(110, {8, 2}), {TorxValue::Currency({770000})});
  const std::vector<TorxValue> powerOns = device_->Value(orxRegFromCode(111));

  const Done w = Restore(dir_ / "a.dev");
  ASSERT_EQ(w.err, 0) << w.text;
  EXPECT_EQ(device_->Value(clockReg), now) << "the clock was set back";
  EXPECT_NE(device_->Value(orxRegFromCode(111)), powerOns) << "the restore did not restart the device";

  const std::vector<TImageDifference> diffs = Compare();
  for (const TImageDifference& d : diffs) ADD_FAILURE() << d.what << " " << d.addr << ": " << d.image << " / " << d.device;
}

// One chain for a session: a second save writes at once (its completion
// comes before Start returns, no exchange); after a reset everything is read
// again; a chain dropped while its read runs is never called back.
TEST_F(ImageE2E, SaveChainKnowsWhatIsRead) {
  TParamList list;
  auto chain = std::make_unique<TSaveImageChain>(Dev(), Doc(), list);
  std::vector<std::string> texts;
  const auto save = [&](const std::filesystem::path& file) {
    chain->Start(file.string(), [&](const TErrCode& e, const std::string& t) {
      EXPECT_EQ(e, 0) << t;
      texts.push_back(t);
    });
  };
  save(dir_ / "a.dev");
  ASSERT_TRUE(ui_.processUntil([&] { return texts.size() == 1; }, std::chrono::seconds(120)));
  save(dir_ / "b.dev");
  ASSERT_EQ(texts.size(), 2u) << "read again";
  EXPECT_EQ(texts[1], "Образ устройства сохранен в файл");
  TXmlTree b;
  std::string error;
  ASSERT_TRUE(b.LoadFromFile(dir_ / "b.dev", error)) << error;
  EXPECT_FALSE(b.Params().empty()) << "saved without the parameter values";

  chain->Reset();
  save(dir_ / "c.dev");
  EXPECT_EQ(texts.size(), 2u) << "a reset chain must read again";
  ASSERT_TRUE(ui_.processUntil([&] { return texts.size() == 3; }, std::chrono::seconds(120)));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "c.dev"));

  chain->Reset();
  save(dir_ / "d.dev");
  chain.reset();
  ASSERT_TRUE(ui_.processUntil([&] { return Dev().IsIdle(); }, std::chrono::seconds(60)));
  ui_.processUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(texts.size(), 3u);
}

// The comparison reads the device beside the image: the image document
// stays as it was, and exactly the changed values are listed.
TEST_F(ImageE2E, CompareReadsIntoItsOwnDocument) {
  ASSERT_EQ(Backup(dir_ / "a.dev").err, 0);
  std::string error;
  ASSERT_TRUE(Doc().LoadFromFile(dir_ / "a.dev", error)) << error;
  const std::vector<std::string> before = Contents(Doc());
  device_->SetValue(orxRegCreate(102, {8, 2}), {TorxValue::Int(7)});
  device_->SetValue(orxRegCreate(110, {8, 2}), {TorxValue::Currency({770000})});

  const std::vector<TImageDifference> diffs = Compare();
  EXPECT_EQ(Contents(Doc()), before);
  ASSERT_EQ(diffs.size(), 2u);
  EXPECT_EQ(diffs[0].what, "Сторона 2: адрес");
  EXPECT_EQ(diffs[0].device, "7");
  EXPECT_EQ(diffs[1].addr, "110.-7.2");
  EXPECT_EQ(diffs[1].device, "77");
}

TEST_F(ImageE2E, ForeignImagesAreRefusedBeforeAnyWrite) {
  ASSERT_EQ(Backup(dir_ / "a.dev").err, 0);
  struct Case {
    const char* what;
    std::function<void(TXmlTree&)> change;
    const char* text;
  };
  const Case cases[] = {
      {"kind", [](TXmlTree& d) { d.SetDevTypeName("612-44"); },
       "Выбранный образ не соответствует данному типу устройства"},
      {"unknown kind", [](TXmlTree& d) { d.SetDevTypeName("740X"); },
       "Выбранный образ не соответствует данному типу устройства"},
      {"program variant",
       [](TXmlTree& d) { SetElementText(TXmlTree::ParValues(d.ParByCode("55"))[0], "9"); },
       "Выбранный образ не соответствует данному типу устройства (PrVar)"},
  };
  // A value or register the image cannot write is found before the
  // configuration goes out, and the text names the parameter.
  auto firstValueOf = [](TXmlTree& d, const char* code) { return TXmlTree::ParValues(d.ParByCode(code))[0]; };
  auto subOf = [](pugi::xml_node v, const char* type, const char* text) {
    SetElementText(v, {});
    pugi::xml_node sub = v.append_child("sub");
    SetAttribute(sub, "type", type);
    sub.text().set(text);
  };
  const Case unwritable[] = {
      {"integer that is no number",
       [&](TXmlTree& d) { subOf(firstValueOf(d, "222"), "3", "12abc"); },
       "Параметр 222 (222): Значение \"12abc\" не является целым числом"},
      {"decimal that is no number",
       [&](TXmlTree& d) { subOf(firstValueOf(d, "110"), "5", "x1"); },
       "Параметр 110 (110.-7.1): Значение \"x1\" не является числом"},
      {"register that does not parse",
       [&](TXmlTree& d) { SetAttribute(firstValueOf(d, "222"), "addr", "222.x"); },
       "Неверный адрес значения параметра 222: \"222.x\""},
      {"long text in an integer: cut short in the text",
       [&](TXmlTree& d) { subOf(firstValueOf(d, "222"), "3", (std::string(100000, '7') + "x").c_str()); },
       "Параметр 222 (222): Значение \"7777777777777777777777777777777777777777...\" не является целым числом"},
      {"value too long for any packet",  // a writable parameter: read-only ones are not sent at all
       [&](TXmlTree& d) { SetElementText(firstValueOf(d, "517"), std::string(5000, 'x')); },
       "Параметр 517 (517): значение \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" слишком длинное для "
       "записи в устройство"},
  };
  std::vector<const Case*> all;
  for (const Case& c : cases) all.push_back(&c);
  for (const Case& c : unwritable) all.push_back(&c);
  for (const Case* c : all) {
    SCOPED_TRACE(c->what);
    std::string error;
    ASSERT_TRUE(Doc().LoadFromFile(dir_ / "a.dev", error)) << error;
    c->change(Doc());
    SetAttribute(Doc().Sides()[0], "addr", "42");
    const Done w = Run([&](TCompleteEvent done) { Dev().WriteImage(std::move(done), ImageReadOnlyCodes(Doc())); });
    EXPECT_EQ(w.text, c->text);
    EXPECT_EQ(SideAddr(1), std::vector{TorxValue::Int(1)}) << "written anyway";
  }
}

// A write stopped by the user tells what reached the device by then: part
// of the configuration, the configuration and some parameters, or every
// parameter without the check of what was written.
TEST_F(ImageE2E, StoppedWriteTellsWhatWasWritten) {
  ASSERT_EQ(Backup(dir_ / "a.dev").err, 0);
  struct Case {
    const char* stopAt;  // the first progress step with this text stops the write
    std::string told;
  };
  const Case cases[] = {
      {"Запись общих параметров", "Прервано пользователем: конфигурация записана не полностью, параметры не записаны"},
      {"Запись параметров", "Прервано пользователем: записаны конфигурация и "},
      {"Чтение параметров", "Прервано пользователем: образ записан в устройство, записанные значения не проверены"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopAt);
    std::string error;
    ASSERT_TRUE(Doc().LoadFromFile(dir_ / "a.dev", error)) << error;
    Dev().OnProgress = [&c](const TProgressInfo& info, bool& abort) {
      if (info.Text == c.stopAt) abort = true;
    };
    std::string told;
    const Done w = Run([&](TCompleteEvent done) {
      Dev().WriteImage(
          [&told, done](TAction& a, const TErrCode& e) {
            told = static_cast<TActionWriteImage&>(a).WrittenBeforeStop();
            done(a, e);
          },
          ImageReadOnlyCodes(Doc()));
    });
    Dev().OnProgress = nullptr;
    EXPECT_EQ(w.err, errAborted);
    EXPECT_EQ(told.rfind(c.told, 0), 0u) << told;
  }
}

// Values the device refuses, and values that read back different, end the
// write with a text and are listed one by one; the read-only parameters of
// the image are not written at all.
TEST_F(ImageE2E, RefusedOrChangedValuesAreTold) {
  ASSERT_EQ(Backup(dir_ / "a.dev").err, 0);
  std::string error;
  ASSERT_TRUE(Doc().LoadFromFile(dir_ / "a.dev", error)) << error;
  // 250 refuses writes for now; 251 takes its value.
  sim::TRegisterDef busy;
  busy.code = 250;
  busy.temporarilyUnavailable = true;
  device_->Define(busy);
  pugi::xml_node params = Doc().Root().child("PARAMETERS");
  for (const char* code : {"250", "251"}) {
    pugi::xml_node par = params.append_child("PAR");
    SetAttribute(par, "code", code);
    pugi::xml_node v = par.append_child("value");
    SetAttribute(v, "addr", code);
    SetElementText(v, "7");
  }
  const std::size_t parsBefore = Doc().Params().size();

  std::vector<TImageWriteIssue> issues;
  const Done w = Run([&](TCompleteEvent done) {
    Dev().WriteImage(
        [&issues, done](TAction& a, const TErrCode& e) {
          issues = static_cast<TActionWriteImage&>(a).Issues();
          done(a, e);
        },
        ImageReadOnlyCodes(Doc()));
  });
  EXPECT_EQ(w.err, errText);
  ASSERT_EQ(issues.size(), 1u) << w.text;
  EXPECT_EQ(issues[0].code, "250");
  EXPECT_EQ(issues[0].text, "Параметр временно недоступен для записи");
  EXPECT_EQ(w.text,
            "Образ записан в устройство не полностью (ошибок: 1, параметры 250). Параметр 250 (250): Параметр "
            "временно недоступен для записи");
  EXPECT_EQ(device_->Value(orxRegFromCode(251)), std::vector{TorxValue::Int(7)});
  EXPECT_EQ(Doc().Params().size(), parsBefore) << "the write added elements to the image";
}

// A read-only value the device refuses is never passed over in silence: a
// restore that sends one (here without the catalogue's read-only list) ends
// with the parameters it refused, not with success.
TEST_F(ImageE2E, RefusedReadOnlyValuesAreNoSuccess) {
  ASSERT_EQ(Backup(dir_ / "a.dev").err, 0);
  std::string error;
  ASSERT_TRUE(Doc().LoadFromFile(dir_ / "a.dev", error)) << error;
  std::vector<TImageWriteIssue> issues;
  const Done w = Run([&](TCompleteEvent done) {
    Dev().WriteImage(
        [&issues, done](TAction& a, const TErrCode& e) {
          issues = static_cast<TActionWriteImage&>(a).Issues();
          done(a, e);
        },
        {});
  });
  EXPECT_EQ(w.err, errText);
  std::set<std::string> refused;
  for (const TImageWriteIssue& i : issues) refused.insert(i.code);
  for (const char* code : {"53", "111", "112", "113", "367", "385", "695"})
    EXPECT_TRUE(refused.count(code)) << code << " refused in silence: " << w.text;
  EXPECT_THAT(w.text, StartsWith("Образ записан в устройство не полностью"));
  EXPECT_NE(w.text.find("параметры 53, "), std::string::npos) << w.text;
}

// A device without register 55 gives an image without a program variant;
// that image goes back into such a device.
class VariantlessImageE2E : public ImageE2E {
 protected:
  void SetUp() override {
    sim::TDeviceOptions o;
    o.missingRegisters = {55};
    Start(o, kImageTimeoutMs);
    ASSERT_EQ(Enter().err, 0);
  }
};

TEST_F(VariantlessImageE2E, ImageWithoutVariantWritesBack) {
  ASSERT_EQ(Backup(dir_ / "a.dev").err, 0);
  ASSERT_TRUE(Doc().ParByCode("55"));
  const Done w = Restore(dir_ / "a.dev");
  EXPECT_EQ(w.err, errOk) << w.text;
}

// A few percent of the replies lost, broken or preceded by noise: every run
// either succeeds or ends with a text, in bounded time, and a saved file is
// either complete and signed or not there at all.
TEST_F(ImageE2E, FlakyLineNeverLeavesAPartialImage) {
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    sim::TLineFaults f;
    f.dropPercent = 3;
    f.corruptPercent = 3;
    f.noisePercent = 3;
    f.seed = seed;
    line_->SetFaults(f);
    const std::filesystem::path file = dir_ / ("flaky" + std::to_string(seed) + ".dev");
    const Done b = Backup(file);
    if (b.err == errOk) {
      TXmlTree back;
      std::string error;
      EXPECT_TRUE(back.LoadFromFile(file, error)) << error;
      const Done r = Restore(file);
      if (r.err != errOk) {
        EXPECT_FALSE(r.text.empty());
      }
    } else {
      EXPECT_FALSE(b.text.empty());
      EXPECT_FALSE(std::filesystem::exists(file));
    }
    line_->SetFaults({});
    // The link may have been left mid-way: the device must still be reachable.
    if (!device_->Initialised()) {
      ASSERT_EQ(Enter().err, 0);
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
    EXPECT_EQ(entry.path().extension(), ".dev") << "left behind: " << entry.path();
}

// The line as it really is: a device with passwords behind a converter that
// echoes every request, or behind a line whose noise looks like the start of
// a packet. Setup-mode entry with identification, a backup and a signed write
// all go through.
class RealLineE2E : public ImageE2E, public ::testing::WithParamInterface<const char*> {
 protected:
  static constexpr std::uint32_t kPassword = 31337;
  void SetUp() override {
    sim::TDeviceOptions o;
    o.adminPassword = kPassword;
    Start(o, kImageTimeoutMs);
    Dev().SetPass(kPassword);
  }
  sim::TLineFaults Faults() const {
    sim::TLineFaults f;
    const std::string kind = GetParam();
    if (kind == "echo") f.echo = true;
    if (kind == "header-like noise") f.noise = "\xD5";
    if (kind == "echo and noise") {
      f.echo = true;
      f.noise = std::string("\xD0\x00\xD9", 3);
    }
    return f;
  }
};

TEST_P(RealLineE2E, IdentifyBackupAndSignedWrite) {
  line_->SetFaults(Faults());
  const Done entered = Enter();
  ASSERT_EQ(entered.err, 0) << entered.text;
  EXPECT_EQ(Dev().ID(), device_->Options().id);
  EXPECT_EQ(Dev().DevType(), dv740);

  const Done b = Backup(dir_ / "a.dev");
  ASSERT_EQ(b.err, 0) << b.text;
  const std::vector<std::string> seen = Contents(Doc());
  line_->SetFaults({});
  ASSERT_EQ(Backup(dir_ / "clean.dev").err, 0);
  EXPECT_EQ(seen, Contents(Doc()));

  line_->SetFaults(Faults());
  TParRec par;
  par.InitForWrite(orxRegFromCode(101), TValueEx(TorxValue::Int(42)));
  const Done w = Run([&](TCompleteEvent c) { Dev().WriteRandParam(par, std::move(c)); });
  EXPECT_EQ(w.err, 0) << w.text;
  EXPECT_EQ(device_->Value(orxRegFromCode(101)), std::vector{TorxValue::Int(42)});
}

INSTANTIATE_TEST_SUITE_P(Lines, RealLineE2E,
                         ::testing::Values("echo", "header-like noise", "echo and noise"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == ' ' || c == '-') c = '_';
                           return name;
                         });

// A soak with fixed seeds: 5 % of the replies lost, 5 % broken, some after
// header-like noise. Each backup ends with the right image or a clear text,
// in bounded time, and never leaves a partial file; nearly all succeed.
TEST_F(ImageE2E, SeededBackupsOverALossyLine) {
  ASSERT_EQ(Backup(dir_ / "clean.dev").err, 0);
  const std::vector<std::string> clean = Contents(Doc());
  int succeeded = 0;
  std::string failures;
  const std::uint32_t kRuns = 20;
  for (std::uint32_t seed = 1; seed <= kRuns; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    sim::TLineFaults f;
    f.dropPercent = 5;
    f.corruptPercent = 5;
    f.noisePercent = 5;
    f.seed = seed;
    line_->SetFaults(f);
    const std::filesystem::path file = dir_ / ("soak" + std::to_string(seed) + ".dev");
    const Done b = Backup(file);
    if (b.err == errOk) {
      ++succeeded;
      TXmlTree back;
      std::string error;
      ASSERT_TRUE(back.LoadFromFile(file, error)) << error;
      EXPECT_EQ(Contents(back), clean);
    } else {
      failures += "seed " + std::to_string(seed) + ": " + b.text + "\n";
      EXPECT_FALSE(b.text.empty());
      EXPECT_FALSE(std::filesystem::exists(file));
    }
  }
  EXPECT_GE(succeeded, 19) << failures;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
    EXPECT_EQ(entry.path().extension(), ".dev") << "left behind: " << entry.path();
}

}  // namespace
}  // namespace kelmar
