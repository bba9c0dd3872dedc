#pragma once

#include <utility>
#include <vector>

#include "security/security_handler.h"

namespace vellumark {

/// The strings and streams that encryption applies to (ISO 32000-1, 7.6.1).
struct CryptObjects {
  PointerList<PdfString> strings;
  PointerList<PdfStream> streams;
};

/// Which objects a pass over the file visits.
enum class PassScope {
  /// What the input holds encrypted one by one, so nothing from inside an object stream.
  kStored,
  kAll,
  /// Those that the next update writes.
  kChanged,
};

/// Loads the objects of the scope and collects from them. Leaves out the Encrypt dictionary with
/// what it refers to, and the strings of signatures that stay clear.
Status CollectCryptObjects(PdfFile& file, PassScope scope, CryptObjects& out);

/// kInterrupted once the flag is set.
Status CheckInterrupt(const OwnedObject& reporter, bool interrupted);

/// Keeps a change of the data from reaching an object that the stream shares its length with.
void MakeLengthDirect(PdfStream& stream);
/// Replaces the data of a stream by its plain form in memory. The file must have no services.
Status DecryptIntoMemory(PdfSecurityHandler& handler, PdfStream& stream);

/// Encrypts the objects of a file for one write, and gives them their plain form back at the end of
/// the scope. However often and far a document is saved, no object is encrypted twice that way.
class ScopedEncryption final : private PdfDocumentServices {
 public:
  ScopedEncryption(PdfFile& file, PdfSecurityHandler& handler, const bool& interrupted);
  ScopedEncryption(const ScopedEncryption&) = delete;
  ScopedEncryption& operator=(const ScopedEncryption&) = delete;
  ~ScopedEncryption();

  Status Apply(SaveMode mode);

 private:
  struct PlainString {
    PdfString* string;
    CompactString token;
  };
  struct PlainStream {
    PdfStream* stream;
    PdfDictionary* dictionary;
    ByteString data;
  };

  Status EncryptInMemory(PdfStream& stream);
  /// The file asks this of each stream that it copies from the input, which is our chance to
  /// encrypt them one at a time, or a few at a time where their chains can run side by side.
  Status DecryptObject(PdfObject& object) override;
  /// The stream, and those after it in the queue that can be encrypted with it.
  std::vector<PdfStream*> TakeBatch(PdfStream& stream);
  Status EncryptBatch(PdfStream& stream);
  /// A stream too large for a batch is encrypted as it is written, a piece at a time.
  std::unique_ptr<StreamPieces> TransformInPieces(PdfStream& stream) override;

  PdfFile& file_;
  PdfSecurityHandler& handler_;
  const bool& interrupted_;
  /// Set when the input is encrypted, with the same key: its streams are then copied as they are.
  PdfDocumentServices* const decryption_;
  std::vector<PlainString> strings_;
  std::vector<PlainStream> streams_;
  /// The streams written with their filters undone, encrypted as they are written.
  std::vector<PdfStream*> encrypted_as_written_;
  /// The large streams that stay in the input until they are written, in the order of the file,
  /// and the place of the last one asked for.
  std::vector<PdfStream*> queue_;
  size_t next_ = 0;
  /// What the last batch made, kept from batch to batch so that their memory is not handed back
  /// and faulted in again each time; each stream gets a copy of its own. `ahead_` names the
  /// streams after the one asked for, and their buffers.
  std::vector<ByteString> batch_;
  std::vector<std::pair<PdfStream*, size_t>> ahead_;
};

}  // namespace vellumark
