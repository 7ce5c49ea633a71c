/*
 * Enumerates serial devices under a /dev-like folder and describes each: its COM index, a stable
 * /dev/serial/by-id name, a USB maker and product read from a sysfs-like folder, and whether it
 * can be opened. com_index_of uses the same family bases as com_device, so an index maps to the
 * same device in both directions. serial_devices_token gives a short string that changes when USB
 * or ACM devices come or go.
 */
#include "platform/serial_ports.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

namespace murivel::platform {
namespace fs = std::filesystem;
namespace {

struct Family {
  std::string_view prefix;
  int base;
};
// The bases match com_device: ttyS from 0, ttyUSB from 32, ttyACM from 64.
constexpr Family kFamilies[] = {{"ttyS", 0}, {"ttyUSB", 32}, {"ttyACM", 64}};
constexpr int kPerFamily = 32;

std::string first_line(const fs::path& p) {
  std::ifstream in(p);
  std::string s;
  std::getline(in, s);
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// Maker and product of a USB serial device: the first USB device folder above
// the tty's device that names them.
std::string usb_description(const fs::path& sys_tty) {
  std::error_code ec;
  fs::path dev = fs::canonical(sys_tty / "device", ec);
  if (ec) return {};
  // Walks up at most four parent folders and takes the first one that has a product file.
  for (int up = 0; up < 4 && !dev.empty(); ++up, dev = dev.parent_path()) {
    const std::string product = first_line(dev / "product");
    if (product.empty()) continue;
    const std::string maker = first_line(dev / "manufacturer");
    return maker.empty() ? product : maker + " " + product;
  }
  return {};
}

}  // namespace

std::optional<int> com_index_of(const std::string& path) {
  std::error_code ec;
  // Links are followed first, so a by-id name maps to the index of the device it points to.
  fs::path p = fs::weakly_canonical(path, ec);
  if (ec) p = path;
  const std::string name = p.filename().string();
  for (const auto& f : kFamilies) {
    // The first family whose prefix matches decides; "ttyUSB0" does not start with "ttyS", so the
    // order is safe.
    if (!name.starts_with(f.prefix)) continue;
    const std::string digits = name.substr(f.prefix.size());
    // One or two digits only, e.g. ttyUSB3 gives 35, while ttyS123 and ttyS40 give none.
    if (digits.empty() || digits.size() > 2 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    const int n = std::stoi(digits);
    if (n >= kPerFamily) return std::nullopt;
    return f.base + n;
  }
  return std::nullopt;
}

PortAccess probe_serial_device(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // The reason for a failed open picks the answer; any other error counts as absent.
    if (errno == EACCES || errno == EPERM) return PortAccess::kNoPermission;
    if (errno == EBUSY) return PortAccess::kBusy;
    return PortAccess::kAbsent;
  }
  // A ttyS without a UART behind it opens but answers no line settings.
  termios tio{};
  const bool real = ::tcgetattr(fd, &tio) == 0;
  ::close(fd);
  return real ? PortAccess::kOpenable : PortAccess::kAbsent;
}

std::vector<SerialDevice> list_serial_devices(const std::string& dev_dir,
                                              const std::string& sys_dir) {
  std::vector<SerialDevice> out;
  std::error_code ec;
  // Stable names first, keyed by the device they point to.
  std::vector<std::pair<std::string, std::string>> by_id;
  for (const auto& e : fs::directory_iterator(fs::path(dev_dir) / "serial" / "by-id", ec)) {
    std::error_code ec2;
    const fs::path target = fs::canonical(e.path(), ec2);
    if (!ec2) by_id.emplace_back(target.filename().string(), e.path().string());
  }
  for (const auto& e : fs::directory_iterator(dev_dir, ec)) {
    const std::string name = e.path().filename().string();
    const auto index = com_index_of(e.path().string());
    if (!index || !name.starts_with("tty")) continue;
    std::error_code ec2;
    // Symbolic links in the folder are skipped, so only the real device node is listed.
    if (fs::is_symlink(e.path(), ec2)) continue;
    SerialDevice d;
    d.path = e.path().string();
    d.index = *index;
    for (const auto& [target, link] : by_id)
      if (target == name) d.stable_name = link;
    d.description = usb_description(fs::path(sys_dir) / name);
    d.access = probe_serial_device(d.path);
    out.push_back(std::move(d));
  }
  // Directory order is unspecified, so the list is sorted by COM index.
  std::sort(out.begin(), out.end(),
            [](const SerialDevice& a, const SerialDevice& b) { return a.index < b.index; });
  return out;
}

std::string serial_devices_token(const std::string& dev_dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dev_dir, ec)) {
    const std::string name = e.path().filename().string();
    // Only USB and ACM devices count, e.g. ttyUSB1 and ttyACM0 give "ttyACM0;ttyUSB1;" once
    // sorted.
    if (name.starts_with("ttyUSB") || name.starts_with("ttyACM")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::string token;
  for (const auto& n : names) token += n + ";";
  return token;
}

}  // namespace murivel::platform
