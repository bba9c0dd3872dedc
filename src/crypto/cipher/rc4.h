#pragma once

#include <string_view>

#include "crypto/cipher/cipher_interface.h"

namespace vellumark {

/// RC4, with keys of 1 to 256 bytes. It is broken; old PDF and PKCS#12 files still need it.
class Rc4 final : public Keystream {
 public:
  explicit Rc4(std::string_view key);

  std::unique_ptr<CipherInterface> Clone() const override { return std::make_unique<Rc4>(*this); }

 private:
  void Generate(uint8_t* out, size_t count) override;

  WipedArray<uint8_t, 256> state_;
  uint8_t i_ = 0;
  uint8_t j_ = 0;
};

}  // namespace vellumark
