#pragma once
// The Remote Configuration dialog's model: reads a unit's configuration and
// interface records, checks the controls, offers to adopt the unit's address
// and secret for the remote link, and writes the record only when a byte changed.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/unit_port.h"
#include "setup/config_record.h"

namespace murivel::setup {

inline constexpr std::uint8_t kFnWriteConfig = 38;
inline constexpr std::string_view kReadFailed = "Unable to read remote configuration";
inline constexpr std::string_view kRereadFailed = "Unable to re-read remote configuration";
inline constexpr std::string_view kReadTitle = "Remote config";
inline constexpr std::string_view kAdoptTitle = " IP settings";
inline constexpr std::string_view kAdoptQuestion = "Set IP settings to match remote and save";
inline constexpr std::string_view kUpdateTitle = "Config";
inline constexpr std::string_view kUpdateQuestion = "Update remote configuration";
inline constexpr std::uint16_t kDefaultServerPort = 5000;

// The remote link as the program holds it (settings Address, TCP and Key).
struct RemoteLink {
  std::uint32_t address = 0;  // network order
  std::uint16_t port = 0;
  std::string key;
};

// What the model asks of the program around it.
class ConfigHost {
 public:
  virtual ~ConfigHost() = default;
  // A Yes/No question; true for Yes.
  virtual bool ask(std::string_view title, std::string_view text) = 0;
  virtual RemoteLink remote_link() const = 0;
  // Yes to kAdoptQuestion: store these and write the settings file.
  virtual Status adopt_remote_link(const RemoteLink& link) = 0;
  // After the record went to the unit: the program's secret follows it.
  virtual void set_shared_secret(const std::string& key) = 0;
  virtual void set_current_unit(int unit) = 0;
};

// Whether OK must offer to adopt the unit's address: the address to compare is
// the actual (leased) one with DHCP on, else the new host address; 0 and
// all ones never ask.
struct AdoptCheck {
  bool ask = false;
  Ipv4 address{};
};
AdoptCheck check_remote_link(const ConfigBytes& record, const std::optional<InterfaceState>& actual,
                             const RemoteLink& link);

class RemoteConfig {
 public:
  // `current` is the program's current unit; all units (-1) reads the primary
  // unit, so nothing here ever goes to every unit.
  RemoteConfig(UnitPort& port, ConfigHost& host, int current, std::array<std::uint8_t, 4> installed,
               int master);

  // Reads both records of the selected unit. On failure the message is kReadFailed.
  Status read();
  // A unit button: makes that unit current and reads it anew.
  Status choose_unit(int unit);

  struct ApplyResult {
    std::vector<Field> errors;  // red "Error" labels; nothing was sent or asked
    bool adopted = false;       // the settings took the unit's address and secret
    bool written = false;       // the record went to the unit
    Status status;              // a settings file that could not be written
  };
  // OK and Apply: check, offer to adopt, write when a byte changed. Without a
  // record read from the selected unit nothing is asked or sent (status kReadFailed):
  // the controls may still show another unit's values.
  ApplyResult apply(const ConfigForm& form);
  // Apply then reads again; the message is kRereadFailed.
  Status reread();

  int unit() const { return unit_; }
  // The unit the program selects again when the dialog closes.
  int opening_unit() const { return opening_unit_; }
  const ConfigBytes& record() const { return held_; }
  // Whether the selected unit's record was read (the last read succeeded).
  bool has_record() const { return has_record_; }
  // The controls as the last read filled them.
  const ConfigForm& form() const { return form_; }
  const std::optional<InterfaceState>& interface_state() const { return interface_; }
  // Unit buttons 0..3: enabled for installed units when two or more are installed.
  std::array<bool, 4> unit_buttons() const;

 private:
  UnitPort& port_;
  ConfigHost& host_;
  int unit_;
  int opening_unit_;
  std::array<std::uint8_t, 4> installed_;
  ConfigBytes held_{};
  bool has_record_ = false;
  ConfigForm form_;
  std::optional<InterfaceState> interface_;
};

}  // namespace murivel::setup
