// serve: the calculation as an HTTP JSON service (tools/serve), Linux only.
#include <memory>

#include "batch/ring.hpp"
#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "serve/server.hpp"

namespace vornax21::cli {

namespace {

// Each is 1024 times the one before, in 64 bits: kTiB is 1 << 40, too large for a 32-bit type.
constexpr std::uint64_t kKiB = 1024, kMiB = kKiB << 10, kGiB = kMiB << 10, kTiB = kGiB << 10;

}  // namespace

Command add_serve(CLI::App& app) {
  // Shared because the options outlive this function: CLI11 writes into them during parsing and
  // the run reads them afterwards. Most setters hold plain references through `o`; the copies of
  // the pointer in the --log callback and in the returned run function keep the object alive.
  auto options = std::make_shared<serve::ServerOptions>();
  serve::ServerOptions& o = *options;
  CLI::App* command = app.add_subcommand(
      "serve",
      "the calculation as an HTTP JSON service, with a calculator page at /\n"
      "(POST /v1/calc, /v1/explain, /v1/batch; GET /v1/layout, /v1/examples, /v1/version, /v1/openapi.json, "
      "/healthz, /metrics); stops on SIGTERM or SIGINT after the requests in flight");
  command->add_option("--listen", o.listen, "HOST:PORT to listen on ([::1]:8021 for IPv6; port 0: any free one)")
      ->default_val(o.listen);
  // No default_str here: the help says the default in words, not as a number.
  add_count(*command, "--threads", o.threads, 1, batch::kMaxJobs,
            "threads for connections and for batch chunks (default: every core)");
  // default_str sets only the text the help shows. The value in force without the option is the
  // one ServerOptions was constructed with, so the two agree because the text is made from it.
  add_size(*command, "--max-body", o.limits.max_body, 1, kGiB, "bytes a /v1/calc or /v1/explain body may have")
      ->default_str(std::to_string(o.limits.max_body));
  add_size(*command, "--max-line", o.limits.max_line, 1, kGiB,
           "bytes a line of a JSON Lines batch may have (a line is one request)")
      ->default_str(std::to_string(o.limits.max_line));
  // Zero is outside the range, so it cannot be given to mean no timeout.
  add_count(*command, "--timeout", o.timeout_seconds, 1, 3600,
            "seconds in which a request's head and body must arrive, and a response must be taken (a batch body "
            "earns more with every MiB)")
      ->default_str(std::to_string(o.timeout_seconds));
  add_count(*command, "--keep-alive", o.keep_alive_seconds, 1, 3600, "seconds a connection may wait for its next request")
      ->default_str(std::to_string(o.keep_alive_seconds));
  add_size(*command, "--max-header", o.max_header, kKiB, 16 * kMiB, "bytes of request line and headers")
      ->default_str(std::to_string(o.max_header));
  // A count, not a size: the upper bound is 1048576 and must be written in digits, since "1M" is
  // refused.
  add_count(*command, "--max-connections", o.max_connections, 1, std::size_t{1} << 20,
            "connections open at once; more get 503 and are closed")
      ->default_str(std::to_string(o.max_connections));
  add_size(*command, "--max-spool", o.max_spool, 1, kTiB,
           "bytes of one batch's results that may wait for its client (in memory and a temporary file); beyond them "
           "the body is read on only as the client takes results")
      ->default_str(std::to_string(o.max_spool));
  add_size(*command, "--max-spool-total", o.max_spool_total, 1, kTiB,
           "bytes of the batches' temporary files together; beyond them no batch's file grows")
      ->default_str(std::to_string(o.max_spool_total));
  command->add_option("--allow-host", o.allowed_hosts,
                      "a name this service answers for in the Host header, beyond localhost, the loopback addresses "
                      "and the listen address (the name a reverse proxy passes on; repeatable)");
  // The check runs before the callback, so `format` is "text" or "json" by then and comparing with
  // one of them is enough.
  command
      ->add_option_function<std::string>(
          "--log", [options](const std::string& format) { options->json_log = format == "json"; },
          "one line per request on stderr: text (the default) or json")
      ->check(CLI::IsMember({"text", "json"}));
  // Runs after parsing, when the setters have already filled the options.
  return {command, [options] { return serve::run_server(*options); }};
}

}  // namespace vornax21::cli
