#pragma once

#include <string_view>

#include "crypto/cipher/cipher_interface.h"

namespace vellumark {

/// Salsa20 with a key of 16 or 32 bytes and a nonce of 8; XSalsa20 with a key of 32 bytes and a
/// nonce of 24.
class Salsa20 final : public Keystream {
 public:
  Salsa20(std::string_view key, std::string_view nonce, int rounds);

  std::unique_ptr<CipherInterface> Clone() const override {
    return std::make_unique<Salsa20>(*this);
  }

 private:
  void Generate(uint8_t* out, size_t count) override;

  WipedArray<uint32_t, 16> state_;
  int rounds_;
};

}  // namespace vellumark
