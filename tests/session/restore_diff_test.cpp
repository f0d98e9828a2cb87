// A restore writes only what differs from the device it has just read: one
// changed value is one write and no restart, an equal image writes nothing,
// a changed configuration or "write all" writes everything, the price
// format follows a written cost format, and the journal lists what went out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/event_loop_dispatcher.h"
#include "image/xml_tree.h"
#include "model/image_compare.h"
#include "model/restore_plan.h"
#include "session/save_image_chain.h"
#include "session/device_writes.h"
#include "session/image_ops.h"
#include "session/service_session.h"
#include "session/setup_mode.h"
#include "sim/sim_line.h"
#include "support/temp_dir.h"
#include "support/timeouts.h"

namespace kelmar {
namespace {

namespace fs = std::filesystem;

class RestoreDiff : public ::testing::Test {
 protected:
  void SetUp() override {
    // The journal and the snapshots go into the test's own folder.
    if (const char* was = std::getenv("XDG_DATA_HOME")) savedHome_ = was;
    ::setenv("XDG_DATA_HOME", (dir_.Path() / "data").c_str(), 1);
    device_ = std::make_unique<sim::TOrvexDevice>(sim::TDeviceOptions{});
    device_->AddStandardRegisters();
    line_ = std::make_unique<sim::TSimLine>(*device_);
    line_->Start();
    TSessionSettings settings;
    settings.timeoutMs = testing::kSomeSilenceTimeoutMs;  // the configuration write restarts the device
    settings.frontEnd = "CLI";
    settings.checkReopenedPort = false;
    s_ = std::make_unique<TServiceSession>(ui_, settings);
    s_->LoadDatabase({});
    ASSERT_EQ(s_->OpenPort(line_->SlavePath()), "");
    TEnterResult entered;
    bool finished = false;
    EnterSetupMode(*s_, false, false, nullptr, [&](const TEnterResult& r) {
      entered = r;
      finished = true;
    });
    ASSERT_TRUE(Wait(finished));
    ASSERT_TRUE(entered.Ok()) << entered.text;
    // The image: what the device holds now.
    TOpResult saved;
    finished = false;
    SaveImage(*s_, File(), nullptr, [&](const TOpResult& r) {
      saved = r;
      finished = true;
    });
    ASSERT_TRUE(Wait(finished));
    ASSERT_TRUE(saved.Ok()) << saved.text;
  }
  void TearDown() override {
    s_.reset();
    line_.reset();
    if (savedHome_.empty()) ::unsetenv("XDG_DATA_HOME");
    else ::setenv("XDG_DATA_HOME", savedHome_.c_str(), 1);
  }

  bool Wait(const bool& finished) {
    return ui_.processUntil([&] { return finished; }, std::chrono::seconds(120));
  }
  std::string File() const { return (dir_.Path() / "image.dev").string(); }

  // The first value's register of a parameter in the saved image.
  std::string FirstRegister(const char* code) {
    TXmlTree image;
    std::string error;
    EXPECT_TRUE(image.LoadFromFile(File(), error)) << error;
    return TXmlTree::ParValues(image.ParByCode(code)).at(0).attribute("addr").value();
  }
  // Changes the device behind the image's back, as a technician would.
  void WriteOnDevice(const std::string& line) {
    TOpResult r;
    bool finished = false;
    WriteRegisters(*s_, line, nullptr, [&](const TOpResult& w) {
      r = w;
      finished = true;
    });
    ASSERT_TRUE(Wait(finished));
    ASSERT_TRUE(r.Ok()) << line << ": " << r.text;
  }
  TRestoreResult Restore(const TWriteOptions& options) {
    std::string error;
    EXPECT_TRUE(s_->Document().LoadFromFile(File(), error)) << error;
    TRestoreResult out;
    bool finished = false;
    RestoreImage(*s_, options, nullptr, [&](const TRestoreResult& r) {
      out = r;
      finished = true;
    });
    EXPECT_TRUE(Wait(finished)) << "the restore never ended";
    return out;
  }
  // The image compared with the device as "diff" does.
  std::vector<TImageDifference> Differences() {
    std::string error;
    TXmlTree image;
    EXPECT_TRUE(image.LoadFromFile(File(), error)) << error;
    std::vector<TImageDifference> out;
    bool finished = false;
    CompareImage(*s_, image, nullptr, [&](const TOpResult& r, const std::vector<TImageDifference>& d) {
      EXPECT_TRUE(r.Ok()) << r.text;
      out = d;
      finished = true;
    });
    EXPECT_TRUE(Wait(finished));
    return out;
  }
  std::int64_t PowerOns() const { return TValueEx(device_->Value(orxRegFromCode(111)).at(0)).AsInt64(); }
  std::vector<TJournalEntry> Journal() const { return s_->Journal().List({}); }
  static std::size_t Snapshots(const fs::path& data) {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(data / "Orvex" / "Kelmar740" / "snapshots", ec))
      n += e.path().extension() == ".dev";
    return n;
  }

  testing::TempDir dir_;
  std::string savedHome_;
  TEventLoopDispatcher ui_;
  std::unique_ptr<sim::TOrvexDevice> device_;
  std::unique_ptr<sim::TSimLine> line_;
  std::unique_ptr<TServiceSession> s_;
};

std::string OneOf(std::size_t total) { return "из " + std::to_string(total); }

// One value changed on the device: that value alone goes back, the device
// does not restart, and the journal lists that value with its old one.
TEST_F(RestoreDiff, OneChangedValueIsTheOnlyWrite) {
  const std::string reg = FirstRegister("110");
  WriteOnDevice("C2 R" + reg + " 7");
  const std::int64_t powerOns = PowerOns();
  const std::size_t entries = Journal().size();

  const TRestoreResult r = Restore({});
  ASSERT_TRUE(r.Ok()) << r.text;
  EXPECT_EQ(r.valuesWritten, 1u);
  EXPECT_GT(r.valuesTotal, 100u);
  EXPECT_FALSE(r.configWritten);
  EXPECT_EQ(r.summary, "записано 1 значение " + OneOf(r.valuesTotal) + ", конфигурация совпадает, не записывалась");
  EXPECT_EQ(RestoreResultText(r), "Образ успешно записан в устройство: " + r.summary);
  EXPECT_EQ(PowerOns(), powerOns) << "the device restarted";
  EXPECT_TRUE(Differences().empty()) << "the device is not the image";

  const std::vector<TJournalEntry> after = Journal();
  ASSERT_EQ(after.size(), entries + 1);
  const TJournalEntry& e = after.front();
  EXPECT_EQ(e.operation, "Восстановление образа");
  EXPECT_EQ(e.result, kJournalDone);
  EXPECT_FALSE(e.snapshot.empty());
  ASSERT_EQ(e.values.size(), 1u) << "the journal lists only what was written";
  EXPECT_EQ(e.values[0].instance, reg);
  EXPECT_EQ(e.values[0].oldValue, "7");
}

// An image equal to the device writes nothing, says so and leaves no journal entry.
TEST_F(RestoreDiff, EqualImageWritesNothing) {
  const std::int64_t powerOns = PowerOns();
  const std::size_t entries = Journal().size();
  const TRestoreResult r = Restore({});
  ASSERT_TRUE(r.Ok()) << r.text;
  EXPECT_EQ(r.outcome, TWriteOutcome::NothingToWrite);
  EXPECT_EQ(r.valuesWritten, 0u);
  EXPECT_EQ(RestoreResultText(r), "Образ совпадает с устройством, ничего не записано");
  EXPECT_EQ(PowerOns(), powerOns);
  EXPECT_EQ(Journal().size(), entries);
}

// What else makes a restore write everything: a configuration that differs
// (the device restarts with it, so what was read before no longer holds),
// or the user asking for all.
TEST_F(RestoreDiff, ChangedConfigurationOrWriteAllWritesEverything) {
  struct Case {
    const char* name;
    bool changeConfig;
    bool writeAll;
  };
  for (const Case& c : {Case{"configuration", true, false}, Case{"all", false, true}}) {
    SCOPED_TRACE(c.name);
    if (c.changeConfig) WriteOnDevice("C2 R102.-7.1 9");
    const std::int64_t powerOns = PowerOns();
    TWriteOptions options;
    options.writeAll = c.writeAll;
    const TRestoreResult r = Restore(options);
    ASSERT_TRUE(r.Ok()) << r.text;
    EXPECT_TRUE(r.configWritten);
    EXPECT_EQ(r.valuesWritten, r.valuesTotal);
    EXPECT_EQ(r.summary, "записано " + std::to_string(r.valuesTotal) + " значений " + OneOf(r.valuesTotal) +
                             ", конфигурация записана");
    EXPECT_EQ(PowerOns(), powerOns + 1) << "the configuration was applied once";
    EXPECT_TRUE(Differences().empty());
  }
}

// A written cost format resets the price format: every value of 445 goes
// again after 446, and the device ends with both as the image has them.
TEST_F(RestoreDiff, CostFormatTakesThePriceFormatAlong) {
  TXmlTree image;
  std::string error;
  ASSERT_TRUE(image.LoadFromFile(File(), error)) << error;
  const std::size_t priceFormats = TXmlTree::ParValues(image.ParByCode("445")).size();
  ASSERT_GT(priceFormats, 0u);
  WriteOnDevice("C2 R" + FirstRegister("446") + " 52");
  const TRestoreResult r = Restore({});
  ASSERT_TRUE(r.Ok()) << r.text;
  EXPECT_EQ(r.valuesWritten, 1 + priceFormats);
  EXPECT_FALSE(r.configWritten);
  const std::vector<TJournalEntry> entries = Journal();
  ASSERT_FALSE(entries.empty());
  std::vector<std::string> codes;
  for (const TChangeValue& v : entries.front().values) codes.push_back(v.code);
  std::vector<std::string> expected(priceFormats, "445");
  expected.push_back("446");
  EXPECT_EQ(codes, expected) << "in the image's order";
  EXPECT_TRUE(Differences().empty());
}

// Without a snapshot the device is still read for the comparison, and no
// file is saved.
TEST_F(RestoreDiff, WithoutSnapshotStillCompares) {
  WriteOnDevice("C2 R" + FirstRegister("110") + " 7");
  const fs::path data = dir_.Path() / "data";
  const std::size_t before = Snapshots(data);
  TWriteOptions options;
  options.snapshot = false;
  const TRestoreResult r = Restore(options);
  ASSERT_TRUE(r.Ok()) << r.text;
  EXPECT_EQ(r.valuesWritten, 1u);
  EXPECT_EQ(Snapshots(data), before);
  ASSERT_FALSE(Journal().empty());
  EXPECT_TRUE(Journal().front().snapshot.empty());
  EXPECT_TRUE(Differences().empty());
}

// The question before the first write sees what will be written; "no"
// writes nothing, "all" writes everything.
TEST_F(RestoreDiff, QuestionSeesThePlanAndDecides) {
  WriteOnDevice("C2 R" + FirstRegister("110") + " 7");
  struct Case {
    bool write, all;
    std::size_t entriesAdded;
    bool allWritten;
  };
  for (const Case& c : {Case{false, false, 0, false}, Case{true, true, 1, true}}) {
    SCOPED_TRACE(c.write);
    const std::size_t entries = Journal().size();
    std::size_t asked = 0, told = 0;
    TWriteOptions options;
    options.confirmRestore = [&](const TRestorePlan& plan, std::function<void(bool, bool)> answer) {
      ++asked;
      told = plan.valuesWritten;
      answer(c.write, c.all);
    };
    const TRestoreResult r = Restore(options);
    EXPECT_EQ(asked, 1u);
    EXPECT_EQ(told, 1u) << "the question names the values that differ";
    EXPECT_EQ(Journal().size(), entries + c.entriesAdded);
    if (!c.write) {
      EXPECT_EQ(r.outcome, TWriteOutcome::Declined);
      EXPECT_FALSE(r.Ok());
      EXPECT_FALSE(Differences().empty()) << "declined, yet written";
      continue;
    }
    ASSERT_TRUE(r.Ok()) << r.text;
    EXPECT_EQ(r.valuesWritten, r.valuesTotal);
    EXPECT_TRUE(Differences().empty());
  }
}

// The plan's counts in words, Russian numerals included.
TEST(RestoreSummaryText, CountsAndConfiguration) {
  struct Case {
    std::size_t written;
    bool config;
    const char* text;
  };
  const Case cases[] = {
      {1, false, "записано 1 значение из 756, конфигурация совпадает, не записывалась"},
      {3, false, "записано 3 значения из 756, конфигурация совпадает, не записывалась"},
      {11, false, "записано 11 значений из 756, конфигурация совпадает, не записывалась"},
      {21, true, "записано 21 значение из 756, конфигурация записана"},
      {0, true, "записано 0 значений из 756, конфигурация записана"},
      {0, false, "Образ совпадает с устройством, ничего не записано"},
  };
  for (const Case& c : cases) {
    TRestorePlan plan;
    plan.valuesWritten = c.written;
    plan.valuesTotal = 756;
    plan.write.config = c.config;
    EXPECT_EQ(RestoreSummary(plan), c.text);
  }
}

}  // namespace
}  // namespace kelmar
