// Which names a request may give for this service in its Host header (or in
// an absolute-form target): its listen address, localhost, the loopback
// addresses and the names given with --allow-host. Anything else is a page
// elsewhere that reached the loopback port through a name of its own (DNS
// rebinding), answered 421 before anything is read or done.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vornax21::serve {

class HostPolicy {
 public:
  // `listen_host` is the host part of --listen (brackets of an IPv6 address
  // taken off or not); `names` are the --allow-host names.
  explicit HostPolicy(std::string_view listen_host = {}, const std::vector<std::string>& names = {});

  // Whether a Host value ("127.0.0.1", "localhost:8021", "[::1]:8021") names
  // this service; its port is not compared.
  bool allows(std::string_view host) const;

 private:
  std::set<std::string, std::less<>> names_;
};

// The host of a Host value or an authority, without its port and in lower
// case: "[::1]:8021" gives "::1", "LocalHost:80" "localhost".
std::string host_name(std::string_view host);

// A target in absolute form ("http://127.0.0.1:8021/healthz?x") as its
// authority and its origin form ("/healthz?x"); nullopt for any other form.
struct AbsoluteTarget {
  std::string_view authority;
  std::string origin;
};
std::optional<AbsoluteTarget> absolute_form(std::string_view target);

}  // namespace vornax21::serve
