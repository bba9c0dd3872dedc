#pragma once

// What the rewrites and plans of a replacement's parts are kept under.

#include <cstddef>
#include <string_view>
#include <vector>

#include "content/edit/part_reading.h"
#include "content/model/content_item.h"

namespace vellumark {

/// What a replacement's rewrite of each part is kept under (`keys`), and its plan (`places`, for
/// edits that no uniform replacement makes), whether an edit reaches the part, and what the part
/// leaves unfinished when it ends the page.
struct RewriteKeys {
  std::vector<ByteString> keys;
  std::vector<ByteString> places;
  std::vector<bool> reached;
  std::vector<std::string_view> suffixes;
};

/// The keys of the first `count` of `parts` parts. The stream stays as it is, shared or not,
/// unless an edit reaches its text. A rewrite serves the pages that make the same edits in it, a
/// plan those that make edits at the same places.
RewriteKeys KeyRewrites(const std::vector<TextEdit>& edits, const std::vector<PartStart>& starts,
                        size_t count, size_t parts, const UniformReplacement* uniform);

}  // namespace vellumark
