/*
 * Reduces Host values and absolute-form targets to a bare lower-case host and decides whether it
 * names this service. The constructor of HostPolicy fills a set of names, and allows() looks up a
 * request's host after the same host_name() reduction, so both sides are compared in one spelling.
 * Loopback addresses are recognised by their value and need no entry in the set.
 */
#include "serve/host.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace vornax21::serve {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

// 127.0.0.0/8, ::1 and ::ffff:127.x.x.x, in any of their spellings.
bool loopback(const std::string& name) {
  in_addr v4{};
  if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, name.c_str(), &v6) != 1) return false;
  if (std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0) return true;
  // The prefix of an IPv4-mapped address; the IPv4 address follows it, so byte 12 is its first
  // octet.
  static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(v6.s6_addr, mapped, sizeof mapped) == 0 && v6.s6_addr[12] == 127;
}

}  // namespace

std::string host_name(std::string_view host) {
  const std::size_t first = host.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  host = host.substr(first, host.find_last_not_of(" \t") + 1 - first);
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    // In "[::1]:80" the bracket closes at 4, so 3 characters are taken. Without a closing bracket
    // the name is empty, which allows() refuses.
    return close == std::string_view::npos ? std::string() : lower(host.substr(1, close - 1));
  }
  return lower(host.substr(0, host.find(':')));
}

HostPolicy::HostPolicy(std::string_view listen_host, const std::vector<std::string>& names) {
  names_.insert("localhost");
  // The listen address as --listen gives it: "127.0.0.1", "[::1]" or "::1".
  const bool bare_v6 = listen_host.find(':') != std::string_view::npos && listen_host.front() != '[';
  // host_name() would cut a bare "::1" at its first colon and leave nothing.
  if (!listen_host.empty()) names_.insert(bare_v6 ? lower(listen_host) : host_name(listen_host));
  for (const std::string& name : names) names_.insert(host_name(name));
}

bool HostPolicy::allows(std::string_view host) const {
  const std::string name = host_name(host);
  if (name.empty()) return false;
  return names_.count(name) != 0 || loopback(name);
}

std::optional<AbsoluteTarget> absolute_form(std::string_view target) {
  std::size_t scheme = 0;
  for (const std::string_view prefix : {"http://", "https://"})
    if (target.size() >= prefix.size() && lower(target.substr(0, prefix.size())) == prefix) scheme = prefix.size();
  if (scheme == 0) return std::nullopt;
  const std::string_view rest = target.substr(scheme);
  const std::size_t end = rest.find_first_of("/?#");
  AbsoluteTarget out;
  // A view into `target`, which must outlive the result.
  out.authority = rest.substr(0, end);
  const std::string_view origin = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  if (!origin.starts_with('/')) out.origin = "/";
  out.origin.append(origin);
  return out;
}

}  // namespace vornax21::serve
