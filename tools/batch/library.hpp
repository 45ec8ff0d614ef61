// batch --library: another build of the routine (the old DLL, another
// version of this library) run through its VORNAX21 record by record, to
// make the other side of a parallel run. The routine runs in processes of
// its own (routine_host.hpp), one per thread of the run, each calling it on
// its records in order; a call that does not end as it must stops the run,
// naming the record.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "batch/routine_host.hpp"
#include "vornax21.hpp"

namespace vornax21::batch {

class CalcLibrary {
 public:
  // Starts `processes` processes for the routine of the library at `path`,
  // each loading it and checking its VORNAX21 before the first record; a
  // RunError naming the path and the reason when that fails. `input` names
  // the input in the messages; `timeout` is the longest a call may take.
  CalcLibrary(const std::string& path, const std::string& input, unsigned processes, std::chrono::seconds timeout);

  const std::string& path() const { return path_; }

  // Calculates `count` records (record k at records + k * stride; the first
  // is record `first` + 1 of the input) with one call each, in the calling
  // thread's process. Each call gets a VersionBlock of spaces and the
  // AdjustmentBlock; only the CalcRecord comes back. A call that exits,
  // crashes, hangs, writes past its records or returns other than 0 is a
  // RunError naming the record and what happened.
  void calculate(char* records, std::size_t count, std::size_t stride, const VORNAX21_AdjustmentBlock& adjustment,
                 std::uint64_t first);
  // Requests of JSON lines, each with its line number, calculated in
  // order: their CalcRecords and VersionBlocks come back. A fault as above,
  // naming the line.
  void call(const LineRequests& requests);
  // Once every record is done: every process ended well, or a RunError.
  void finish();

 private:
  // The process of the calling thread: each thread has its own.
  RoutineHost& mine();
  [[noreturn]] void stopped(const std::string& where, const RoutineFault& fault) const;

  std::string path_;
  std::string input_;
  std::vector<std::unique_ptr<RoutineHost>> hosts_;
  std::mutex mutex_;
  std::vector<std::thread::id> owners_;
};

}  // namespace vornax21::batch
