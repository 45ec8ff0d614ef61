/*
 * Binds a calculation routine from a shared library at run time and passes records to it through
 * one function pointer. Construction either sets both the module handle and the entry pointer or
 * throws, so the calling methods use entry_ without a check and the destructor has a loaded module
 * to release.
 */
#include "batch_library.hpp"

#include <cstring>

#include "io.hpp"

#if defined(_WIN32)
#include "text_windows.hpp"
#else
#include <dlfcn.h>
#endif

namespace vornax21::cli {

CalcLibrary::CalcLibrary(const std::string& path) : path_(path) {
#if defined(_WIN32)
  // The path in UTF-16, as every file is opened; a name without a folder
  // is the file in the current folder, not one on the DLL search path.
  const bool bare = path.find_first_of("\\/:") == std::string::npos;
  // "old.dll" becomes ".\old.dll", while "C:old.dll" has a colon and is passed on unchanged.
  HMODULE module = LoadLibraryW(widen(bare ? ".\\" + path : path).c_str());
  if (module == nullptr) throw RunError(path + ": cannot load the library: " + system_message(GetLastError()));
  handle_ = module;
  entry_ = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, "VORNAX21")));
  if (entry_ == nullptr) {
    // A throwing constructor never reaches the destructor, so the module has to be released here.
    FreeLibrary(module);
    throw RunError(path + ": the library exports no VORNAX21");
  }
#else
  // A name without a slash would be looked for on the library path, not here.
  const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes an unresolved function fail here instead of during a later call; RTLD_LOCAL
  // keeps the library's symbols from resolving references in libraries loaded afterwards.
  handle_ = ::dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw RunError(path + ": cannot load the library: " + ::dlerror());
  void* symbol = ::dlsym(handle_, "VORNAX21");
  if (symbol == nullptr) {
    ::dlclose(handle_);
    throw RunError(path + ": the library exports no VORNAX21");
  }
  entry_ = reinterpret_cast<Entry>(symbol);
#endif
}

CalcLibrary::~CalcLibrary() {
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  ::dlclose(handle_);
#endif
}

std::size_t CalcLibrary::calculate(char* records, std::size_t count, std::size_t stride,
                                   const VORNAX21_AdjustmentBlock& adjustment) const {
  std::size_t not_zero = 0;
  for (std::size_t k = 0; k < count; ++k) {
    char* bytes = records + k * stride;
    VORNAX21_CalcRecord calc;
    VORNAX21_VersionBlock version;
    const VORNAX21_AdjustmentBlock shared = adjustment;
    // memcpy because a stride may leave the record misaligned for its type; with stride 301,
    // record 1 starts at byte 301.
    std::memcpy(&calc, bytes, sizeof calc);
    std::memset(&version, ' ', sizeof version);
    if (entry_(&calc, &version, &shared) != 0) ++not_zero;
    std::memcpy(bytes, &calc, sizeof calc);
  }
  return not_zero;
}

int32_t CalcLibrary::call(Request& request) const {
  VORNAX21_CalcRecord calc = request.calc;
  VORNAX21_VersionBlock version = request.version;
  const VORNAX21_AdjustmentBlock adjustment = request.adjustment;
  const int32_t result = entry_(&calc, &version, &adjustment);
  request.calc = calc;
  request.version = version;
  return result;
}

}  // namespace vornax21::cli
