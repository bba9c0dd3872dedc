#pragma once

#include "core/inline_string.h"

namespace vellumark::UuidGenerator {

/// The text of a new UUID in the layout of RFC 4122 version 1, with a random node. It is unique,
/// not secret.
ByteString Generate();

}  // namespace vellumark::UuidGenerator
