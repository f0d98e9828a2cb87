// The serial ports present on this machine: on Linux from a sysfs tty folder
// (the folder arguments below), on Windows from the registry's SERIALCOMM
// key (the folder arguments are not used there).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kelmar {

// Names of real serial ports under a sysfs tty folder: ports backed by a
// device (USB, ACM, platform UARTs); ttyS* only when the driver reports a
// UART behind it, not the dozens of phantom legacy ports.
std::vector<std::string> ListSerialPortNames(
    const std::filesystem::path& sysClassTty = "/sys/class/tty");

// The system's serial ports, sorted; false, with none, when the system's list
// cannot be read.
bool SystemPortNames(std::vector<std::string>& names,
                     const std::filesystem::path& sysClassTty = "/sys/class/tty");

// Sorts by port number: the number formed by all digits of the name, in order;
// a name without digits counts as 1000. Equal numbers keep name order.
void SortPortNames(std::vector<std::string>& names);

// The sorted names, each followed by "\r\n". False, with an empty text, when
// the system's port list cannot be read.
bool EnumComPorts(std::string& ports,
                  const std::filesystem::path& sysClassTty = "/sys/class/tty");

// The stable names udev gives serial adapters (/dev/serial/by-id/...), as full
// paths sorted by name; none when the folder is missing, and none on Windows.
std::vector<std::string> ListSerialByIdLinks(
    const std::filesystem::path& byIdDir = "/dev/serial/by-id");

// What a technician is offered to pick: the listed ports, then the stable
// by-id names of the same adapters. False when the port list cannot be read.
bool OfferedPortNames(std::vector<std::string>& names,
                      const std::filesystem::path& sysClassTty = "/sys/class/tty",
                      const std::filesystem::path& byIdDir = "/dev/serial/by-id");

}  // namespace kelmar
