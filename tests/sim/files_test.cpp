// The simulated unit's files: the file queries over the link, its TFTP server, the
// delete shell commands, and the folder's lifetime.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "core/function_codes.h"
#include "link/exchanges.h"
#include "link/link.h"
#include "sim/simulator.h"
#include "transfer/bootflash.h"
#include "transfer/tftp.h"

namespace murivel::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// The unit's reply data to `fn`, or none.
std::optional<Bytes> ask(link::Link& link, std::uint8_t fn, Bytes data = {}) {
  // The first four bytes of the record are dropped to leave only the reply data, and a record
  // shorter than that gives none.
  auto record = link.get_data(link::kDeviceAddress, 0, fn, data);
  if (!record || record->size() < 4) return std::nullopt;
  return Bytes(record->begin() + 4, record->end());
}

TEST(SimulatedFiles, QueriesTransfersAndDeletesGoThroughOneStore) {
  Simulator sim;
  SimOptions options;
  // The simulator runs over TCP only; its address and port are then taken from link_config.
  options.serial = false;
  options.tcp_port = 0;
  ASSERT_TRUE(sim.start(options));
  ASSERT_NE(sim.tftp_port(), 0);
  // With no folder given, the simulator makes a temporary one, which goes at stop as checked at
  // the end.
  const fs::path folder = sim.files_folder();
  ASSERT_TRUE(fs::is_directory(folder));

  link::LinkConfig c = sim.link_config();
  link::Link link(c);
  ASSERT_TRUE(link.connect_tcp_link());

  // Code 16 with byte 1 asks for the TFTP server record. Its address is the loopback address in
  // network byte order, hence htonl.
  auto server = diagnostics::decode_tftp_server(ask(link, 16, {1}).value_or(Bytes{}));
  ASSERT_TRUE(server);
  EXPECT_TRUE(server->running);
  EXPECT_EQ(transfer::server_address(*server), htonl(INADDR_LOOPBACK));
  // Code 56 gives the directory record, which holds the folders etc and sequence.
  auto fs_record = diagnostics::decode_directories(ask(link, 56).value_or(Bytes{}));
  ASSERT_TRUE(fs_record);
  EXPECT_EQ(transfer::folder_names(*fs_record), (std::vector<std::string>{"etc", "sequence"}));

  // A Bootflash file written over TFTP is known to the queries and goes with a delete.
  const Bytes content = {1, 2, 3, 4, 5};
  // The download context sends the five-byte buffer to the unit's TFTP server, and byte_count must
  // equal the buffer's size.
  transfer::TransferContext ctx;
  ctx.direction = transfer::TransferContext::kDownload;
  ctx.buffer = content;
  ctx.have_buffer = true;
  ctx.byte_count = static_cast<std::int32_t>(content.size());
  // A name with no folder ends up at the store's root, which is why the listing of "" shows it.
  ctx.remote_name = "show.sfb";
  ctx.server_address = transfer::server_address(*server);
  ctx.server_port = static_cast<std::uint16_t>(sim.tftp_port());
  ASSERT_EQ(transfer::tftp_download(ctx), transfer::TftpResult::kOk);
  // Code 35 asks whether a file exists, using a name ended by a zero; it answers 1 when the file
  // is there and 0 when it is not.
  EXPECT_EQ(ask(link, 35, {'s', 'h', 'o', 'w', '.', 's', 'f', 'b', 0}), Bytes{1});
  EXPECT_EQ(sim.store()->list(""), std::vector<std::string>{"show.sfb"});

  const std::string del = "delete bf:show.sfb";
  // The shell text is sent with its ending zero, which is why size()+1 is used.
  ASSERT_TRUE(link.send_command(link::kDeviceAddress, 0, murivel::FN_SHELLCMD,
                                Bytes(del.c_str(), del.c_str() + del.size() + 1)));
  EXPECT_EQ(ask(link, 35, {'s', 'h', 'o', 'w', '.', 's', 'f', 'b', 0}), Bytes{0});
  EXPECT_TRUE(sim.store()->list("").empty());
  auto after = diagnostics::decode_tftp_server(ask(link, 16, {1}).value_or(Bytes{}));
  ASSERT_TRUE(after);
  // The five deleted bytes are counted as dirty Bootflash space.
  EXPECT_EQ(after->bf_dirty, content.size()) << "the deleted file's space is dirty until a squeeze";

  sim.stop();
  EXPECT_FALSE(fs::exists(folder)) << "a temporary folder goes at stop";
  EXPECT_EQ(sim.tftp_port(), 0);
}

TEST(SimulatedFiles, MakeStartupCopiesTheNamedSequence) {
  Simulator sim;
  SimOptions options;
  options.serial = false;
  options.tcp_port = 0;
  ASSERT_TRUE(sim.start(options));
  transfer::StoreError error{};
  const Bytes image = {0x53, 0x46, 0x42, 1, 2, 3};
  // The image is written straight into the store under /sequence, without going through the link.
  ASSERT_TRUE(sim.store()->write_file("/sequence/show.sfb", image, error));

  link::LinkConfig c = sim.link_config();
  link::Link link(c);
  ASSERT_TRUE(link.connect_tcp_link());
  const std::string name = "show.sfb";
  ASSERT_TRUE(link.send_command(link::kDeviceAddress, 0, link::kFnMakeStartup,
                                Bytes(name.begin(), name.end())));
  // This read is answered after the earlier command, so by the time it returns the copy has been
  // made.
  ASSERT_TRUE(ask(link, link::FN_GETRLS)) << "the command was taken before this answer";
  auto copy = sim.store()->read_file("/sequence/startup.sfb", error);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, image);
  // READSEQ answering a lone zero means no sequence is running.
  EXPECT_EQ(ask(link, link::FN_READSEQ), Bytes{0}) << "made startup, not run";
}

TEST(SimulatedFiles, GivenFolderIsKeptAndTakenTftpPortFails) {
  char pattern[] = "/tmp/murivel-files-XXXXXX";
  const fs::path folder = ::mkdtemp(pattern);
  SimOptions options;
  options.serial = false;
  options.tcp = false;
  // A given folder is used as it is, and the store's files live under its flash subfolder.
  options.files_folder = folder;
  {
    Simulator sim;
    ASSERT_TRUE(sim.start(options));
    EXPECT_EQ(sim.files_folder(), folder);
    // Writes a file into the folder directly, outside the simulator, to show that it survives.
    std::ofstream(folder / "flash" / "sequence" / "kept.sfb") << "x";

    SimOptions same_port = options;
    // A second simulator on a TFTP port that is already taken must fail to start and name that
    // port.
    same_port.tftp_port = sim.tftp_port();
    Simulator other;
    Status started = other.start(same_port);
    EXPECT_FALSE(started);
    EXPECT_EQ(started.error, "Cannot listen for TFTP on port " + std::to_string(sim.tftp_port()));
  }
  // Once both simulators have gone, the given folder and its files are still there.
  EXPECT_TRUE(fs::exists(folder / "flash" / "sequence" / "kept.sfb"));
  {
    // Started again on the same folder, the unit still has its files.
    Simulator sim;
    ASSERT_TRUE(sim.start(options));
    EXPECT_EQ(sim.store()->list("/sequence"), std::vector<std::string>{"kept.sfb"});
  }
  // The simulator does not remove a folder it was given, so the test removes it.
  fs::remove_all(folder);
}

}  // namespace
}  // namespace murivel::sim
