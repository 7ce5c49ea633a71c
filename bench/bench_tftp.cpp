// A 2,000,000-byte file each way between a TFTP server (in.tftpd on loopback) and
// our client, then the same with curl at block size 1024. Our times leave out the
// fixed pause the client makes after every transfer.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "transfer/tftp.h"

// Passed to posix_spawnp so that the spawned programs inherit this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kSize = 2000000;

// Runs args[0], found through PATH, and returns -1 when it cannot start. With keep, it stores the
// pid and returns 0 without waiting, and the caller must reap it; otherwise it waits and returns
// the exit code, or -1 when the child did not exit normally.
int spawn_wait(std::vector<std::string> args, pid_t* keep = nullptr) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  if (keep != nullptr) {
    *keep = pid;
    return 0;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A bind that fails on loopback means another socket holds the port; the probe socket is closed at
// once, so the port is free again.
bool udp_port_taken(int port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  bool taken = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0;
  close(fd);
  return taken;
}

// One in.tftpd for the whole run, serving a temporary folder.
struct Server {
  Server() {
    // Without an executable in.tftpd, ok stays false and every benchmark skips.
    if (access("/usr/sbin/in.tftpd", X_OK) != 0) return;
    char pattern[] = "/tmp/murivel-bench-XXXXXX";
    root = mkdtemp(pattern);
    fs::create_directory(root / "srv");
    fs::permissions(root / "srv", fs::perms::all);
    // A fixed seed gives the same 2,000,000 bytes on every run. srv/big.bin is what the server
    // sends; root/big.bin is the local copy that curl uploads.
    std::mt19937 rng(1);
    data.resize(kSize);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    std::ofstream(root / "srv" / "big.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), kSize);
    std::ofstream(root / "big.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), kSize);
    // The search starts at 20000 plus pid % 20000, within 20000..39999, and steps up past taken
    // ports: pid 51234 starts at 31234.
    for (port = 20000 + static_cast<int>(getpid() % 20000); udp_port_taken(port); ++port) {
    }
    std::string user = getpwuid(geteuid())->pw_name;
    // In tftpd's usual options, -L keeps it in the foreground, -s serves the folder as its root,
    // and -c lets uploads create new files, which needs the world-writable srv folder.
    spawn_wait({"/usr/sbin/in.tftpd", "-L", "-s", "-c", "-u", user, "-a",
                "127.0.0.1:" + std::to_string(port), (root / "srv").string()},
               &pid);
    // Waits up to 100 × 20 ms = 2 s for the server to bind the port; ok is true only if it did.
    for (int i = 0; i < 100 && !udp_port_taken(port); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ok = udp_port_taken(port);
  }
  // Stops and reaps the server, then removes the whole temporary tree.
  ~Server() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (!root.empty()) fs::remove_all(root);
  }
  std::string url(const std::string& name) const {
    return "tftp://127.0.0.1:" + std::to_string(port) + "/" + name;
  }
  bool ok = false;
  fs::path root;
  int port = 0;
  pid_t pid = -1;
  std::vector<std::uint8_t> data;
};

Server& server() {
  // A function-local static: built on the first call, shared by all four benchmarks, destroyed at
  // exit.
  static Server s;
  return s;
}

void aim(murivel::transfer::TransferContext& ctx, const std::string& name) {
  ctx.server_address = htonl(INADDR_LOOPBACK);
  ctx.server_port = static_cast<std::uint16_t>(server().port);
  ctx.remote_name = name;
}

// kDownload sends ctx.buffer to the server as ours.bin. The client's fixed pause after the
// transfer is subtracted from each time.
void BM_OursWrite(benchmark::State& state) {
  if (!server().ok) return state.SkipWithError("in.tftpd is not available");
  for (auto _ : state) {
    murivel::transfer::TransferContext ctx;
    aim(ctx, "ours.bin");
    ctx.direction = murivel::transfer::TransferContext::kDownload;
    ctx.buffer = server().data;
    ctx.have_buffer = true;
    ctx.byte_count = static_cast<std::int32_t>(kSize);
    auto start = Clock::now();
    const auto result = murivel::transfer::tftp_download(ctx);
    auto took = std::chrono::duration<double>(Clock::now() - start).count();
    if (result != murivel::transfer::TftpResult::kOk) return state.SkipWithError("transfer failed");
    state.SetIterationTime(took - murivel::transfer::kDownloadPauseMs / 1000.0);
  }
  // Bytes per iteration let the library report throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// kUpload fetches big.bin into ctx.buffer, which is compared byte for byte with the served data.
void BM_OursRead(benchmark::State& state) {
  if (!server().ok) return state.SkipWithError("in.tftpd is not available");
  for (auto _ : state) {
    murivel::transfer::TransferContext ctx;
    aim(ctx, "big.bin");
    ctx.direction = murivel::transfer::TransferContext::kUpload;
    auto start = Clock::now();
    const auto result = murivel::transfer::tftp_upload(ctx);
    auto took = std::chrono::duration<double>(Clock::now() - start).count();
    if (result != murivel::transfer::TftpResult::kOk || ctx.buffer != server().data) return state.SkipWithError("transfer failed");
    state.SetIterationTime(took - murivel::transfer::kUploadPauseMs / 1000.0);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// -T uploads the local copy with 1024-byte blocks; a non-zero exit, including curl not being
// found, skips.
void BM_CurlWrite(benchmark::State& state) {
  if (!server().ok) return state.SkipWithError("in.tftpd is not available");
  const std::string local = (server().root / "big.bin").string();
  for (auto _ : state) {
    auto start = Clock::now();
    int rc =
        spawn_wait({"curl", "-s", "--tftp-blksize", "1024", "-T", local, server().url("curl.bin")});
    auto took = std::chrono::duration<double>(Clock::now() - start).count();
    if (rc != 0) return state.SkipWithError("curl failed (is it installed?)");
    state.SetIterationTime(took);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// -o downloads big.bin to a file in the temporary folder; only the exit status is checked.
void BM_CurlRead(benchmark::State& state) {
  if (!server().ok) return state.SkipWithError("in.tftpd is not available");
  const std::string out = (server().root / "curl-out.bin").string();
  for (auto _ : state) {
    auto start = Clock::now();
    int rc =
        spawn_wait({"curl", "-s", "--tftp-blksize", "1024", "-o", out, server().url("big.bin")});
    auto took = std::chrono::duration<double>(Clock::now() - start).count();
    if (rc != 0) return state.SkipWithError("curl failed (is it installed?)");
    state.SetIterationTime(took);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// Manual time makes the library use the times set with SetIterationTime, so our clients' pauses
// stay out of the figures.
BENCHMARK(BM_OursWrite)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlWrite)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursRead)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlRead)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
