// The options of `vornax21 serve`, as its command line gives them.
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

}  // namespace vornax21::serve
