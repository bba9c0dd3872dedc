#pragma once

#include <cstdint>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// The debug log of the LogDebugFile and LogDebugOption settings: lines appended to a file that is
/// opened, written and closed for each, so that a crash loses nothing and another process may
/// rotate the file. Each line starts with the UTC time to the millisecond and ends with CR LF. The
/// file is a regular file of the process's own user, never one that a link at its name leads to,
/// and the password of a URL or the value of an Authorization header never reaches it.
struct DebugLog {
  /// The LogDebugFile setting; empty for no log.
  ShortString file;
  /// The LogDebugOption setting; bit 0 adds a dump of every buffer that a socket sends or receives.
  uint32_t option = 0;

  bool active() const { return !file.empty(); }
  bool dumps() const { return active() && (option & 1) != 0; }

  /// Appends "<time> <text>" and CR LF. A file that cannot be written loses the line: the log must
  /// never fail the operation that it records.
  void Line(std::string_view text) const;
  /// With dumps on, a line "<time> SEND <n> bytes" (or RECEIVE) and the hexadecimal dump of `data`.
  /// The caller masks what must not be logged first; credentials in the clear are masked here too.
  void Dump(std::string_view direction, std::string_view data) const;
};

}  // namespace vellumark
