#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "pdf/parser/data_stream.h"

namespace vellumark {

inline constexpr std::string_view kEofMarkerText = "%%EOF";

/// A line that reads "%%EOF", or one of the known mutilations of that.
struct EofMarker {
  int64_t line_start = 0;
  /// Before the line break.
  int64_t line_end = 0;
  bool damaged = false;

  friend bool operator==(const EofMarker&, const EofMarker&) = default;
};

/// The last such line that lies, with the line break before it, between `floor` and `end`.
Status FindLastEofMarker(PdfDataStream& in, int64_t end, int64_t floor,
                         std::optional<EofMarker>& out);

/// The offset on the line before `marker`, or -1.
Status ReadStartXRef(PdfDataStream& in, const EofMarker& marker, int64_t& offset);

}  // namespace vellumark
