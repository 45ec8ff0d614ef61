// Shared by the tests of the command line and its codec: files, the
// conformance vectors, and running the vornax21 executable.
#pragma once

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/conformance_vectors.hpp"
#include "vornax21.hpp"

namespace vornax21::tool_testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The example requests (examples/requests/*.json, without their stored
// results), sorted, and the stored result of one: what `calc --json` prints
// for it.
inline std::vector<std::filesystem::path> example_requests(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".json") && !name.ends_with(".result.json")) paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}
inline std::filesystem::path result_path(const std::filesystem::path& request) {
  return request.parent_path() / (request.stem().string() + ".result.json");
}

// One conformance vector: the records as sent and the records as returned.
struct Vector {
  Request sent;
  VORNAX21_CalcRecord returned;
  VORNAX21_VersionBlock returned_version;
};

inline std::vector<Vector> conformance_vectors() {
  const testing::ConformanceVectors& v = testing::conformance_vectors();
  std::vector<Vector> out(v.size());
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = {v.request(k), v.expected[k].calc, v.expected[k].version};
  return out;
}

inline std::string record_bytes(const VORNAX21_CalcRecord& r) { return {reinterpret_cast<const char*>(&r), sizeof r}; }

// Running the executable through a POSIX shell: not in a Windows build,
// whose command line is tested from the build machine (tests/windows).
#ifndef _WIN32

// The outcome of one run of the executable.
struct Run {
  int status;
  std::string out;
  std::string err;
};

// Runs `vornax21 <args>` through the shell in `dir`, stdin from `input`
// (a file in dir) when given.
inline Run run_cli(const std::filesystem::path& dir, const std::string& args, const std::string& input = "") {
  const std::string out = (dir / ".stdout").string(), err = (dir / ".stderr").string();
  std::string command = "cd '" + dir.string() + "' && '" VORNAX21_CLI "' " + args;
  command += input.empty() ? " </dev/null" : " <'" + input + "'";
  command += " >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  Run r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

// Runs the bash script `script` in `dir`, with $V naming the vornax21
// executable; the status is the script's (128 + N for a command that the
// signal N ended last).
inline Run run_script(const std::filesystem::path& dir, const std::string& script) {
  const std::string path = (dir / ".script.sh").string(), out = (dir / ".stdout").string(),
                    err = (dir / ".stderr").string();
  write_file(path, script);
  const std::string command = "cd '" + dir.string() + "' && V='" VORNAX21_CLI "' bash .script.sh </dev/null >'" + out +
                              "' 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  Run r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
  for (const std::string& f : {path, out, err}) std::filesystem::remove(f);
  return r;
}

// A fresh directory for one test, removed with it.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / ("vornax21-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // The names of the files in the directory, sorted (those of run_cli and
  // run_script left out).
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
      const std::string name = e.path().filename().string();
      if (name != ".stdout" && name != ".stderr" && name != ".script.sh") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

#endif

}  // namespace vornax21::tool_testing
