#pragma once

#include <memory>
#include <string_view>

#include "crypto/cipher/cipher_interface.h"

namespace vellumark {

/// The direction for which the block cipher under `mode` must be keyed.
CipherDirection KeyDirection(CipherMode mode, CipherDirection direction);

/// Runs `cipher` in a mode of NIST SP 800-38A, or gives null for any other mode. The IV is cut, or
/// filled with zeros, to one block. `byte_feedback` selects the 8-bit forms of OFB and CFB.
std::unique_ptr<CipherInterface> MakeBlockMode(std::unique_ptr<BlockCipher> cipher, CipherMode mode,
                                               CipherDirection direction, std::string_view iv,
                                               bool byte_feedback);

/// Pads the message before `mode` encrypts it, or removes the padding after it has decrypted.
std::unique_ptr<CipherInterface> AddPadding(std::unique_ptr<CipherInterface> mode,
                                            size_t block_size, PaddingMode padding,
                                            CipherDirection direction);

}  // namespace vellumark
