// compare in constant memory: a pair of files of VORNAX21_COMPARE_LARGE_MB
// megabytes each (1024 unless set), 1% of whose records differ, is compared
// within VORNAX21_COMPARE_RSS_MB megabytes of resident memory (16 unless
// set), the size of the program and its fixed buffers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "trace/amounts.hpp"
#include "codec/json_codec.hpp"
#include "tool_support.hpp"

namespace {

using vornax21::json_codec::Json;
namespace tt = vornax21::tool_testing;
namespace calc = vornax21::layout::calc_record;

constexpr std::size_t kRecord = sizeof(VORNAX21_CalcRecord);
constexpr std::size_t kBlockRecords = 2000;  // a megabyte
constexpr std::size_t kEvery = 100;          // one record in a hundred differs

// A block of results, and the same block with total_amount one cent off in
// every kEvery-th record; `cents` receives the block's sum of differences.
struct Blocks {
  std::string expected, actual;
  long long cents = 0;
};

Blocks blocks() {
  Blocks b;
  const auto vectors = tt::conformance_vectors();
  for (std::size_t k = 0; k < kBlockRecords; ++k) b.expected += tt::record_bytes(vectors[k].returned);
  b.actual = b.expected;
  for (std::size_t k = 0; k < kBlockRecords; k += kEvery) {
    char& last = b.actual[k * kRecord + calc::total_amount.offset + calc::total_amount.width - 1];
    const int step = last < '9' ? 1 : -1;
    last = static_cast<char>(last + step);
    b.cents += step;
  }
  return b;
}

// `count` copies of `block`, written a few megabytes at a time.
void write_copies(const std::filesystem::path& path, const std::string& block, std::size_t count) {
  std::string many;
  for (int i = 0; i < 16; ++i) many += block;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min<std::size_t>(16, count - done);
    ASSERT_EQ(::write(fd, many.data(), n * block.size()), static_cast<ssize_t>(n * block.size()));
    done += n;
  }
  ASSERT_EQ(::close(fd), 0);
}

// The outcome of a run and the largest resident set (VmHWM) seen while it ran.
struct MeasuredRun {
  int status = -1;
  std::string out;
  long peak_kb = 0;
};

long resident_peak_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

// Runs the command line directly (no shell, whose own memory would count),
// its output to a file, and reads its peak memory every few milliseconds.
MeasuredRun run_measured(const tt::ScratchDir& dir, std::vector<std::string> args) {
  const std::string out = (dir / ".stdout").string();
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&files, dir.path().c_str());
  args.insert(args.begin(), VORNAX21_CLI);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  MeasuredRun run;
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, VORNAX21_CLI, &files, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&files);
  for (int raw = 0;;) {
    run.peak_kb = std::max(run.peak_kb, resident_peak_kb(pid));
    const pid_t done = ::waitpid(pid, &raw, WNOHANG);
    if (done == pid) {
      run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.out = tt::read_file(out);
  return run;
}

// Compares `copies` megabytes of results against the same with 1% off;
// returns the peak memory of the comparison.
long compare(const tt::ScratchDir& dir, std::size_t copies) {
  const Blocks b = blocks();
  write_copies(dir / "expected.bin", b.expected, copies);
  write_copies(dir / "actual.bin", b.actual, copies);
  const MeasuredRun run =
      run_measured(dir, {"compare", "--json", "--differences", "/dev/null", "expected.bin", "actual.bin"});
  std::filesystem::remove(dir / "expected.bin");
  std::filesystem::remove(dir / "actual.bin");
  EXPECT_EQ(run.status, 1);
  Json report = Json::parse(run.out);
  EXPECT_EQ(report["records"], copies * kBlockRecords);
  EXPECT_EQ(report["differing"], copies * kBlockRecords / kEvery);
  EXPECT_EQ(report["identical"], copies * kBlockRecords - copies * kBlockRecords / kEvery);
  EXPECT_EQ(report["examples"].size(), 10u);
  const long long cents = b.cents * static_cast<long long>(copies);
  EXPECT_EQ(report["amounts"]["total_amount"]["sum"],
            vornax21::decimal::to_string({cents, calc::total_amount.scale}));
  return run.peak_kb;
}

TEST(CompareLarge, MemoryDoesNotGrowWithTheFiles) {
  const auto setting = [](const char* name, std::size_t otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoul(value, nullptr, 10) : otherwise;
  };
  const std::size_t megabytes = setting("VORNAX21_COMPARE_LARGE_MB", 1024);
  const std::size_t limit_mb = setting("VORNAX21_COMPARE_RSS_MB", 16);
  const tt::ScratchDir dir("compare-large");
  const auto start = std::chrono::steady_clock::now();
  const long peak_kb = compare(dir, megabytes);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::cout << "peak RSS " << peak_kb << " kB comparing two files of " << megabytes << " MB (" << ms
            << " ms to write and compare them)\n";
  EXPECT_GT(peak_kb, 0) << "the run was not seen";
  EXPECT_LE(static_cast<std::size_t>(peak_kb), limit_mb * 1024) << "the memory grows with the files";
}

}  // namespace
