// A client for timing POST /v1/batch that is not the bottleneck itself: one
// thread sends the file while another reads the response (curl does both on
// one thread, and on loopback its own copying is what a run measures).
//   batch_client PORT TARGET FILE [OUTPUT | --parts N]
// Prints the seconds from the first byte sent to the last byte received;
// writes the response body to OUTPUT when given. With --parts N the file
// goes as N requests of whole records at once, on N connections (the
// answers are not kept). Exit 1 unless every answer is a whole 200.
#define BOOST_BEAST_USE_STD_STRING_VIEW
#include <string_view>  // for Beast, told to use it
#include <utility>      // Boost 1.74's asio uses std::exchange without it
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// One request: `size` bytes from `data` as the body; the answer's body to
// `out` when it is open. False unless the answer is a whole 200.
bool post(unsigned short port, const char* target, const char* data, std::size_t size, std::ofstream* out) {
  net::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  socket.set_option(tcp::no_delay(true));
  http::request<http::empty_body> request(http::verb::post, target, 11);
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::content_type, "application/octet-stream");
  request.content_length(size);
  http::write(socket, request);
  std::thread sender([&] {
    std::size_t at = 0;
    while (at < size) {
      const ssize_t n = ::send(socket.native_handle(), data + at, std::min<std::size_t>(size - at, 1 << 20), MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  });
  beast::flat_buffer buffer;
  buffer.reserve(1 << 20);  // reads as large as this
  http::response_parser<http::buffer_body> parser;
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  std::vector<char> sink(1 << 20);
  beast::error_code ec;
  http::read_header(socket, buffer, parser, ec);
  while (!ec && !parser.is_done()) {
    parser.get().body().data = sink.data();
    parser.get().body().size = sink.size();
    http::read(socket, buffer, parser, ec);
    if (ec == http::error::need_buffer) ec = {};
    if (out != nullptr) out->write(sink.data(), static_cast<std::streamsize>(sink.size() - parser.get().body().size));
  }
  sender.join();
  if (ec || parser.get().result_int() != 200) {
    std::fprintf(stderr, "batch_client: %s, status %u\n", ec ? ec.message().c_str() : "ok", parser.get().result_int());
    return false;
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: batch_client PORT TARGET FILE [OUTPUT | --parts N]\n");
    return 2;
  }
  const int fd = ::open(argv[3], O_RDONLY);
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::perror(argv[3]);
    return 2;
  }
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  const char* data = static_cast<const char*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0));
  if (data == MAP_FAILED) {
    std::perror("mmap");
    return 2;
  }
  const auto port = static_cast<unsigned short>(std::stoi(argv[1]));
  std::size_t parts = 1;
  std::ofstream out;
  if (argc > 5 && std::string(argv[4]) == "--parts") parts = std::stoul(argv[5]);
  else if (argc > 4) out.open(argv[4], std::ios::binary);
  // Parts of whole 500-byte records, one connection each.
  const std::size_t records = size / 500, per_part = (records + parts - 1) / parts;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  std::vector<char> ok(parts, 0);
  for (std::size_t p = 0; p < parts; ++p) {
    const std::size_t from = std::min(records, p * per_part) * 500, to = std::min(records, (p + 1) * per_part) * 500;
    clients.emplace_back([&, p, from, to] {
      ok[p] = post(port, argv[2], data + from, (p + 1 == parts ? size : to) - from, out.is_open() ? &out : nullptr);
    });
  }
  for (std::thread& t : clients) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (char good : ok)
    if (!good) return 1;
  std::printf("%.4f\n", seconds);
  return 0;
}
