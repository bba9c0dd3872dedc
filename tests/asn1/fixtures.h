/*
 * Helpers for the ASN.1 tests. Parsed and Built turn DER into an object and back and fail the test
 * on an error, while the two outcome functions return the status code and the owner's text for
 * input that is meant to fail. Der makes bytes from a short hex notation, so that nested lengths
 * need not be counted by hand.
 */
#pragma once

#include <string>

#include "asn1/object.h"
#include "core/configurable_object.h"
#include "support/expect.h"

namespace vellumark::test {

template <typename T>
T Parsed(std::string_view der) {
  ConfigurableObject owner;
  T object;
  // A failure is recorded but does not end the test, and the object is returned as far as it was
  // read. Callers check what they go on to use.
  EXPECT_OK(object.FromDer(der, &owner)) << owner.last_error_text().c_str();
  return object;
}

template <typename T>
std::string Built(const T& object) {
  ByteString der;
  EXPECT_OK(object.ToDer(der));
  return std::string(der.view());
}

/// The code and the text, as in "446 Why.".
inline std::string Outcome(Status status, const ConfigurableObject& owner) {
  return Concat(status.code(), ' ', owner.last_error_text()).c_str();
}

template <typename T>
std::string ParseOutcome(std::string_view der) {
  ConfigurableObject owner;
  return Outcome(T().FromDer(der, &owner), owner);
}

template <typename T>
std::string BuildOutcome(const T& object) {
  ConfigurableObject owner;
  ByteString der;
  return Outcome(object.ToDer(der, &owner), owner);
}

/// Bytes from hex in which `30{ ... }` is an element of that tag, with its length filled in.
inline std::string Der(std::string_view notation) {
  DerBuffer der;
  // For 30{020105} the octet 30 is followed by a brace and opens an element, 020105 is added as it
  // stands, and the closing brace fills in the length: 3003020105.
  for (size_t i = 0; i < notation.size(); ++i) {
    if (notation[i] == ' ') continue;
    if (notation[i] == '}') {
      der.EndConstructed();
    } else if (const std::string octet = FromHex(notation.substr(i++, 2));
               notation.substr(i + 1).starts_with('{')) {
      der.BeginConstructed(ByteAt(octet, 0));
      // i is on the second digit of the tag here. This step and that of the loop take it past the
      // brace.
      ++i;
    } else {
      der.Append(octet);
    }
  }
  return std::string(der.view());
}

}  // namespace vellumark::test
