#include "batch_library.hpp"

#include <cstring>

#include "io.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vornax21::cli {

namespace {

#if defined(_WIN32)
std::string last_error() {
  char text[512] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, text,
                 sizeof text, nullptr);
  std::string s(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}
#endif

}  // namespace

CalcLibrary::CalcLibrary(const std::string& path) : path_(path) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) throw RunError(path + ": cannot load the library: " + last_error());
  handle_ = module;
  entry_ = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, "VORNAX21")));
  if (entry_ == nullptr) {
    FreeLibrary(module);
    throw RunError(path + ": the library exports no VORNAX21");
  }
#else
  // A name without a slash would be looked for on the library path, not here.
  const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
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
