#pragma once

#include <string_view>

#include "crypto/hash/digest.h"

namespace vellumark {

/// HMAC of RFC 2104. One object authenticates any number of messages under its key. Compare the
/// result with ConstantTimeEquals.
class Hmac final : public DigestInterface {
 public:
  explicit Hmac(DigestAlgorithm algorithm = DigestAlgorithm::kSha1, std::string_view key = {}) {
    Init(algorithm, key);
  }

  void Init(DigestAlgorithm algorithm, std::string_view key);

  void Update(std::string_view data) override { running_.Update(data); }
  ByteString Final() override;
  void Reset() override { running_ = inner_; }

  size_t size() const { return inner_.size(); }

 private:
  // The states after the padded key, so that a message does not pay for the key again.
  Digest inner_;
  Digest outer_;
  Digest running_;
};

}  // namespace vellumark
