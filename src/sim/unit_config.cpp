/*
 * The configuration handlers that install_config_handlers puts into a WallModel in place of its
 * own, plus the lease and secret helpers the simulator calls directly. The record is the unit's
 * 98-byte config array. Reads hand back a copy of it or build the interface state from its
 * addresses, or from the lease while the record's DHCP byte is set and a lease is held. A write
 * replaces the whole record except the unit's switch flags, and tcp_secret reads the secret field
 * back as text.
 */
#include "sim/unit_config.h"

#include <algorithm>

#include "core/function_codes.h"

namespace murivel::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Data = std::span<const std::uint8_t>;

// A write is taken only when it carries exactly this many bytes, the size of the record.
constexpr std::size_t kConfigSize = 98;
// Byte offsets into the record; each address takes four bytes in dotted order, and the secret
// takes up to 16 bytes, ending at 88.
constexpr std::size_t kDhcp = 6, kHost = 7, kNetmask = 11, kGateway = 15, kServices = 65,
                      kSecret = 73, kSntp = 90, kDns = 94;
// Bits 4 and 5 of the services byte say what the unit lets be switched; the
// unit keeps its own, whatever a write carries.
constexpr std::uint8_t kSwitchFlags = 0x30;

// The four bytes from `i`; the largest offset used, kDns at 94, reads up to byte 97, the record's
// last.
std::array<std::uint8_t, 4> at(const std::array<std::uint8_t, 98>& c, std::size_t i) {
  return {c[i], c[i + 1], c[i + 2], c[i + 3]};
}

Reply interface_state(const UnitState& u) {
  Bytes r(40, 0);
  r[0] = 1;
  r[1] = 1;  // up
  const std::string name = "100Mb Full Duplex";
  std::copy(name.begin(), name.end(), r.begin() + 2);
  DhcpLease actual{at(u.config, kHost), at(u.config, kNetmask), at(u.config, kGateway),
                   at(u.config, kDns), at(u.config, kSntp)};
  // The lease replaces all five addresses only when both the DHCP byte is nonzero and a lease is
  // held; it is laid out host, netmask, gateway, DNS, SNTP, four bytes each, as set_dhcp_lease
  // packs it.
  if (u.config[kDhcp] && u.dhcp_lease) {
    const auto& l = *u.dhcp_lease;
    for (int i = 0; i < 4; ++i) {
      actual.host[i] = l[i];
      actual.netmask[i] = l[4 + i];
      actual.gateway[i] = l[8 + i];
      actual.dns[i] = l[12 + i];
      actual.sntp[i] = l[16 + i];
    }
  }
  // Addresses with the first dotted octet last.
  auto put = [&](std::size_t pos, const std::array<std::uint8_t, 4>& a) {
    std::reverse_copy(a.begin(), a.end(), r.begin() + static_cast<std::ptrdiff_t>(pos));
  };
  put(20, actual.host);
  put(24, actual.netmask);
  put(28, actual.gateway);
  put(32, actual.dns);
  put(36, actual.sntp);
  return r;
}

// No data gives the whole record; a first byte other than 1 or 2 gets no reply.
Reply read_config(UnitState& u, Data data) {
  if (data.empty()) return Bytes(u.config.begin(), u.config.end());
  if (data[0] == 1) return interface_state(u);
  if (data[0] == 2) return Bytes{2, 0, 192, 192, 192, 192, 31, 36};  // power and temperatures
  return std::nullopt;
}

Reply write_config(UnitState& u, Data data) {
  if (data.size() != kConfigSize) return std::nullopt;
  // The unit's own switch bits are taken before the copy and put back after it: a unit holding
  // 0x3F that is sent 0x00 ends with (0x00 & ~0x30) | 0x30 = 0x30.
  const std::uint8_t flags = u.config[kServices] & kSwitchFlags;
  std::copy(data.begin(), data.end(), u.config.begin());
  u.config[kServices] = static_cast<std::uint8_t>((u.config[kServices] & ~kSwitchFlags) | flags);
  return std::nullopt;
}

// Only the first data byte is used, stored at offset 56.
Reply set_id(UnitState& u, Data data) {
  // The new id shows in the record; the simulation keeps addressing its units
  // by their place behind the first.
  if (!data.empty()) u.config[56] = data[0];
  return std::nullopt;
}

}  // namespace

// These overwrite the entries the WallModel constructor made for the same codes.
void install_config_handlers(WallModel& model) {
  model.set_handler(FN_GETCFG, read_config);
  model.set_handler(kFnConfigWrite, write_config);
  model.set_handler(FN_SETID, set_id);
}

void set_dhcp_lease(UnitState& unit, const std::optional<DhcpLease>& lease) {
  if (!lease) {
    unit.dhcp_lease.reset();
    return;
  }
  // Packs the five addresses at offsets 0, 4, 8, 12 and 16, the layout interface_state reads back.
  std::array<std::uint8_t, 20> l{};
  const std::array<std::uint8_t, 4>* parts[] = {&lease->host, &lease->netmask, &lease->gateway,
                                                &lease->dns, &lease->sntp};
  for (std::size_t p = 0; p < 5; ++p)
    std::copy(parts[p]->begin(), parts[p]->end(), l.begin() + 4 * p);
  unit.dhcp_lease = l;
}

std::string tcp_secret(const UnitState& unit) {
  std::string key;
  // Stops at 16 bytes or at the first zero byte, whichever comes first.
  for (std::size_t i = 0; i < 16 && unit.config[kSecret + i]; ++i)
    key.push_back(static_cast<char>(unit.config[kSecret + i]));
  return key;
}

}  // namespace murivel::sim
