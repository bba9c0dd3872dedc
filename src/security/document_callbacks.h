#pragma once

#include <string_view>

#include "core/status.h"

namespace vellumark {

class PdfSecurityHandler;

/// What a security handler is wanted for: a file's Encrypt dictionary, or one signature.
enum class HandlerUse { kEncryption, kSignature };

/// What a document and its handlers ask of the engine that drives them. A failure that one of these
/// returns ends the operation that called it.
class DocumentCallbacks {
 public:
  /// A fault that does not stop the work.
  virtual Status OnError(Status status, std::string_view text) = 0;
  virtual Status OnLog(int level, std::string_view message, std::string_view log_type) = 0;
  /// The handler for a Filter and SubFilter. The engine owns it, and keeps it while the document
  /// is open.
  virtual Status CreateSecurityHandler(std::string_view filter, std::string_view sub_filter,
                                       HandlerUse use, PdfSecurityHandler*& out) = 0;

 protected:
  ~DocumentCallbacks() = default;
};

}  // namespace vellumark
