#include "fuzzer.h"
#include "http/response_reader.h"

namespace vellumark {

// The first byte picks the options and the size of the pieces in which the rest arrives.
void Fuzz(std::string_view input) {
  if (input.empty()) return;
  const auto choice = static_cast<uint8_t>(input[0]);
  input.remove_prefix(1);
  HttpResponseOptions options;
  options.head = choice & 1;
  options.follow_redirects = choice & 2;
  options.decompress = !(choice & 4);
  options.max_data = (choice & 8) ? 1000 : 0;
  const size_t piece = 1 + (choice >> 4) * 37;

  HttpResponseReader reader;
  reader.Start(options, nullptr);
  for (size_t at = 0; at < input.size(); at += piece) {
    if (!reader.Feed(input.substr(at, piece)).ok()) return;
  }
  reader.Finish().Ignore();
  Require(options.max_data == 0 || reader.data().size() <= 1000u,
          "the body in memory stays within the limit");
  Require(!reader.complete() || reader.ended(), "a complete response has ended");
}

}  // namespace vellumark
