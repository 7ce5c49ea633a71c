/*
 * Gives transfer tests a unit on loopback. SetUp opens a UnitStore in a fresh temporary folder and
 * starts a TftpServer on it. upload and download fill a TransferContext and run the client against
 * that server, and stored reads back what landed on disk.
 */
#pragma once
// A simulated unit's store and TFTP server on loopback, in a temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "transfer/tftp.h"
#include "transfer/tftp_server.h"
#include "transfer/unit_store.h"

namespace murivel::transfer::testing {

// The same seed gives the same bytes, so a failing size or content is repeatable.
inline std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// A file that cannot be opened yields an empty vector.
inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class UnitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/murivel-unit-XXXXXX";
    // mkdtemp fills in the X's in place and creates the folder, so each test gets its own store.
    folder_ = mkdtemp(pattern);
    StoreOptions options;
    options.folder = folder_;
    options.squeeze_time = std::chrono::milliseconds(1500);
    store_ = std::make_unique<UnitStore>(options);
    ASSERT_TRUE(store_->open());
    server_ = std::make_unique<TftpServer>(*store_);
    // The client reads the server's port from port() instead of assuming one.
    ASSERT_TRUE(server_->start({0x0100007F, 0}));
  }
  void TearDown() override {
    // The server stops before the folder it serves from is removed.
    server_.reset();
    std::filesystem::remove_all(folder_);
  }

  // Reads `name` from the unit with the client; the context keeps what came.
  TftpResult upload(const std::string& name, TransferContext& ctx) {
    ctx.direction = TransferContext::kUpload;
    ctx.server_address = 0x0100007F;
    ctx.server_port = server_->port();
    ctx.remote_name = name;
    ctx.progress = &progress_;
    return tftp_upload(ctx);
  }
  // Writes `data` to the unit as `name` from the memory buffer.
  TftpResult download(const std::string& name, const std::vector<std::uint8_t>& data,
               TransferContext& ctx) {
    ctx.direction = TransferContext::kDownload;
    ctx.server_address = 0x0100007F;
    ctx.server_port = server_->port();
    ctx.remote_name = name;
    // The data goes in the context's buffer, with have_buffer set and its size as byte_count, so
    // the client sends from memory.
    ctx.buffer = data;
    ctx.have_buffer = true;
    ctx.byte_count = static_cast<std::int32_t>(data.size());
    ctx.progress = &progress_;
    return tftp_download(ctx);
  }
  std::vector<std::uint8_t> stored(const std::string& relative) {
    return file_bytes(folder_ / relative);
  }

  std::filesystem::path folder_;
  std::unique_ptr<UnitStore> store_;
  std::unique_ptr<TftpServer> server_;
  Progress progress_;
};

}  // namespace murivel::transfer::testing
