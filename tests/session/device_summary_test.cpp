// The session alone keeps the device summary (kind, whether the configuration
// is known, the scheme), from what it read or was given; and it hands every
// result over on a turn of the event loop of its own, when the device is idle.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "image/xml_tree.h"
#include "session/device_reads.h"
#include "session/image_ops.h"
#include "session/setup_mode.h"
#include "tests/session/session_fixture.h"

namespace kelmar {
namespace {

class DeviceSummary : public SessionTest {
 protected:
  void Connect(std::int32_t deviceType = 52) {
    sim::TDeviceOptions o;
    o.deviceType = deviceType;
    Start(o);
    TConnectRequest request;
    const TEnterResult r =
        Await<TEnterResult>([&](auto done) { kelmar::Connect(S(), request, nullptr, std::move(done)); });
    ASSERT_TRUE(r.Ok()) << r.text;
    id_ = r.id;
  }
  TOpResult Save() {
    const std::string file = (home_.Path() / "image.dev").string();
    return Await<TOpResult>([&](auto done) { SaveImage(S(), file, nullptr, std::move(done), {}); });
  }
  std::int64_t id_ = 0;
};

// What the summary says right after the entry, and what a save then puts in
// the image: a kind without a configuration counts as read, yet its image
// still names the device it came from.
TEST_F(DeviceSummary, EntryNamesTheKindAndTheSaveIdentifiesTheDevice) {
  struct Case {
    std::int32_t deviceType;
    TCmdDevice kind;
    bool readAtEntry;
    std::string kindName;
  };
  for (const Case& c : {Case{52, dv740, false, "740"}, Case{56, dvR2VzM, true, "R2VzM"}}) {
    SCOPED_TRACE(c.kindName);
    Connect(c.deviceType);
    EXPECT_EQ(S().Info().CurDev, c.kind);
    EXPECT_EQ(S().Info().IsRead, c.readAtEntry);
    const TOpResult saved = Save();
    ASSERT_TRUE(saved.Ok()) << saved.text;
    EXPECT_EQ(S().Document().DevTypeName(), c.kindName);
    EXPECT_GT(id_, 0);
    EXPECT_EQ(S().Document().ID(), id_);
    // After the save the configuration is known either way.
    EXPECT_TRUE(S().Info().IsRead);
    TearDown();
  }
}

TEST_F(DeviceSummary, ReadConfigurationSummarizesAndAnOpenedImageReplacesIt) {
  Connect();
  const TOpResult read = Await<TOpResult>([&](auto done) { ReadConfiguration(S(), nullptr, std::move(done)); });
  ASSERT_TRUE(read.Ok()) << read.text;
  EXPECT_TRUE(S().Info().IsRead);
  EXPECT_EQ(S().Info().CurDev, dv740);
  EXPECT_GT(S().Info().MaxNozzleCountPerSide, 0);

  auto image = std::make_unique<TXmlTree>();
  image->SetDevTypeName(CmdDeviceName(dv61244));
  S().InstallDocument(std::move(image));
  EXPECT_EQ(S().Info().CurDev, dv61244);
  EXPECT_TRUE(S().Info().IsRead);
  EXPECT_EQ(S().Info().MaxNozzleCountPerSide, 0);
  // Back from the image: the connected device's kind, nothing read.
  S().ForgetDeviceData();
  S().ReturnToConnectedKind();
  EXPECT_EQ(S().Info().CurDev, dv740);
  EXPECT_FALSE(S().Info().IsRead);
}

// The result comes once the worker has let the action go: the device is
// idle in it, so what it starts next (a wait for idle) goes on at once.
TEST_F(DeviceSummary, ResultsComeOnATurnOfTheirOwnWithTheDeviceIdle) {
  Connect();
  bool idleInResult = false, waitedAtOnce = false, done = false;
  ReadConfiguration(S(), nullptr, [&](const TOpResult&) {
    idleInResult = S().DeviceIdle();
    S().WhenIdle([&](bool idle) { waitedAtOnce = idle && !done; });
    done = true;
  });
  ASSERT_TRUE(Until([&] { return done; }));
  EXPECT_TRUE(idleInResult) << "the result came while the worker still held the action";
  EXPECT_TRUE(waitedAtOnce);
}

TEST_F(DeviceSummary, AResultThatThrowsEndsInTheWarning) {
  Connect();
  std::string warning;
  S().OnWarning = [&](const std::string& text) { warning = text; };
  ReadConfiguration(S(), nullptr, [](const TOpResult&) { throw std::runtime_error("Сбой в обработчике"); });
  ASSERT_TRUE(Until([&] { return !warning.empty(); }));
  EXPECT_EQ(warning, "Сбой в обработчике");
  // The session goes on: the next operation runs.
  const TOpResult again = Await<TOpResult>([&](auto d) { ReadConfiguration(S(), nullptr, std::move(d)); });
  EXPECT_TRUE(again.Ok()) << again.text;
}

}  // namespace
}  // namespace kelmar
