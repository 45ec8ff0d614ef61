// `vornax21 serve`: the service on a listening socket. The HTTP layer is
// Boost.Beast over Boost.Asio: connections are not tied to threads (a
// connection waiting for its client holds no thread), every read runs under
// the deadline of its whole request, and /v1/batch reads its body while it
// writes its response.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "serve/service.hpp"

namespace vornax21::serve {

struct ServerOptions {
  std::string listen = "127.0.0.1:8021";
  unsigned threads = 0;                   // 0: every core
  Limits limits;
  unsigned timeout_seconds = 10;          // a request's head and body must arrive within it
  unsigned keep_alive_seconds = 5;        // a connection may wait this long for its next request
  std::size_t max_header = 16 * 1024;     // bytes of request line and headers
  std::size_t max_connections = 1024;     // beyond it, a new connection gets 503 and is closed
  std::uint64_t max_spool = 256 << 20;    // results of one batch waiting for its client, memory and file
  std::uint64_t max_spool_total = std::uint64_t{1} << 30;  // the batches' temporary files together
  std::vector<std::string> allowed_hosts;  // Host names beyond localhost, loopback and the listen address
  bool json_log = false;                  // one JSON object a line on stderr instead of text
};

// Serves until SIGTERM or SIGINT, then stops accepting, lets the requests in
// flight finish and returns 0; returns 2 (with a message on stderr) when it
// cannot listen.
int run_server(const ServerOptions& options);

}  // namespace vornax21::serve
