#pragma once

#include "core/inline_string.h"

namespace vellumark {

/// An in/out text argument of an event, which the host reads and answers with Vellumark_EvtStr.
struct EventString {
  /// May be null. It points into `copy` when the host asked for one.
  const char* text = nullptr;
  ByteString copy;
};

}  // namespace vellumark
