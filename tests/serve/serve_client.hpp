// The service's tests: a `vornax21 serve` process on a free loopback port,
// started and stopped by the test, an HTTP client (Boost.Beast, the
// service's own library) and raw sockets for clients that misbehave.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>  // for Beast, told to use it
#include <utility>      // Boost 1.74's asio uses std::exchange without it
#define BOOST_BEAST_USE_STD_STRING_VIEW
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vornax21::serve_testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// How the process runs beyond its arguments.
struct ProcessSetting {
  std::vector<std::string> env;  // NAME=VALUE, beyond the test's own environment
  rlim_t file_size_limit = RLIM_INFINITY;  // RLIMIT_FSIZE: a "disk" that fills
};

// One `vornax21 serve --listen 127.0.0.1:0 ARGS...`; its stderr is kept
// (or, after pause_log(), left unread).
class ServeProcess {
 public:
  explicit ServeProcess(std::vector<std::string> args = {}, const ProcessSetting& setting = {}) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> argv_strings{VORNAX21_CLI, "serve", "--listen", "127.0.0.1:0"};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that dies takes its server along
      for (const std::string& variable : setting.env) ::putenv(const_cast<char*>(variable.c_str()));
      const rlimit size{setting.file_size_limit, setting.file_size_limit};
      if (setting.file_size_limit != RLIM_INFINITY) ::setrlimit(RLIMIT_FSIZE, &size);
      ::dup2(out[1], STDERR_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    fd_ = out[0];
    reader_ = std::thread([this] {
      char chunk[4096];
      for (;;) {
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] { return !paused_; });
        }
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        std::lock_guard lock(mutex_);
        if (n <= 0) {
          eof_ = true;
          changed_.notify_all();
          return;
        }
        log_.append(chunk, static_cast<std::size_t>(n));
        changed_.notify_all();
      }
    });
    const std::string marker = "listening on http://127.0.0.1:";
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(20),
                           [&] { return eof_ || log_.find(marker) != std::string::npos; }) ||
        log_.find(marker) == std::string::npos)
      throw std::runtime_error("vornax21 serve did not start: " + log_);
    port_ = static_cast<unsigned short>(std::stoi(log_.substr(log_.find(marker) + marker.size())));
  }
  ~ServeProcess() {
    if (pid_ > 0 && !reaped_) stop();
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  unsigned short port() const { return port_; }
  pid_t pid() const { return pid_; }

  void signal(int number) const { ::kill(pid_, number); }
  // Sends `number` (unless 0) and waits; the exit status, or -1 when it did
  // not exit normally (it is killed after 20 seconds).
  int stop(int number = SIGTERM) {
    if (number != 0) ::kill(pid_, number);
    int status = 0;
    for (int i = 0; i < 2000; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        resume_log();
        if (reader_.joinable()) reader_.join();  // the log is whole once its pipe has ended
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    resume_log();
    if (reader_.joinable()) reader_.join();
    return -1;
  }
  // Stops reading the process's stderr: its pipe fills, as one that nobody reads.
  void pause_log() {
    std::lock_guard lock(mutex_);
    paused_ = true;
  }
  void resume_log() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    changed_.notify_all();
  }
  bool exited() {
    if (reaped_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
  }

  std::string log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  // Waits until the log holds `text` (true) or `seconds` have passed.
  bool wait_log(const std::string& text, int seconds = 10) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(seconds),
                             [&] { return log_.find(text) != std::string::npos; });
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool reaped_ = false;
  unsigned short port_ = 0;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string log_;
  bool eof_ = false, paused_ = false;
};

struct Reply {
  unsigned status = 0;
  std::string body;
  std::map<std::string, std::string, std::less<>> headers;  // names in lower case
  bool complete = true;  // false when the connection ended before the message did

  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// A keep-alive HTTP/1.1 client on one connection.
class Client {
 public:
  explicit Client(unsigned short port) : stream_(ioc_) {
    stream_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    stream_.socket().set_option(tcp::no_delay(true));
  }

  Reply send(http::verb method, std::string_view target, std::string body = {}, std::string_view type = {},
             const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    http::request<http::string_body> request(method, target, 11);
    request.set(http::field::host, "127.0.0.1");
    if (!type.empty()) request.set(http::field::content_type, type);
    for (const auto& [name, value] : headers) request.set(name, value);
    if (!body.empty() || method == http::verb::post) {
      request.body() = std::move(body);
      request.prepare_payload();
    }
    http::write(stream_, request);
    return receive(method == http::verb::head);
  }
  Reply get(std::string_view target) { return send(http::verb::get, target); }
  Reply post(std::string_view target, std::string body, std::string_view type = "application/json") {
    return send(http::verb::post, target, std::move(body), type);
  }

  // The next response; `head` for the answer to HEAD, which has no body.
  Reply receive(bool head = false) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(std::uint64_t{1} << 32);
    parser.skip(head);
    beast::error_code ec;
    http::read(stream_, buffer_, parser, ec);
    Reply reply;
    reply.complete = !ec;
    if (ec && !parser.is_header_done()) throw std::runtime_error("no answer: " + ec.message());
    const auto& message = parser.get();
    reply.status = message.result_int();
    reply.body = message.body();
    for (const auto& field : message) {
      std::string name(field.name_string());
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      reply.headers[name] = std::string(field.value());
    }
    return reply;
  }

  beast::tcp_stream& stream() { return stream_; }

 private:
  net::io_context ioc_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
};

// A plain socket, for clients that send what they like.
class RawSocket {
 public:
  explicit RawSocket(unsigned short port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  // False once the peer has closed (or reset) the connection.
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // What arrives until `ms` milliseconds of silence, the peer's close, or
  // (when given) the end of what has arrived holds `until`.
  std::string read_for(int ms, std::string_view until = {}) {
    std::string out;
    char chunk[65536];
    for (;;) {
      if (!until.empty() && out.size() >= until.size() &&
          out.compare(out.size() - until.size(), until.size(), until) == 0)
        break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0) break;
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      out.append(chunk, static_cast<std::size_t>(n));
    }
    return out;
  }
  bool closed() const { return closed_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
};

}  // namespace vornax21::serve_testing
