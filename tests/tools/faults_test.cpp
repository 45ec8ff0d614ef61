// The command line where things go wrong: writes that fail, inputs that
// change while they are read, memory limits, framing, JSON and another
// library's routine that misbehaves. Each case
// shows the sound behaviour: the exit status, the message, and what is left
// on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>

#include "codec/json_codec.hpp"
#include "tool_support.hpp"

extern char** environ;

namespace {

using vornax21::json_codec::Json;
namespace fs = std::filesystem;
namespace tt = vornax21::tool_testing;
using tt::read_file;
using tt::write_file;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr std::size_t kRecord = sizeof(VORNAX21_CalcRecord);

const fs::path kTypical = fs::path(VORNAX21_EXAMPLES) / "typical.json";

// The typical request as a record, and as one JSON line.
std::string typical_record() {
  vornax21::Request r;
  EXPECT_TRUE(vornax21::json_codec::parse_request(read_file(kTypical), r).ok);
  return tt::record_bytes(r.calc);
}
std::string typical_line() { return Json::parse(read_file(kTypical)).dump() + "\n"; }

std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// A script's case: what it runs, the exit status and a part of stderr.
struct ScriptCase {
  std::string script;
  int status;
  std::string message;
};

// Runs every case in `dir`, each followed by `after` (checks on the files).
void run_cases(const tt::ScratchDir& dir, const std::vector<ScriptCase>& cases, const std::function<void(const std::string&)>& after) {
  for (const ScriptCase& c : cases) {
    const tt::Run run = tt::run_script(dir.path(), c.script);
    EXPECT_EQ(run.status, c.status) << c.script << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.script << "\n" << run.err;
    after(c.script);
  }
}

mode_t mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// ---------------------------------------------------------------- writes

// A write that fails is a message naming the output and the reason, and
// exit status 2; files are left as they were, temporary files removed.
TEST(Writes, AFailedWriteIsReportedAndLeavesEveryFileAsItWas) {
  const tt::ScratchDir dir("writes");
  fs::copy_file(kTypical, dir / "typical.json");
  write_file(dir / "rec.bin", repeat(typical_record(), 3));
  write_file(dir / "lines.jsonl", repeat(typical_line(), 3));
  write_file(dir / "kept.txt", "as it was\n");
  fs::permissions(dir / "kept.txt", fs::perms(0640));
  const std::vector<std::string> files = dir.files();
  const std::string full = "standard output: cannot write: No space left on device";
  const std::vector<ScriptCase> cases{
      {R"("$V" calc typical.json > /dev/full)", 2, full},
      {R"("$V" calc --json typical.json > /dev/full)", 2, full},
      {R"("$V" explain typical.json > /dev/full)", 2, full},
      {R"("$V" explain --json typical.json > /dev/full)", 2, full},
      {R"("$V" encode typical.json > /dev/full)", 2, full},
      {R"("$V" decode rec.bin > /dev/full)", 2, full},
      {R"("$V" batch rec.bin - --factor 1 -q > /dev/full)", 2, full},
      {R"("$V" batch --jsonl lines.jsonl - -q > /dev/full)", 2, full},
      {R"("$V" --help > /dev/full)", 2, full},
      {R"("$V" calc typical.json -o /dev/full)", 2, "/dev/full: cannot write: No space left on device"},
      // A file that may not grow past 1000 bytes (RLIMIT_FSIZE).
      {R"(prlimit --fsize=1000 "$V" decode rec.bin -o kept.txt)", 2, "kept.txt: cannot write: File too large"},
      {R"(prlimit --fsize=1000 "$V" batch rec.bin kept.txt --factor 1 -q)", 2, "kept.txt: cannot write: File too large"},
      {R"("$V" calc typical.json -o kept.txt/result.txt)", 2, "cannot create a file in kept.txt: Not a directory"},
      {R"("$V" explain typical.json -o .)", 2, ".: is a directory; an output must be a file"},
      {R"("$V" compare kept.txt rec.bin >> kept.txt)", 2, "standard output is the input file kept.txt; give another output"},
      {R"("$V" compare rec.bin kept.txt 1<> kept.txt)", 2, "standard output is the input file kept.txt; give another output"},
  };
  run_cases(dir, cases, [&](const std::string& script) {
    EXPECT_EQ(dir.files(), files) << script;
    EXPECT_EQ(read_file(dir / "kept.txt"), "as it was\n") << script;
    EXPECT_EQ(mode_of(dir / "kept.txt"), 0640u) << script;
  });
}

// A file system that fills up during the run: a small tmpfs in a mount
// namespace of its own.
TEST(Writes, AFullFileSystemLeavesTheExistingOutput) {
  const tt::ScratchDir dir("full");
  write_file(dir / "rec.bin", repeat(typical_record(), 200));
  fs::create_directory(dir / "small");
  const tt::Run probe = tt::run_script(dir.path(), "unshare -m bash -c 'mount -t tmpfs -o size=16k tmpfs small'");
  if (probe.status != 0) GTEST_SKIP() << "no mount namespace with a tmpfs here (needs root): " << probe.err;
  const tt::Run run = tt::run_script(dir.path(), R"(unshare -m bash -c '
    mount -t tmpfs -o size=16k tmpfs small && echo "as it was" > small/out.bin &&
    "$V" batch rec.bin small/out.bin --factor 1 -q; echo "status $?"; cat small/out.bin; ls -A small')");
  EXPECT_EQ(run.out, "status 2\nas it was\nout.bin\n");
  EXPECT_NE(run.err.find("small/out.bin: cannot write: No space left on device"), std::string::npos) << run.err;
}

TEST(Writes, AnOutputGoesThroughItsLinkKeepsItsModeAndAppearsWhole) {
  const tt::ScratchDir dir("links");
  fs::copy_file(kTypical, dir / "typical.json");
  write_file(dir / "target.json", "old");
  fs::permissions(dir / "target.json", fs::perms(0600));
  fs::create_symlink("target.json", dir / "link.json");
  fs::create_symlink("nowhere/../made.json", dir / "dangling.json");
  fs::create_directory(dir / "nowhere");
  const tt::Run calc = tt::run_script(dir.path(), R"("$V" calc --json typical.json)");
  ASSERT_EQ(calc.status, 0) << calc.err;

  for (const char* link : {"link.json", "dangling.json"}) {
    const tt::Run run = tt::run_script(dir.path(), std::string(R"(umask 022; "$V" calc --json typical.json -o )") + link);
    ASSERT_EQ(run.status, 0) << link << run.err;
    EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
    EXPECT_EQ(read_file(dir / link), calc.out) << link;
  }
  // /dev/stdout, a pipe here, is written in place like any device or FIFO.
  EXPECT_EQ(tt::run_script(dir.path(), R"("$V" calc --json typical.json -o /dev/stdout | cat)").out, calc.out);
  EXPECT_EQ(mode_of(dir / "target.json"), 0600u);  // an existing file keeps its mode
  EXPECT_EQ(mode_of(dir / "made.json"), 0644u);    // a new one gets the umask's
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"dangling.json", "link.json", "made.json", "nowhere", "target.json",
                                                    "typical.json"}));
}

// A read-only output of another user, in a folder anyone may write: its
// replacement keeps its owner, group and mode (as root), or, where its owner
// cannot be kept (as another user), the run is refused before it starts and
// the file stays as it was.
TEST(Writes, AReplacedOutputKeepsItsOwnerOrIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another user";
  const tt::ScratchDir dir("owner");
  fs::permissions(dir.path(), fs::perms::all);
  fs::copy_file(kTypical, dir / "typical.json");
  fs::permissions(dir / "typical.json", fs::perms(0644));
  const auto owned = [&](const std::string& name, const std::string& text) {
    write_file(dir / name, text);
    ASSERT_EQ(::chown((dir / name).c_str(), 12345, 12345), 0);
    fs::permissions(dir / name, fs::perms(0444));
  };
  const auto owner_of = [](const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
  };
  owned("kept.json", "as it was\n");
  owned("refused.json", "as it was\n");
  const tt::Run root = tt::run_script(dir.path(), R"("$V" calc --json typical.json -o kept.json)");
  ASSERT_EQ(root.status, 0) << root.err;
  EXPECT_EQ(owner_of(dir / "kept.json"), "12345:12345");
  EXPECT_EQ(mode_of(dir / "kept.json"), 0444u);
  EXPECT_NE(read_file(dir / "kept.json").find("\"total_amount\": \"1458.82\""), std::string::npos);

  const tt::Run other = tt::run_script(
      dir.path(), R"(setpriv --reuid=12346 --regid=12346 --clear-groups "$V" calc --json typical.json -o refused.json)");
  EXPECT_EQ(other.status, 2) << other.err;
  EXPECT_NE(other.err.find("refused.json: belongs to user 12345 and group 12345, which its new copy cannot be given"),
            std::string::npos) << other.err;
  EXPECT_EQ(read_file(dir / "refused.json"), "as it was\n");
  EXPECT_EQ(owner_of(dir / "refused.json"), "12345:12345");
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"kept.json", "refused.json", "typical.json"}));
}

// `| head`: the command ends as a program in a pipeline ends when its reader
// goes away, without a message.
TEST(Writes, AClosedPipeEndsTheCommandQuietly) {
  const tt::ScratchDir dir("pipe-closed");
  write_file(dir / "rec.bin", repeat(typical_record(), 2000));
  for (const char* command : {"decode rec.bin", "batch rec.bin - --factor 1 -q", "encode --jsonl lines.jsonl"}) {
    write_file(dir / "lines.jsonl", repeat(typical_line(), 2000));
    const tt::Run run = tt::run_script(
        dir.path(), std::string(R"("$V" )") + command + R"( 2>err.txt | head -c 100 >/dev/null; echo "${PIPESTATUS[0]}")");
    EXPECT_EQ(run.out, std::to_string(128 + SIGPIPE) + "\n") << command;
    EXPECT_EQ(read_file(dir / "err.txt"), "") << command;
  }
}

// ---------------------------------------------------------------- changing input

// Starts vornax21 with `args`, stdout to /dev/null and stderr to `err`.
pid_t spawn_cli(const std::vector<std::string>& args, const fs::path& err) {
  std::vector<std::string> argv{VORNAX21_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> c_argv;
  for (std::string& a : argv) c_argv.push_back(a.data());
  c_argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, c_argv[0], &actions, nullptr, c_argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs vornax21 with `args`, one of whose outputs is the FIFO `fifo`, and
// applies `change` to its input while the input is open and not yet wholly
// read: `fifo_is_output` - once the command has begun writing its output
// into the FIFO (it cannot run further ahead than the pipe and a chunk);
// else the FIFO is the summary, which batch opens after its input and its
// output's temporary file `temp_prefix`... and before the first record, and
// which blocks until the FIFO is opened to be read. Returns the exit status.
int run_with_change(const tt::ScratchDir& dir, const std::vector<std::string>& args, const fs::path& fifo,
                    bool fifo_is_output, const std::string& temp_prefix, const std::function<void()>& change,
                    std::string& err) {
  const fs::path err_path = dir / ".stderr";
  const pid_t pid = spawn_cli(args, err_path);
  if (pid < 0) return -1;
  if (fifo_is_output) {
    std::ifstream reader(fifo, std::ios::binary);
    char first = 0;
    reader.read(&first, 1);
    change();
    reader.ignore(std::numeric_limits<std::streamsize>::max());
  } else {
    int status = 0;
    for (bool seen = false; !seen; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        err = read_file(err_path);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      for (const auto& e : fs::directory_iterator(dir.path()))
        seen = seen || e.path().filename().string().rfind(temp_prefix, 0) == 0;
    }
    change();
    std::ifstream(fifo, std::ios::binary).ignore(std::numeric_limits<std::streamsize>::max());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  err = read_file(err_path);
  fs::remove(err_path);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// An input that shrinks, grows or is written to while it is read: exit
// status 1 and a message, never a signal, and no output left behind.
TEST(ChangingInput, IsRefusedAndLeavesNoOutput) {
  const tt::ScratchDir dir("changing");
  const std::string record = typical_record(), line = typical_line();
  const fs::path input = dir / "input", fifo = dir / "fifo", out = dir / "out.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto shrink = [&] { fs::resize_file(input, fs::file_size(input) / 2); };
  const auto grow = [&] { std::ofstream(input, std::ios::app | std::ios::binary) << record; };
  const auto rewrite = [&] { std::fstream(input, std::ios::in | std::ios::out | std::ios::binary).write(record.data(), 1); };
  const std::vector<std::string> summary{"--summary", fifo.string(), "-q"};
  const auto batch = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "batch");
    args.insert(args.end(), summary.begin(), summary.end());
    return args;
  };
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool fifo_is_output;
    std::function<void()> change;
    bool lines;
  } cases[] = {
      {"records, shrinking", batch({input, out, "--factor", "1", "-j", "2", "--chunk-records", "64"}), false, shrink, false},
      {"records, growing", batch({input, out, "--factor", "1"}), false, grow, false},
      {"records, written to", batch({input, out, "--factor", "1"}), false, rewrite, false},
      {"JSON Lines, shrinking", batch({"--jsonl", input, out}), false, shrink, true},
      {"decode, growing", {"decode", input, "-o", fifo}, true, grow, false},
      {"decode, shrinking", {"decode", input, "-o", fifo}, true, shrink, false},
  };
  for (const auto& c : cases) {
    // The summary is opened before the first record is read; decode can run
    // ahead of its reader by the pipe, its buffer and a chunk (some 500
    // records).
    write_file(input, repeat(c.lines ? line : record, c.fifo_is_output ? 4000 : 64));
    std::string err;
    const int status = run_with_change(dir, c.args, fifo, c.fifo_is_output, ".out.bin.tmp-", c.change, err);
    EXPECT_EQ(status, 1) << c.name << "\n" << err;
    EXPECT_NE(err.find("input: changed while it was read"), std::string::npos) << c.name << "\n" << err;
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"fifo", "input"})) << c.name;
  }
}

// ---------------------------------------------------------------- memory

// The largest resident size of `command` (run by bash in `dir`), in KiB, as
// GNU time measures it: as the child of a fresh process, since a process
// started from here begins with this test's own peak; -1 when it does not
// end with exit status `status_wanted`.
long max_rss_kib(const tt::ScratchDir& dir, const std::string& command, int status_wanted = 0) {
  const fs::path rss = dir / ".rss";
  const std::string script = "cd '" + dir.path().string() + "' && exec /usr/bin/time -q -f %M -o '" + rss.string() + "' " + command;
  const char* argv[] = {"bash", "-c", script.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "bash", &actions, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != status_wanted) return -1;
  const std::string text = read_file(rss);
  fs::remove(rss);
  return text.empty() ? -1 : std::stol(text);
}

// Whatever the options, memory stays bounded: too many threads or a chunk
// that does not fit what the process may use is refused before the run, the
// default thread count gives way to a limit, and the streaming commands
// take as much memory for 10 MB as for one record.
TEST(Memory, StaysBoundedWhateverTheOptions) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' own memory hides the command's";
  const tt::ScratchDir dir("memory");
  write_file(dir / "rec.bin", repeat(typical_record(), 64));
  const std::string limit = "prlimit --as=" + std::to_string(512 << 20) + " ";
  const std::vector<ScriptCase> cases{
      {R"("$V" batch rec.bin out.bin --factor 1 -j 100000)", 2, "--jobs: a whole number from 1 to 256"},
      {"cat rec.bin | " + limit + R"("$V" batch - out.bin --factor 1 -q -j 1 --chunk-records 1048576)", 2,
       "--chunk-records 1048576: 2 chunk buffers of 500 MiB for 1 thread need more than half of the"},
      {"cat rec.bin | " + limit + R"("$V" batch - out.bin --factor 1 -q -j 16 --chunk-records 65536)", 2,
       "bounded by RLIMIT_AS, ulimit -v); give a smaller --chunk-records or fewer --jobs"},
      {limit + R"("$V" batch --jsonl rec.bin out.bin -q -j 1 --chunk-records 1048576)", 2, "--chunk-records 1048576"},
      // A file smaller than a chunk needs no more than itself.
      {limit + R"("$V" batch rec.bin out.bin --factor 1 -q -j 1 --chunk-records 1048576 && rm out.bin)", 0, ""},
      {limit + R"("$V" batch rec.bin out.bin --factor 1 -q && rm out.bin)", 0, ""},
  };
  run_cases(dir, cases, [&](const std::string& script) { EXPECT_EQ(dir.files(), std::vector<std::string>{"rec.bin"}) << script; });

  const std::string record = typical_record();
  write_file(dir / "one.bin", record);
  write_file(dir / "many.bin", repeat(record, 20000));
  write_file(dir / "one.jsonl", typical_line());
  write_file(dir / "many.jsonl", repeat(typical_line(), 20000));
  for (const std::string command : {"decode %.bin", "encode --jsonl %.jsonl", "batch --jsonl %.jsonl - -j 2 -q"}) {
    const auto with = [&](const std::string& name) {
      std::string c = "'" VORNAX21_CLI "' " + command;
      c.replace(c.find('%'), 1, name);
      return c;
    };
    const long one = max_rss_kib(dir, with("one")), many = max_rss_kib(dir, with("many"));
    ASSERT_GT(one, 0) << command;
    EXPECT_LT(many - one, 8 * 1024) << command << ": " << one << " KiB for one record, " << many << " KiB for 20000";
  }
}

// Every command within the bound tools/README.md states for it, on the
// inputs that cost it most: a request of a megabyte of names (what the
// codec keeps while it reads one), many records on many threads, a
// comparison with the most examples, with their sheets and pages.
TEST(Memory, EveryCommandStaysWithinItsStatedBound) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' own memory hides the command's";
  const tt::ScratchDir dir("bounds");
  std::string names = "{";
  for (int k = 0; names.size() < 1000000; ++k) names += (k == 0 ? "\"k" : ",\"k") + std::to_string(k) + "\":0";
  names += "}";
  write_file(dir / "names.json", names);
  write_file(dir / "names.jsonl", repeat(names + "\n", 16));
  write_file(dir / "many.bin", repeat(typical_record(), 20000));
  ASSERT_EQ(tt::run_script(dir.path(), R"("$V" batch many.bin expected.bin --factor 1 -q)").status, 0);
  // Every record differs: total_amount one cent more.
  std::string actual = read_file(dir / "expected.bin");
  for (std::size_t k = 0; k < actual.size(); k += kRecord) actual[k + 428] = actual[k + 428] == '9' ? '8' : '9';
  write_file(dir / "actual.bin", actual);

  constexpr long kMiB = 1024;  // in KiB
  // The program and its fixed buffers; a ring of chunks of records or lines
  // (a chunk of records no larger than the file), and a quarter of a MiB a
  // thread.
  constexpr long kProgram = 8 * kMiB;
  const auto record_ring = [](long threads, long chunk) { return (2 * threads + 2) * chunk * 502 / 1024 + threads * 256; };
  const auto line_ring = [](long threads, long chunk) {
    return (2 * threads + 2) * (2 * (chunk * 500 + (1 << 20)) + chunk / 8 * 1100) / 1024 + threads * 256;
  };
  const struct {
    std::string command;
    int status;
    long bound_kib;
  } cases[] = {
      {"calc names.json", 1, 32 * kMiB},
      {"explain --json names.json", 1, 32 * kMiB},
      {"explain --json " + kTypical.string(), 0, 32 * kMiB},
      {"encode --jsonl names.jsonl", 1, 32 * kMiB},
      {"decode many.bin -o /dev/null", 0, 32 * kMiB},
      {"batch many.bin out.bin --factor 1 -q -j 16", 0, kProgram + record_ring(16, 1024)},
      {"batch many.bin out.bin --factor 1 -q -j 2 --chunk-records 65536", 0, kProgram + record_ring(2, 20000)},
      {"batch --jsonl names.jsonl - -q -j 4 --keep-going", 1, kProgram + line_ring(4, 1024) + 4 * 16 * kMiB},
      {"compare --json --examples 20000 expected.bin actual.bin", 1, 16 * kMiB + 20000 * 11 / 10 + kMiB},
      {"compare --examples 20000 --html page.html expected.bin actual.bin", 1, 16 * kMiB + 20000 * 11 / 10 + kMiB},
      {"compare --json --examples 2000 --explain --factor 1 --html page.html expected.bin actual.bin", 1,
       16 * kMiB + 2000 * 11 / 10 + kMiB},
  };
  for (const auto& c : cases) {
    const long rss = max_rss_kib(dir, "'" VORNAX21_CLI "' " + c.command + " 2>/dev/null", c.status);
    ASSERT_GT(rss, 0) << c.command << ": not the exit status " << c.status;
    EXPECT_LE(rss, c.bound_kib) << c.command;
  }
}

// JSON nested a million levels deep is refused at the 17th level, line by
// line, in little memory and the same way whatever the threads.
TEST(Memory, DeepJsonIsRefusedAtOnceTheSameWayEveryTime) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' own memory hides the command's";
  const tt::ScratchDir dir("deep");
  const std::string deep(1000000, '[');
  write_file(dir / "deep.json", deep);
  write_file(dir / "deep.jsonl", repeat(deep + "\n", 16));
  std::string first;
  for (const char* jobs : {"1", "4", "16"}) {
    const long rss = max_rss_kib(
        dir, std::string("'" VORNAX21_CLI "' batch --jsonl deep.jsonl out.jsonl --keep-going -q 2>/dev/null -j ") + jobs, 1);
    ASSERT_GT(rss, 0) << jobs;
    EXPECT_LT(rss, 500 * 1024) << "-j " << jobs;
    const std::string out = read_file(dir / "out.jsonl");
    if (first.empty()) first = out;
    EXPECT_EQ(out, first) << "-j " << jobs;
  }
  std::istringstream lines(first);
  std::uint64_t number = 0;
  for (std::string l; std::getline(lines, l);)
    EXPECT_EQ(Json::parse(l), (Json{{"line", ++number}, {"error", "bad_json"}, {"field", nullptr},
                                    {"detail", "nested deeper than 16 levels (a request nests 4 at most) at column 17"}}));
  EXPECT_EQ(number, 16u);
  const long calc = max_rss_kib(dir, "'" VORNAX21_CLI "' calc deep.json 2>/dev/null", 1);
  ASSERT_GT(calc, 0);
  EXPECT_LT(calc, 64 * 1024);
}

// ---------------------------------------------------------------- framing

// The framing follows the length and every record boundary, for every
// reader of record files; a stream is judged on its first 64 KiB and a
// later boundary that disagrees is refused.
TEST(Framing, EveryReaderFollowsTheLengthAndEveryBoundary) {
  const tt::ScratchDir dir("framing");
  const std::string record = typical_record();
  std::string newline_first = repeat(record, 3);
  newline_first[kRecord] = '\n';  // record 2 starts with a newline byte
  write_file(dir / "newline-first.bin", newline_first);
  write_file(dir / "crlf.bin", repeat(record + "\r\n", 3));
  // Newline framing throughout the first 64 KiB, then a record without it.
  const std::size_t head = 65536 / 501 + 2;
  write_file(dir / "late.bin", repeat(record + "\n", head) + record + "X" + record + "\n");
  write_file(dir / "bad-separator.bin", record + "\n" + record + "X" + record + "\n");
  // A byte too many after record 201, beyond the first 64 KiB: the records
  // after it are shifted, and the stream ends in the middle of one.
  write_file(dir / "shifted.bin", repeat(record + "\n", 201) + "X" + repeat(record + "\n", 99));
  write_file(dir / "good.bin", repeat(record + "\n", 300));
  write_file(dir / "empty.bin", "");
  const std::string shifted = "stdin: record 202 at offset 100701 is not followed by \"\\n\": the framing judged on the first "
                              "65536 bytes (500-byte records each followed by \"\\n\") does not hold; give --framing";

  const tt::Run fixed = tt::run_script(dir.path(), R"("$V" decode newline-first.bin --jsonl)");
  ASSERT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(std::count(fixed.out.begin(), fixed.out.end(), '\n'), 3);
  const tt::Run crlf = tt::run_script(dir.path(), R"("$V" batch crlf.bin - --factor 1 -q)");
  ASSERT_EQ(crlf.status, 0) << crlf.err;
  ASSERT_EQ(crlf.out.size(), 3 * (kRecord + 2));
  EXPECT_EQ(crlf.out.substr(kRecord, 2), "\r\n");
  EXPECT_EQ(crlf.out.substr(400, 2), "08") << "the records are calculated";

  const std::vector<ScriptCase> cases{
      {R"("$V" batch newline-first.bin out.bin --factor 1 -q && cmp -s <("$V" decode out.bin --jsonl | wc -l) <(echo 3) && rm out.bin)", 0, ""},
      {R"(cat late.bin | "$V" batch - out.bin --factor 1 -q)", 2,
       "stdin: record 133 at offset 66132 is not followed by \"\\n\": the framing judged on the first 65536 bytes "
       "(500-byte records each followed by \"\\n\") does not hold; give --framing"},
      {R"(cat late.bin | "$V" decode - -o out.json)", 2, "does not hold; give --framing"},
      {R"(cat late.bin | "$V" batch - out.bin --factor 1 -q --framing newline)", 1, "stdin: record 133 at offset 66132 is not followed by \"\\n\""},
      {R"("$V" decode bad-separator.bin)", 1, "bad-separator.bin: record 2 at offset 501 is not followed by \"\\n\""},
      // The first fault in input order, from every reader of a stream.
      {R"(cat shifted.bin | "$V" batch - out.bin --factor 1 -q)", 2, shifted},
      {R"(cat shifted.bin | "$V" decode - -o out.json)", 2, shifted},
      {R"(cat shifted.bin | "$V" compare - good.bin)", 2, shifted},
      // An empty input is zero records, of no framing, and gives an empty output.
      {R"("$V" decode empty.bin -o out.json && test -f out.json && ! test -s out.json && rm out.json)", 0, ""},
      {R"("$V" batch empty.bin out.bin --factor 1 -q --framing crlf && test -f out.bin && ! test -s out.bin && rm out.bin)", 0, ""},
      {R"sh(test "$("$V" batch --jsonl empty.bin - -q | wc -c)" = 0 && test "$("$V" encode --jsonl - < empty.bin | wc -c)" = 0)sh", 0, ""},
      {R"("$V" batch empty.bin - --factor 1 -q --html page.html | cmp - /dev/null && grep -q '; empty.</p>' page.html && rm page.html)", 0, ""},
      {R"(cat empty.bin | "$V" compare empty.bin - | grep -q '^actual    stdin: a stream, empty$')", 0, ""},
      {R"("$V" compare empty.bin empty.bin | grep -q '^expected  empty.bin: 0 records, empty$')", 0, ""},
  };
  const std::vector<std::string> files = dir.files();
  run_cases(dir, cases, [&](const std::string& script) { EXPECT_EQ(dir.files(), files) << script; });
}

// ---------------------------------------------------------------- JSON

// Nothing is fixed silently: a name given twice, a request without its
// adjustment_factor, a factor given twice with two values; parse errors in
// the system's words with the line and column; blank lines skipped.
TEST(Json, RequestsAreTakenAsGivenOrRefusedNamingTheField) {
  const tt::ScratchDir dir("json");
  const Json typical = Json::parse(read_file(kTypical));
  Json without = typical;
  without.erase("adjustment_factor");
  write_file(dir / "typical.json", typical.dump(2));
  write_file(dir / "without.json", without.dump(2));
  write_file(dir / "twice.json", R"({"flat_amount": "1.00", "type_code": "329", "flat_amount": "2.00"})");
  write_file(dir / "broken.json", "{\n  \"type_code\": \"329\",\n}\n");
  write_file(dir / "lines.jsonl", typical.dump() + "\n\n   \n" + typical.dump() + "\r\n\t\n");
  write_file(dir / "entry-twice.jsonl",
             typical.dump() + "\n" + R"({"code_table": [{"entry_code": "A", "entry_code": "B"}], "adjustment_factor": "1"})" + "\n");
  write_file(dir / "raw-twice.jsonl", R"({"type_code": {"raw": "329", "raw": "332"}})" "\n");
  write_file(dir / "without.jsonl", typical.dump() + "\n" + without.dump() + "\n");
  const std::vector<std::string> files = dir.files();

  const std::vector<ScriptCase> cases{
      {R"("$V" calc twice.json)", 1, "twice.json: flat_amount: given more than once"},
      {R"("$V" batch --jsonl entry-twice.jsonl out.jsonl)", 1, "entry-twice.jsonl: line 2: code_table[1].entry_code: given more than once"},
      {R"("$V" encode --jsonl raw-twice.jsonl -o out.bin)", 1, "raw-twice.jsonl: line 1: type_code: \"raw\" given more than once"},
      {R"("$V" explain broken.json)", 1, "broken.json: line 3, column 1: not valid JSON: unexpected '}'"},
      {R"(printf '{"a":' | "$V" calc -)", 1, "stdin: line 1, column 6: not valid JSON: the text ends before the value is complete"},
      {R"(printf ' \n' | "$V" calc -)", 1, "stdin: request: no JSON value: the text is empty"},
      {R"(printf '{"a":"\377"}' | "$V" calc -)", 1, "stdin: line 1, column 7: not valid JSON: unexpected byte 0xff"},
      {R"(head -c 1000000 /dev/zero | tr '\0' '[' | "$V" calc -)", 1,
       "stdin: line 1, column 17: nested deeper than 16 levels (a request nests 4 at most)"},
      {R"(printf '{"type_code": "\\ud800"}' | "$V" calc -)", 1,
       R"m(stdin: line 1, column 16: not valid JSON: "\ud800" is half of a UTF-16 pair without its other half (a lone surrogate))m"},
      {R"(printf '{"line_table": [{"line_count": 1000000000000000000000000000000}]}' | "$V" calc - --factor 1)", 1,
       "stdin: line_table[1].line_count: more than 3 digits"},
      {R"("$V" calc typical.json --factor -1)", 2, "vornax21 calc: --factor: a sign: adjustment_factor is never negative"},
      // A name is shown with its control bytes escaped, never sent to the terminal as they are.
      {R"sh("$V" calc "$(printf 'x\033[2J\ty.json')")sh", 2, R"(vornax21: x\x1b[2J\x09y.json: cannot open)"},
      {R"("$V" calc without.json)", 1, "without.json: adjustment_factor: missing: the request must give its adjustment_factor (or --factor supplies one)"},
      {R"("$V" explain --json without.json)", 1, "without.json: adjustment_factor: missing"},
      {R"("$V" batch --jsonl without.jsonl out.jsonl)", 1, "without.jsonl: line 2: adjustment_factor: missing"},
      {R"("$V" decode <("$V" encode without.json) | "$V" calc -)", 1, "stdin: adjustment_factor: missing"},
      {R"("$V" calc typical.json --factor 1.5)", 1, "typical.json: adjustment_factor: the request gives 1.0000 and --factor gives 1.5000; give one of them"},
      {R"("$V" batch --jsonl without.jsonl out.jsonl --factor 1.5)", 1, "without.jsonl: line 1: adjustment_factor: the request gives 1.0000 and --factor gives 1.5000"},
      // What the request gives, and only once: the same figures every way.
      {R"(cmp <("$V" calc without.json --factor 1) <("$V" calc typical.json) &&
          cmp <("$V" decode <("$V" encode typical.json) --factor 1.0000 | "$V" calc -) <("$V" calc typical.json) &&
          cmp <("$V" calc typical.json --factor 1.0) <("$V" calc typical.json))", 0, ""},
      // Blank and whitespace-only lines give no output line.
      {R"sh(test "$("$V" batch --jsonl lines.jsonl - -q | wc -l)" = 2 && test "$("$V" encode --jsonl lines.jsonl | wc -c)" = 1000)sh", 0, ""},
  };
  run_cases(dir, cases, [&](const std::string& script) {
    EXPECT_EQ(dir.files(), files) << script;
  });
  EXPECT_EQ(tt::run_script(dir.path(), R"("$V" calc --json without.json --factor 1 | grep -c '"total_amount": "1458.82"')").out, "1\n");
  EXPECT_EQ(tt::run_script(dir.path(), R"("$V" explain broken.json)").err.find("json.exception"), std::string::npos);
}

// --keep-going: every line gets its result or its error object, numbered
// with its line; the summary counts the errors; exit status 1.
TEST(Json, KeepGoingWritesAnErrorObjectInPlaceOfEachBadLine) {
  const tt::ScratchDir dir("keep-going");
  const Json typical = Json::parse(read_file(kTypical));
  std::string lines = typical.dump() + "\n";
  lines += "\n";                                                                     // 2: skipped
  lines += R"({"flat_amount": "1.00", "flat_amount": "2.00"})" "\n";                 // 3
  lines += "{\"type_code\": \"329\",}\n";                                            // 4
  lines += R"({"type_code": "329"})" "\n";                                           // 5: no factor
  lines += std::string(1 << 20, ' ') + "{}\n";                                       // 6: too long
  lines += R"({"line_table": [{"line_count": -4}], "adjustment_factor": "1"})" "\n"; // 7
  lines += typical.dump();                                                           // 8, no final newline
  write_file(dir / "lines.jsonl", lines);
  const tt::Run run = tt::run_script(dir.path(), R"("$V" batch --jsonl lines.jsonl out.jsonl --keep-going --summary s.json -q)");
  EXPECT_EQ(run.status, 1) << run.err;
  // The input is named once.
  EXPECT_NE(run.err.find("vornax21: lines.jsonl: 5 of 7 lines could not be calculated; the first: line 3: flat_amount: given more than once\n"),
            std::string::npos) << run.err;

  std::vector<Json> out;
  std::istringstream text(read_file(dir / "out.jsonl"));
  for (std::string l; std::getline(text, l);) out.push_back(Json::parse(l));
  ASSERT_EQ(out.size(), 7u);
  const Json want_errors[] = {
      {{"line", 3}, {"error", "duplicate_field"}, {"field", "flat_amount"}, {"detail", "given more than once"}},
      {{"line", 4}, {"error", "bad_json"}, {"field", nullptr}, {"detail", "not valid JSON: unexpected '}' at column 21"}},
      {{"line", 5}, {"error", "missing_field"}, {"field", "adjustment_factor"},
       {"detail", "missing: the request must give its adjustment_factor (or --factor supplies one)"}},
      {{"line", 6}, {"error", "too_large"}, {"field", nullptr}, {"detail", "longer than 1048576 bytes; a request is one JSON object"}},
      {{"line", 7}, {"error", "bad_value"}, {"field", "line_table[1].line_count"}, {"detail", "a sign: counts are never negative"}},
  };
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(out[k + 1], want_errors[k]);
  for (const std::size_t k : {std::size_t{0}, std::size_t{6}}) {
    EXPECT_EQ(out[k]["line"], k == 0 ? 1 : 8);
    EXPECT_EQ(out[k]["total_amount"], "1458.82");
  }
  const Json summary = Json::parse(read_file(dir / "s.json"));
  EXPECT_EQ(summary["records"], 2);
  EXPECT_EQ(summary["errors"], 5);
}

// ---------------------------------------------------------------- the foreign routine

// Another library's routine (batch --library) runs in a process of its own:
// whatever it does to that process or to its records, the run ends with
// exit status 2 and a message naming the record (or line) and what
// happened, no temporary file is left and the output is neither made nor
// replaced, standard output included. Its return_code, whatever its bytes,
// is a result like any other.
TEST(ForeignRoutine, AFaultStopsTheRunNamingTheRecordAndLeavesNoOutput) {
  const tt::ScratchDir dir("routine");
  write_file(dir / "requests.bin", repeat(typical_record(), 20));
  std::string marked = repeat(typical_record(), 20);
  marked.replace(10 * kRecord, 5, "FAULT");
  write_file(dir / "marked.bin", marked);
  write_file(dir / "lines.jsonl", repeat(typical_line(), 8));
  write_file(dir / "kept.bin", "as it was\n");
  const std::vector<std::string> files = dir.files();
  const std::string old = OLD_ROUTINE, data = DATA_SYMBOL;
  const std::string records = "batch requests.bin OUT --factor 1 -q --library '" + old + "'";
  const std::string at6 = "requests.bin: record 6: " + old + ": VORNAX21 ";
  const std::string stopped = "; the run was stopped and no output was written";
  const struct {
    std::string fault;    // OLD_ROUTINE_FAULT and what else the environment holds
    std::string command;  // OUT: the output
    int status;
    std::string message;
    std::string exact;  // the rest of it, where the sanitizers' handlers do not step in first
  } cases[] = {
      {"exit", records, 2, at6 + "ended its process with exit status 0 during the call" + stopped, ""},
      {"null", records, 2, at6, "crashed (signal 11, Segmentation fault) during the call" + stopped},
      {"abort", records, 2, at6 + "crashed (signal 6, Aborted) during the call" + stopped, ""},
      {"overrun", records, 2,
       at6 + "wrote past the end of its CalcRecord of 500 bytes (guard bytes 500 to 539 from its start changed)", ""},
      {"hang", records + " --call-timeout 1", 2,
       at6 + "did not return within 1 second (--call-timeout), so its process was killed" + stopped, ""},
      {"result", records, 2, at6 + "returned 4 as its function result, not 0" + stopped, ""},
      {"", "batch requests.bin OUT --factor 1 -q --library '" + data + "'", 2,
       data + ": the library's VORNAX21 is not a function: it names data, not code", ""},
      {"abort OLD_ROUTINE_AT=3", "batch --jsonl lines.jsonl OUT -q --library '" + old + "'", 2,
       "lines.jsonl: line 3: " + old + ": VORNAX21 crashed (signal 6, Aborted) during the call", ""},
      // The first fault in input order, whatever the processes.
      {"result OLD_ROUTINE_AT=marked", "batch marked.bin OUT --factor 1 -q -j 3 --chunk-records 2 --library '" + old + "'",
       2, "marked.bin: record 11: " + old + ": VORNAX21 returned 4 as its function result, not 0", ""},
      {"return-code", records, 0, "", ""},
  };
  for (const auto& c : cases) {
    for (const std::string out : {"kept.bin", "-"}) {
      std::string command = c.command;
      command.replace(command.find("OUT"), 3, out);
      const std::string script = "OLD_ROUTINE_FAULT=" + c.fault + " \"$V\" " + command;
      const tt::Run run = tt::run_script(dir.path(), script);
      EXPECT_EQ(run.status, c.status) << script << "\n" << run.err;
      EXPECT_NE(run.err.find(c.message + (kSanitized ? "" : c.exact)), std::string::npos) << script << "\n" << run.err;
      EXPECT_EQ(dir.files(), files) << script;
      if (c.status != 0) {
        EXPECT_EQ(run.out, "") << script;
        EXPECT_EQ(read_file(dir / "kept.bin"), "as it was\n") << script;
        continue;
      }
      // A return code that is no code at all comes back as the routine wrote it.
      const std::string results = out == "-" ? run.out : read_file(dir / "kept.bin");
      ASSERT_EQ(results.size(), 20 * kRecord) << script;
      EXPECT_EQ(results.substr(5 * kRecord + 400, 2), "\x01\xff") << script;
      write_file(dir / "kept.bin", "as it was\n");
    }
  }
}

// What the routine prints, when it is loaded and on every call, is shown on
// stderr as the routine's; the results on standard output stay whole
// records, the same as without the printing.
TEST(ForeignRoutine, WhatItPrintsIsShownApartFromTheResults) {
  const tt::ScratchDir dir("routine-prints");
  write_file(dir / "requests.bin", repeat(typical_record(), 20));
  const std::string library = " --factor 1 -q --library '" OLD_ROUTINE "'";
  const tt::Run run = tt::run_script(dir.path(), "OLD_ROUTINE_FAULT=print \"$V\" batch requests.bin -" + library +
                                                     " > printed.bin && \"$V\" batch requests.bin quiet.bin" + library +
                                                     " && \"$V\" compare printed.bin quiet.bin");
  EXPECT_EQ(run.status, 0) << run.err;
  for (const std::string line : {"old routine loaded\n", "old routine: call 1\n", "old routine: record 20 done\n"})
    EXPECT_NE(run.err.find("[" OLD_ROUTINE "] " + line), std::string::npos) << line << run.err;
  EXPECT_EQ(read_file(dir / "printed.bin"), read_file(dir / "quiet.bin"));
}

}  // namespace
