// A client for timing POST /v1/batch that is not the bottleneck itself: one
// thread sends the file while another reads the response (curl does both on
// one thread, and on loopback its own copying is what a run measures).
//   batch_client URL_PORT TARGET FILE [OUTPUT]
// Prints the seconds from the first byte sent to the last byte received;
// writes the response body to OUTPUT when given. Exit 1 unless the answer
// is a whole 200.
#define BOOST_BEAST_USE_STD_STRING_VIEW
#include <utility>  // Boost 1.74's asio uses std::exchange without it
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

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: batch_client PORT TARGET FILE [OUTPUT]\n");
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
  net::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(argv[1]))));
  socket.set_option(tcp::no_delay(true));

  http::request<http::empty_body> request(http::verb::post, argv[2], 11);
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::content_type, "application/octet-stream");
  request.content_length(size);
  const auto start = std::chrono::steady_clock::now();
  http::write(socket, request);
  std::thread sender([&] {
    std::size_t at = 0;
    while (at < size) {
      const ssize_t n = ::send(socket.native_handle(), data + at, std::min<std::size_t>(size - at, 1 << 20), MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  });

  std::ofstream out;
  if (argc > 4) out.open(argv[4], std::ios::binary);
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
    if (out.is_open()) out.write(sink.data(), static_cast<std::streamsize>(sink.size() - parser.get().body().size));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sender.join();
  if (ec || parser.get().result_int() != 200) {
    std::fprintf(stderr, "batch_client: %s, status %u\n", ec ? ec.message().c_str() : "ok", parser.get().result_int());
    return 1;
  }
  std::printf("%.4f\n", seconds);
  return 0;
}
