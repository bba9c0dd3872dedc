#include "content/edit/rewrite_keys.h"

#include <cstdint>

#include "content/edit/reading_keys.h"

namespace vellumark {
namespace {

/// Every occurrence takes the one substitute: what a stream is written as follows from its
/// reading and the occurrences that cross its ends, whichever page found those inside it.
void KeyUniformRewrite(const std::vector<TextEdit>& edits, const PartStart& start, size_t end,
                       const UniformReplacement& uniform, ByteString& key, bool& reached) {
  const size_t begin = start.text_start;
  key.AppendChar('m');
  key.Append(start.key);
  for (const std::string_view text : {uniform.pattern, uniform.substitute}) {
    AppendBits(key, text.size());
    key.Append(text);
  }
  reached = start.matches > 0;
  for (const TextEdit& edit : edits) {
    if (edit.begin >= end || edit.end <= begin) continue;
    reached = true;
    if (edit.begin >= begin && edit.end <= end) continue;
    AppendBits(key, static_cast<int64_t>(edit.begin) - static_cast<int64_t>(begin));
    AppendBits(key, static_cast<int64_t>(edit.end) - static_cast<int64_t>(begin));
  }
}

}  // namespace

RewriteKeys KeyRewrites(const std::vector<TextEdit>& edits, const std::vector<PartStart>& starts,
                        size_t count, size_t parts, const UniformReplacement* uniform) {
  RewriteKeys out{std::vector<ByteString>(count), std::vector<ByteString>(count),
                  std::vector<bool>(count, false), std::vector<std::string_view>(count)};
  for (size_t i = 0; i < count; ++i) {
    const size_t begin = starts[i].text_start;
    const size_t end = starts[i + 1].text_start;
    // The last stream ends the page: what it left unfinished stays in it, and its rewrite is
    // not that of a page where the stream after it takes that.
    if (i + 1 == parts) out.suffixes[i] = starts[i + 1].state.carry.view();
    ByteString& key = out.keys[i];
    if (uniform) {
      bool reached = false;
      KeyUniformRewrite(edits, starts[i], end, *uniform, key, reached);
      out.reached[i] = reached;
    } else {
      key = starts[i].key;
      AppendBits(key, out.suffixes[i].size());
      key.Append(out.suffixes[i]);
      ByteString& place = out.places[i];
      place = starts[i].key;
      place.AppendChar('p');
      for (const TextEdit& edit : edits) {
        if (edit.begin >= end || edit.end <= begin) continue;
        out.reached[i] = true;
        for (ByteString* both : {&key, &place}) {
          AppendBits(*both, static_cast<int64_t>(edit.begin) - static_cast<int64_t>(begin));
          AppendBits(*both, static_cast<int64_t>(edit.end) - static_cast<int64_t>(begin));
        }
        AppendBits(key, edit.substitute.size());
        key.Append(edit.substitute);
      }
      continue;
    }
    AppendBits(key, out.suffixes[i].size());
    key.Append(out.suffixes[i]);
  }
  // A token cut short at the end of a stream is read, and written, with the next one: the two
  // are written again together, or neither is.
  for (bool more = true; more;) {
    more = false;
    for (size_t i = 0; i + 1 < count; ++i) {
      if (starts[i + 1].state.carry.empty() || out.reached[i] == out.reached[i + 1]) continue;
      out.reached[i] = out.reached[i + 1] = true;
      more = true;
    }
  }
  return out;
}

}  // namespace vellumark
