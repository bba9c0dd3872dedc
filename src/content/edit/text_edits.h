#pragma once

#include <span>
#include <string_view>

#include "content/model/content_item.h"

namespace vellumark {

/// The text of a run that begins at `start` of its block's text with the edits applied: covered
/// bytes leave, and an edit's substitute goes where the edit begins. `edits` are in order and do
/// not overlap; `touched` says whether any of them reaches the run.
ByteString ApplyTextEdits(size_t start, std::string_view text, std::span<const TextEdit> edits,
                          bool& touched);
/// Whether an edit begins inside the run.
bool AnyTextEditStarts(size_t start, size_t size, std::span<const TextEdit> edits);

}  // namespace vellumark
