/*
 * Refits integers by their leading zeros, raising a length too short for the value.
 */
#include "crypto/pk/key_base.h"

#include <algorithm>

#include "core/number_util.h"

namespace vellumark {

void KeyBase::FitInteger(size_t length, ByteString& value) {
  PadInteger(std::max(length, StripLeadingZeros(value).size()), value, false).Ignore();
}

}  // namespace vellumark
