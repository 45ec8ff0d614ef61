#include "batch/library.hpp"

namespace vornax21::batch {

CalcLibrary::CalcLibrary(const std::string& path, const std::string& input, unsigned processes,
                         std::chrono::seconds timeout)
    : path_(path), input_(input) {
  for (unsigned k = 0; k < processes; ++k) {
    // Each process's lines are shown after the library's name, and its
    // number when there are several.
    const std::string label = "[" + path + (processes > 1 ? " #" + std::to_string(k + 1) : "") + "]";
    hosts_.push_back(std::make_unique<RoutineHost>(path, label, timeout));
  }
  // The processes load the library at once; the first that fails is named.
  for (const auto& host : hosts_) host->ready();
}

RoutineHost& CalcLibrary::mine() {
  std::lock_guard lock(mutex_);
  const std::thread::id me = std::this_thread::get_id();
  for (std::size_t k = 0; k < owners_.size(); ++k)
    if (owners_[k] == me) return *hosts_[k];
  if (owners_.size() == hosts_.size()) throw std::logic_error("more threads than the routine's processes");
  owners_.push_back(me);
  return *hosts_[owners_.size() - 1];
}

void CalcLibrary::stopped(const std::string& where, const RoutineFault& fault) const {
  throw io::RunError(input_ + ": " + where + ": " + path_ + ": " + fault.what() +
                 "; the run was stopped and no output was written");
}

void CalcLibrary::calculate(char* records, std::size_t count, std::size_t stride,
                            const VORNAX21_AdjustmentBlock& adjustment, std::uint64_t first) {
  // A chunk past the end of a file (handed out before the end was known)
  // needs no process.
  if (count == 0) return;
  try {
    mine().calculate(records, count, stride, adjustment);
  } catch (const RoutineFault& f) {
    stopped("record " + std::to_string(first + f.index() + 1), f);
  }
}

void CalcLibrary::call(const LineRequests& requests) {
  if (requests.empty()) return;
  try {
    mine().call(requests);
  } catch (const RoutineFault& f) {
    stopped("line " + std::to_string(requests[f.index()].second), f);
  }
}

void CalcLibrary::finish() {
  for (const auto& host : hosts_) host->finish();
}

}  // namespace vornax21::batch
