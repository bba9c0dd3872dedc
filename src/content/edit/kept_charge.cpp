/*
 * Reports an exceeded bound as a decompression failure of the content item, naming the bound in
 * bytes.
 */
#include "content/edit/kept_charge.h"

namespace vellumark {

Status KeptTooMuch(const PendingContent& item, size_t bound) {
  return item.Fail(error::kDecompression,
                   Concat("Decompression error: the data grows beyond the ", bound,
                          " bytes that the size of the document allows a page's content to give."));
}

}  // namespace vellumark
