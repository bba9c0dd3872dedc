#pragma once

#include <cstddef>

namespace vellumark {

/// Says that bytes computed from a secret may now be known: a result that is handed out, or the
/// answer of a check that the caller learns anyway. The constant-time test runs the secret
/// operations under valgrind's memcheck with their secrets marked undefined, so that every branch
/// and every address that depends on them is reported; this marks the bytes defined again. Outside
/// valgrind it costs a call that does nothing.
void Declassify(const void* data, size_t size);

/// Whether this build can talk to memcheck: the build looks for valgrind's header when it is
/// configured, so that objects built before valgrind was installed are rebuilt once it is.
bool CanDeclassify();

template <typename T>
T Declassified(T value) {
  Declassify(&value, sizeof value);
  return value;
}

}  // namespace vellumark
