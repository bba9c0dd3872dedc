#include "fuzzer.h"
#include "http/url.h"

namespace vellumark {

// Lines: the first is a caller's URL, each further one a redirect's Location read against the
// target so far.
void Fuzz(std::string_view input) {
  HttpTarget target;
  bool is_redirect = false;
  while (!input.empty()) {
    const size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    const UrlEncoding encoding{.path = line.size() % 2 == 1, .query = line.size() % 3 == 0};
    if (!ParseUrl(line, is_redirect, encoding, target).ok()) continue;
    Require(!target.path.empty() && target.path[0] == '/', "a path starts with a slash");
    Require(target.port > 0 && target.port <= 65535, "a port is a port");
    const ByteString authority = target.Authority();
    Require(!target.host.Contains(":") || authority.StartsWith("["),
            "an IPv6 host is bracketed in the authority");
    is_redirect = true;
  }
}

}  // namespace vellumark
