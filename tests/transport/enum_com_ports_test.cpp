#include "transport/enum_com_ports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kelmar {
namespace {

namespace fs = std::filesystem;

TEST(PortList, SortedByPortNumber) {
  std::vector<std::string> names{"COM10", "COM2", "COM1", "demo", "COM999", "COM1001"};
  SortPortNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"COM1", "COM2", "COM10", "COM999", "demo", "COM1001"}));
}

// A sysfs-like tree: real ports have a "device" link; legacy ttyS ports
// count only with a UART type.
class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("kelmar-sysfs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void Add(const std::string& name, bool device, int type = -1) {
    fs::create_directories(root_ / name);
    if (device) fs::create_directories(root_ / name / "device");
    if (type >= 0) std::ofstream(root_ / name / "type") << type << "\n";
  }

  fs::path root_;
};

TEST_F(FakeSysfs, OnlyRealPortsInNumberOrder) {
  Add("ttyUSB10", true);
  Add("ttyUSB2", true);
  Add("ttyACM0", true);
  Add("ttyS0", true, 4);   // a real UART
  Add("ttyS5", true, 0);   // phantom legacy port
  Add("tty3", false);      // virtual console
  Add("ptmx", false);
  EXPECT_EQ(ListSerialPortNames(root_),
            (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyUSB2", "ttyUSB10"}));
  std::string text;
  ASSERT_TRUE(EnumComPorts(text, root_));
  EXPECT_EQ(text, "ttyACM0\r\nttyS0\r\nttyUSB2\r\nttyUSB10\r\n");
}

TEST_F(FakeSysfs, MissingListIsAFailure) {
  std::string text = "old";
  EXPECT_FALSE(EnumComPorts(text, root_ / "nothing"));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(EnumComPorts(text, root_));  // an empty list is still a list
  EXPECT_EQ(text, "");
}

// The stable by-id names follow the ports they stand for; without the
// folder (no adapter plugged in) there are none.
TEST_F(FakeSysfs, OfferedNamesAddTheStableByIdLinks) {
  Add("ttyUSB0", true);
  const fs::path byId = root_ / "by-id";
  std::vector<std::string> names;
  ASSERT_TRUE(OfferedPortNames(names, root_, byId));
  EXPECT_EQ(names, (std::vector<std::string>{"ttyUSB0"}));
  fs::create_directories(byId);
  fs::create_symlink("../../ttyUSB0", byId / "usb-FTDI_FT232R-if00-port0");
  fs::create_symlink("../../ttyUSB1", byId / "usb-Orvex_288-if00");
  ASSERT_TRUE(OfferedPortNames(names, root_, byId));
  EXPECT_EQ(names, (std::vector<std::string>{"ttyUSB0", (byId / "usb-FTDI_FT232R-if00-port0").string(),
                                             (byId / "usb-Orvex_288-if00").string()}));
  EXPECT_FALSE(OfferedPortNames(names, root_ / "nothing", byId));
}

}  // namespace
}  // namespace kelmar
