// batch --library: another build of the routine (the old DLL, another
// version of this library) loaded at run time and called record by record
// through its VORNAX21 entry, to make the other side of a parallel run.
#pragma once

#include <string>

#include "vornax21.hpp"

namespace vornax21::cli {

class CalcLibrary {
 public:
  // Loads the library at `path` and finds its VORNAX21; RunError naming the
  // path and the loader's reason when it cannot.
  explicit CalcLibrary(const std::string& path);
  ~CalcLibrary();
  CalcLibrary(const CalcLibrary&) = delete;
  CalcLibrary& operator=(const CalcLibrary&) = delete;

  const std::string& path() const { return path_; }

  // Calculates `count` records (record k at records + k * stride) with one
  // call each. Each call gets its own copies of the three records, copied
  // back only for the CalcRecord, so that a routine that writes where its
  // contract does not say cannot reach the bytes between records, the next
  // record or the AdjustmentBlock shared by all. Returns how many calls
  // returned other than 0 (the outcome of a request is its return_code; an
  // old routine's function result may mean nothing).
  std::size_t calculate(char* records, std::size_t count, std::size_t stride,
                        const VORNAX21_AdjustmentBlock& adjustment) const;
  // One request, its three records copied in and its CalcRecord and
  // VersionBlock copied back; returns the routine's function result.
  int32_t call(Request& request) const;

 private:
  using Entry = int32_t (*)(VORNAX21_CalcRecord*, VORNAX21_VersionBlock*, const VORNAX21_AdjustmentBlock*);
  std::string path_;
  void* handle_ = nullptr;
  Entry entry_ = nullptr;
};

}  // namespace vornax21::cli
