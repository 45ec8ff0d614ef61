// `vornax21 serve`: the service on a listening socket. The HTTP layer is
// Boost.Beast over Boost.Asio: connections are not tied to threads (a
// connection waiting for its client holds no thread), every read runs under
// the deadline of its whole request, and /v1/batch reads its body while it
// writes its response.
#pragma once

#include "serve/options.hpp"

namespace vornax21::serve {

// Serves until SIGTERM or SIGINT, then stops accepting, lets the requests in
// flight finish and returns 0; returns 2 (with a message on stderr) when it
// cannot listen.
int run_server(const ServerOptions& options);

}  // namespace vornax21::serve
