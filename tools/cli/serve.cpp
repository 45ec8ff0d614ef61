// serve: the calculation as an HTTP JSON service (tools/serve), Linux only.
#include <memory>

#include "cli/commands.hpp"
#include "serve/server.hpp"

namespace vornax21::cli {

Command add_serve(CLI::App& app) {
  auto options = std::make_shared<serve::ServerOptions>();
  serve::ServerOptions& options_ = *options;
  CLI::App* command_ = app.add_subcommand(
      "serve",
      "the calculation as an HTTP JSON service, with a calculator page at /\n"
      "(POST /v1/calc, /v1/explain, /v1/batch; GET /v1/layout, /v1/examples, /v1/version, /v1/openapi.json, "
      "/healthz, /metrics); stops on SIGTERM or SIGINT after the requests in flight");
  command_->add_option("--listen", options_.listen, "HOST:PORT to listen on ([::1]:8021 for IPv6; port 0: any free one)")
      ->default_val(options_.listen);
  command_->add_option("--threads", options_.threads, "threads for connections and for batch chunks (default: every core)")
      ->check(CLI::PositiveNumber);
  command_->add_option("--max-body", options_.limits.max_body, "bytes a /v1/calc or /v1/explain body may have")
      ->transform(CLI::AsSizeValue(false))
      ->check(CLI::PositiveNumber)
      ->default_val(options_.limits.max_body);
  command_->add_option("--max-line", options_.limits.max_line, "bytes a line of a JSON Lines batch may have (a line is one request)")
      ->transform(CLI::AsSizeValue(false))
      ->check(CLI::PositiveNumber)
      ->default_val(options_.limits.max_line);
  command_
      ->add_option("--timeout", options_.timeout_seconds,
                   "seconds in which a request's head and body must arrive, and a response must be taken "
                   "(a batch body earns more with every MiB)")
      ->check(CLI::Range(1u, 3600u))
      ->default_val(options_.timeout_seconds);
  command_->add_option("--keep-alive", options_.keep_alive_seconds, "seconds a connection may wait for its next request")
      ->check(CLI::Range(1u, 3600u))
      ->default_val(options_.keep_alive_seconds);
  command_->add_option("--max-header", options_.max_header, "bytes of request line and headers")
      ->transform(CLI::AsSizeValue(false))
      ->check(CLI::Range(std::size_t{1024}, std::size_t{1} << 24))
      ->default_val(options_.max_header);
  command_->add_option("--max-connections", options_.max_connections, "connections open at once; more get 503 and are closed")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20))
      ->default_val(options_.max_connections);
  command_
      ->add_option("--max-spool", options_.max_spool,
                   "bytes of one batch's results that may wait for its client (in memory and a temporary file); "
                   "beyond them the body is read on only as the client takes results")
      ->transform(CLI::AsSizeValue(false))
      ->check(CLI::PositiveNumber)
      ->default_val(options_.max_spool);
  command_
      ->add_option("--max-spool-total", options_.max_spool_total,
                   "bytes of the batches' temporary files together; beyond them no batch's file grows")
      ->transform(CLI::AsSizeValue(false))
      ->check(CLI::PositiveNumber)
      ->default_val(options_.max_spool_total);
  command_->add_option("--allow-host", options_.allowed_hosts,
                       "a name this service answers for in the Host header, beyond localhost, the loopback "
                       "addresses and the listen address (the name a reverse proxy passes on; repeatable)");
  command_
      ->add_option_function<std::string>(
          "--log", [options](const std::string& format) { options->json_log = format == "json"; },
          "one line per request on stderr: text (the default) or json")
      ->check(CLI::IsMember({"text", "json"}));
  return {command_, [options] { return serve::run_server(*options); }};
}

}  // namespace vornax21::cli
