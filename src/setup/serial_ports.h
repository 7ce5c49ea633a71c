#pragma once
// The serial ports the Setup dialog offers. The settings keep COM numbers;
// each Linux device has one (see platform::com_device), and the list shows the
// device with its stable name and description beside the number.
#include <string>
#include <vector>

#include "platform/serial_ports.h"

namespace murivel::setup {

inline constexpr std::string_view kPermissionHint =
    "Permission denied: add yourself to the dialout group and log in again";

struct PortEntry {
  int index = -1;       // 0-based COM index, -1 for "None"
  std::string label;    // what the list shows
  std::string device;   // the device path (empty for "None")
  bool usable = true;   // false: shown with its problem, cannot be chosen
  std::string problem;  // why it cannot be opened
};

// The list: COM1..COM8 (the current port always, the others when they can be
// opened), USB and ACM devices, ports refused for permission with the hint,
// then "None". `current` is the current 0-based index.
std::vector<PortEntry> port_list(const std::vector<platform::SerialDevice>& devices, int current);
std::vector<PortEntry> port_list(int current);  // the devices present now
// "COM3: /dev/ttyUSB0 - FT232R USB UART (usb-FTDI_...)" style label.
std::string port_label(const platform::SerialDevice& d);

}  // namespace murivel::setup
