/*
 * Cuts the file name or the extension from a path, searching from its end.
 */
#include "pdf/file_names.h"

namespace vellumark::PdfHelpers {

// Without a slash, npos + 1 wraps to 0 and the whole path remains.
std::string_view FileNameOf(std::string_view path) { return path.substr(path.rfind('/') + 1); }

std::string_view FileExtensionOf(std::string_view path) {
  const size_t last = path.find_last_of("./\\:");
  return last != std::string_view::npos && path[last] == '.' ? path.substr(last) : "";
}

}  // namespace vellumark::PdfHelpers
