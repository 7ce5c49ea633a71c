#pragma once
// Serial devices present on this machine: /dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*,
// with their stable /dev/serial/by-id names and sysfs descriptions.
#include <optional>
#include <string>
#include <vector>

namespace murivel::platform {

enum class PortAccess { kOpenable, kNoPermission, kBusy, kAbsent };

struct SerialDevice {
  std::string path;         // /dev/ttyUSB0
  int index = -1;           // its 0-based COM index, -1 when it has none
  std::string stable_name;  // /dev/serial/by-id/... or empty
  std::string description;  // maker and product from sysfs, or empty
  PortAccess access = PortAccess::kAbsent;
};

// The COM index of a device path (symbolic links followed): ttyS n is n, ttyUSB n
// is 32 + n, ttyACM n is 64 + n; none for other devices.
std::optional<int> com_index_of(const std::string& path);

// Whether the device can be opened for reading and writing now. The test opens
// without changing the line settings and closes at once.
PortAccess probe_serial_device(const std::string& path);

// The devices under `dev_dir` (sysfs and by-id looked up beside it).
std::vector<SerialDevice> list_serial_devices(const std::string& dev_dir = "/dev",
                                              const std::string& sys_dir = "/sys/class/tty");

// A token that changes when a serial device is plugged in or removed.
std::string serial_devices_token(const std::string& dev_dir = "/dev");

}  // namespace murivel::platform
