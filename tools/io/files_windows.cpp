// The inputs and outputs of files.hpp on Windows (files.cpp is the POSIX twin).
//
// Paths arrive in UTF-8 and every file is opened with the wide (UTF-16)
// functions. Handles are read and written with ReadFile and WriteFile, so
// no byte goes through the C run-time's text mode: record files, standard
// input and standard output are binary, as on POSIX. A temporary output is
// marked for deletion from the moment it is created: the system removes it
// however the process ends (Ctrl+C, TerminateProcess, a crash), which is
// what the POSIX signal handler does for SIGINT, SIGTERM and SIGHUP; commit()
// unmarks it and moves it into place with MoveFileExW, written through, in
// place of the POSIX rename and the fsync of its directory.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <streambuf>
#include <tuple>

#include "io/files.hpp"
#include "io/text_windows.hpp"

namespace vornax21::io {

namespace {

std::string reason(DWORD error) { return system_message(error); }
std::string last_error() { return reason(GetLastError()); }

// The most bytes one ReadFile or WriteFile is asked for: a console before
// Windows 8 refuses transfers much above 64 KB, so character devices get
// 32 KiB at a time.
DWORD transfer_size(HANDLE file, std::size_t n) {
  const std::size_t most = GetFileType(file) == FILE_TYPE_CHAR ? std::size_t{32} << 10 : std::size_t{1} << 30;
  return static_cast<DWORD>(std::min(n, most));
}

// Messages on a console go through WriteConsoleW, as the text they are:
// bytes written to a console are read in its code page, and a path that
// is not ASCII would come out garbled. The bytes are kept until a whole
// UTF-8 sequence is there.
class ConsoleText : public std::streambuf {
 public:
  explicit ConsoleText(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) pending_ += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<std::size_t>(n));
    return n;
  }
  int sync() override {
    std::size_t whole = pending_.size();
    // A sequence cut short at the end waits for the rest.
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, pending_.size()); ++back) {
      const auto byte = static_cast<unsigned char>(pending_[pending_.size() - back]);
      if ((byte & 0xC0) != 0x80) {
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (length > back) whole -= back;
        break;
      }
    }
    const std::wstring text = widen(std::string_view(pending_).substr(0, whole));
    pending_.erase(0, whole);
    DWORD written = 0;
    return text.empty() || WriteConsoleW(console_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ? 0
                                                                                                                   : -1;
  }

 private:
  HANDLE console_;
  std::string pending_;
};

bool stderr_terminal = false;

// The file a handle is open on, every link followed ("\\?\C:\dir\file").
std::optional<std::string> final_path(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return std::nullopt;
    if (n < path.size()) {
      path.resize(n);
      return narrow(path);
    }
    path.resize(n);
  }
}

// A path in the device namespace (\\.\pipe\name, \\.\COM1): opened only to
// be written, since opening a pipe takes one of its instances.
bool is_device_path(const std::wstring& path) { return path.rfind(L"\\\\.\\", 0) == 0; }

// A file as the system knows it: its volume and its identifier there.
struct Identity {
  std::uint64_t volume = 0;
  std::array<unsigned char, 16> id{};
  // Wine gives standard handles no volume serial number (0): the
  // identifier alone then decides.
  bool same(const Identity& other) const {
    return id == other.id && (volume == other.volume || volume == 0 || other.volume == 0);
  }
};

// The identity of a regular file open on `file`; nothing for a directory,
// a device or a pipe.
std::optional<Identity> identity_of(HANDLE file) {
  FILE_BASIC_INFO basic{};
  if (file == nullptr || file == INVALID_HANDLE_VALUE || GetFileType(file) != FILE_TYPE_DISK ||
      !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
      (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return std::nullopt;
  Identity identity;
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
    identity.volume = id.VolumeSerialNumber;
    std::memcpy(identity.id.data(), id.FileId.Identifier, identity.id.size());
    return identity;
  }
  // Before Windows 8: the 64-bit file index.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
  identity.volume = info.dwVolumeSerialNumber;
  std::memcpy(identity.id.data(), &info.nFileIndexLow, sizeof info.nFileIndexLow);
  std::memcpy(identity.id.data() + 4, &info.nFileIndexHigh, sizeof info.nFileIndexHigh);
  return identity;
}

// Opens an existing path to look at it (no reading or writing); nothing for
// a path that names nothing, or a device path.
HANDLE open_to_look(const std::wstring& path) {
  if (is_device_path(path)) return INVALID_HANDLE_VALUE;
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::optional<Identity> identity_of(const std::string& path) {
  if (path == "-") return std::nullopt;
  const HANDLE file = open_to_look(widen(path));
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<Identity> identity = identity_of(file);
  CloseHandle(file);
  return identity;
}

std::optional<Identity> identity_of_standard(DWORD which) { return identity_of(GetStdHandle(which)); }

// A FILETIME as the seconds and nanoseconds of files.hpp's stamps.
std::pair<std::int64_t, std::int64_t> stamp(const FILETIME& time) {
  const std::int64_t ticks = static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
  return {ticks / 10'000'000, ticks % 10'000'000 * 100};
}

// The directory part of a path ("." for none, "C:" for "C:name") and the
// prefix a file beside it takes ("", "dir\", "C:").
std::pair<std::string, std::string> directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash != std::string::npos) {
    const std::string prefix = path.substr(0, slash + 1);
    const bool root = slash == 0 || (slash == 2 && path[1] == ':');
    return {root ? prefix : path.substr(0, slash), prefix};
  }
  if (path.size() >= 2 && path[1] == ':') return {path.substr(0, 2), path.substr(0, 2)};
  return {".", ""};
}

// Six letters or digits that differ from call to call and process to process.
std::string unique_suffix() {
  static std::atomic<std::uint64_t> calls{0};
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  std::uint64_t mix = (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^ static_cast<std::uint64_t>(now.QuadPart) ^
                      (calls.fetch_add(1) * 0x9E3779B97F4A7C15u);
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    mix = mix * 6364136223846793005u + 1442695040888963407u;
    suffix += kLetters[(mix >> 33) % (sizeof kLetters - 1)];
  }
  return suffix;
}

bool mark_for_deletion(HANDLE file, bool deleted) {
  FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(deleted)};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

void prepare_process() {
  // Bytes as on POSIX on every standard stream, messages included ("\n",
  // never "\r\n"), whatever writes to them through the C run-time.
  for (FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (error != nullptr && error != INVALID_HANDLE_VALUE && GetConsoleMode(error, &mode)) {
    // Never freed: std::cerr is flushed after every static object is gone.
    std::cerr.rdbuf(new ConsoleText(error));
    // The progress bar's escapes need a console that takes them (Windows 10
    // and later).
    stderr_terminal = SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  }
}

void end_on_closed_pipe() { std::_Exit(141); }

bool stderr_is_terminal() { return stderr_terminal; }

// ---------------------------------------------------------------- inputs

InputFile::InputFile(const std::string& path) : name_(input_name(path)) {
  if (path == "-") {
    handle_ = GetStdHandle(STD_INPUT_HANDLE);
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE)
      throw RunError(name_ + ": cannot read: this process has no standard input");
  } else {
    const std::wstring wide = widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      throw RunError(name_ + ": is a directory, not a file");
    // Others may go on writing it, as on POSIX: a change is found and
    // refused, not prevented.
    handle_ = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
      handle_ = nullptr;
      throw RunError(path + ": cannot open: " + last_error());
    }
    owned_ = true;
  }
  if (GetFileType(handle_) != FILE_TYPE_DISK) return;
  LARGE_INTEGER size{}, position{};
  FILETIME written{};
  if (!GetFileSizeEx(handle_, &size) || !GetFileTime(handle_, nullptr, nullptr, &written)) {
    const std::string why = last_error();
    if (owned_) CloseHandle(handle_);
    throw RunError(name_ + ": cannot read: " + why);
  }
  is_file_ = true;
  if (!owned_ && SetFilePointerEx(handle_, LARGE_INTEGER{}, &position, FILE_CURRENT))
    start_ = std::max<std::int64_t>(0, position.QuadPart);
  size_ = static_cast<std::uint64_t>(std::max<std::int64_t>(0, size.QuadPart - start_));
  std::tie(mtime_sec_, mtime_nsec_) = stamp(written);
}

InputFile::~InputFile() {
  if (owned_) CloseHandle(handle_);
}

std::size_t InputFile::read_stream(char* dest, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    DWORD r = 0;
    if (!ReadFile(handle_, dest + got, transfer_size(handle_, n - got), &r, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;  // the writer closed its end
      throw RunError(name_ + ": cannot read: " + reason(error));
    }
    if (r == 0) break;
    got += r;
  }
  return got;
}

void InputFile::read_at(std::uint64_t offset, char* dest, std::size_t n) const {
  std::size_t got = 0;
  while (got < n) {
    // A read at an offset of its own, safe from several threads.
    const std::uint64_t at = static_cast<std::uint64_t>(start_) + offset + got;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD r = 0;
    if (!ReadFile(handle_, dest + got, transfer_size(handle_, n - got), &r, &where)) {
      const DWORD error = GetLastError();
      if (error != ERROR_HANDLE_EOF) throw RunError(name_ + ": cannot read: " + reason(error));
      r = 0;
    }
    if (r == 0) changed("it ended at byte " + std::to_string(offset + got) + " of the " + std::to_string(size_) + " it had");
    got += r;
  }
}

void InputFile::finish() const {
  if (!is_file_) return;
  LARGE_INTEGER size{};
  FILETIME written{};
  if (!GetFileSizeEx(handle_, &size) || !GetFileTime(handle_, nullptr, nullptr, &written))
    throw RunError(name_ + ": cannot read: " + last_error());
  const auto [sec, nsec] = stamp(written);
  check_unchanged(static_cast<std::uint64_t>(std::max<std::int64_t>(0, size.QuadPart - start_)), sec, nsec);
}

// ---------------------------------------------------------------- outputs

Output::Output(const std::string& path) : path_(path) {
  target_ = path;
  if (is_stdout()) {
    handle_ = GetStdHandle(STD_OUTPUT_HANDLE);
    return;
  }
  const std::wstring wide = widen(path);
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  const HANDLE existing = open_to_look(wide);
  const DWORD type = existing != INVALID_HANDLE_VALUE ? GetFileType(existing) : FILE_TYPE_UNKNOWN;
  if (is_device_path(wide) || (existing != INVALID_HANDLE_VALUE && type != FILE_TYPE_DISK)) {
    // A device (NUL, CON, a port) or a pipe is written in place: a file
    // moved over it would not reach it.
    if (existing != INVALID_HANDLE_VALUE) CloseHandle(existing);
    handle_ = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                          nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
      handle_ = nullptr;
      throw RunError(path + ": cannot open for writing: " + last_error());
    }
    in_place_ = true;
    return;
  }
  if (existing != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(existing, &info) != 0;
    // The new copy goes beside the file a link leads to; the link stays.
    const std::optional<std::string> file = final_path(existing);
    CloseHandle(existing);
    if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      throw RunError(path + ": is a directory; an output must be a file");
    if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
      throw RunError(path + ": is read-only; clear its read-only attribute or give another output");
    if (file) target_ = *file;
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (known && (info.dwFileAttributes & kept) != 0) attributes = info.dwFileAttributes & kept;
  }
  const auto [dir, prefix] = directory_of(target_);
  const std::string base = target_.substr(prefix.size());
  if (base.empty()) throw RunError(path + ": an output must be a file name");
  for (int attempt = 0;; ++attempt) {
    const std::string temp = prefix + "." + base + ".tmp-" + unique_suffix();
    handle_ = CreateFileW(widen(temp).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                          attributes, nullptr);
    if (handle_ != INVALID_HANDLE_VALUE) {
      temp_ = temp;
      break;
    }
    const DWORD error = GetLastError();
    handle_ = nullptr;
    if (error != ERROR_FILE_EXISTS || attempt == 100)
      throw RunError(path + ": cannot create a file in " + dir + ": " + reason(error));
  }
  if (!mark_for_deletion(handle_, true)) {
    const DWORD error = GetLastError();
    CloseHandle(handle_);
    handle_ = nullptr;
    DeleteFileW(widen(temp_).c_str());
    temp_.clear();
    failed("cannot create its new copy", static_cast<int>(error));
  }
}

Output::~Output() {
  if (committed_ || is_stdout()) return;
  // A temporary file, marked for deletion, goes with its handle.
  if (handle_ != nullptr) CloseHandle(handle_);
}

void Output::failed(const std::string& what, int error) {
  throw RunError(name() + ": " + what + ": " + reason(static_cast<DWORD>(error)));
}

void Output::put(const char* data, std::size_t size) {
  while (size > 0) {
    DWORD n = 0;
    const bool wrote = WriteFile(handle_, data, transfer_size(handle_, size), &n, nullptr) != 0;
    if (!wrote || n == 0) {
      const DWORD error = wrote ? ERROR_WRITE_FAULT : GetLastError();
      if (is_stdout() && (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED))
        throw ClosedPipe();
      failed("cannot write", static_cast<int>(error));
    }
    data += n;
    size -= n;
  }
}

void Output::finish() {
  if (finished_) return;
  flush();
  finished_ = true;
  if (is_stdout()) return;
  if (in_place_) {
    CloseHandle(handle_);
    handle_ = nullptr;
    return;
  }
  // The handle stays open, and the file marked for deletion, until commit().
  if (!FlushFileBuffers(handle_)) failed("cannot write", static_cast<int>(GetLastError()));
}

void Output::commit() {
  finish();
  if (committed_) return;
  committed_ = true;
  if (temp_.empty()) return;
  const bool kept = mark_for_deletion(handle_, false);
  const DWORD error = GetLastError();
  CloseHandle(handle_);
  handle_ = nullptr;
  if (!kept) failed("cannot put the finished output into place", static_cast<int>(error));
  if (!MoveFileExW(widen(temp_).c_str(), widen(target_).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD moved = GetLastError();
    DeleteFileW(widen(temp_).c_str());
    failed("cannot put the finished output into place", static_cast<int>(moved));
  }
}

// ---------------------------------------------------------------- same files

void refuse_same_file(const std::string& input, const std::string& output) {
  const std::optional<Identity> in = input == "-" ? identity_of_standard(STD_INPUT_HANDLE) : identity_of(input);
  if (!in) return;
  const std::optional<Identity> out = output == "-" ? identity_of_standard(STD_OUTPUT_HANDLE) : identity_of(output);
  if (!out || !out->same(*in)) return;
  if (output == "-")
    throw RunError("standard output is the input file " + input_name(input) + "; give another output");
  throw RunError(output + ": the output is the input file; give another output path");
}

bool same_output(const std::string& first, const std::string& second) {
  if (first == "-" || second == "-") return first == second;
  const std::optional<Identity> a = identity_of(first), b = identity_of(second);
  if (a && b) return a->same(*b);
  // Not both there yet: the same full path, in any case (file names on
  // Windows are compared without case).
  const auto full = [](const std::string& path) {
    const std::wstring wide = widen(path);
    std::wstring out(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
      if (n == 0) return wide;
      if (n < out.size()) {
        out.resize(n);
        return out;
      }
      out.resize(n);
    }
  };
  const std::wstring x = full(first), y = full(second);
  return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
         CSTR_EQUAL;
}

// ---------------------------------------------------------------- held results

HeldOutput::HeldOutput() {
  static std::atomic<unsigned> serial{0};
  std::wstring dir(MAX_PATH + 1, L'\0');
  dir.resize(GetTempPathW(static_cast<DWORD>(dir.size()), dir.data()));
  // Marked for deletion on close: the system removes it however the
  // process ends.
  const std::wstring name = dir + L"vornax21-held-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(serial++) + L".tmp";
  handle_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    handle_ = nullptr;
    throw RunError("cannot create a temporary file in " + narrow(dir) +
                   " to hold the results until the run ends (TEMP): " + last_error());
  }
}

HeldOutput::~HeldOutput() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

void HeldOutput::put(const char* data, std::size_t size) {
  while (size > 0) {
    DWORD n = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, std::size_t{1} << 30));
    if (!WriteFile(handle_, data, piece, &n, nullptr) || n == 0)
      throw RunError("cannot hold the results until the run ends (a temporary file in TEMP): " + last_error());
    data += n;
    size -= n;
  }
}

void HeldOutput::copy_to(Output& output) {
  flush();
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN))
    throw RunError("cannot read back the results held until the run ends: " + last_error());
  std::vector<char> piece(1 << 20);
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(handle_, piece.data(), static_cast<DWORD>(piece.size()), &n, nullptr))
      throw RunError("cannot read back the results held until the run ends: " + last_error());
    if (n == 0) return;
    output.write(piece.data(), n);
  }
}

}  // namespace vornax21::io
