#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/inline_string.h"
#include "core/status.h"

namespace vellumark {

class PdfDictionary;
class PdfObject;
class PdfOutput;
class PdfStream;

/// What a stream of the input becomes, made and written a piece at a time, so that a stream of
/// any size costs the memory of one piece.
class StreamPieces {
 public:
  virtual ~StreamPieces() = default;
  /// The count of bytes that Write gives, known before the first.
  virtual int64_t length() const = 0;
  virtual Status Write(PdfOutput& out) = 0;
};

/// Encrypts data that is made as it is written, a piece at a time, into a length known before the
/// first piece.
class PieceEncryption {
 public:
  virtual ~PieceEncryption() = default;
  /// What `length` plain bytes become.
  virtual int64_t EncryptedLength(int64_t length) const = 0;
  /// Starts the data again, for one more write of it.
  virtual Status Start() = 0;
  /// Appends what the next piece becomes; `last` ends the data.
  virtual Status Encrypt(std::string_view piece, bool last, StringBase& out) = 0;
  /// Adds to the dictionary that is written before the data what a reader must know of the
  /// encryption, such as the Identity crypt filter of metadata that stays in the clear.
  virtual void Describe(PdfDictionary& /*dictionary*/) {}
};

/// Decrypts the stored bytes of one stream a piece at a time, in the order of the data, so that a
/// stream of any size costs the memory of one piece.
class PieceDecryption {
 public:
  virtual ~PieceDecryption() = default;
  /// Appends what the next piece of stored bytes gives; `last` ends the data.
  virtual Status Decrypt(std::string_view piece, bool last, StringBase& out) = 0;
};

/// What the objects of a file need from the document around it.
class PdfDocumentServices {
 public:
  /// Decrypts a string or a stream. The file calls it each time that it needs the data of a stream
  /// that lies in the input: read it with GetRawData and deliver the result with SetData. Without
  /// that call the stored bytes stand.
  virtual Status DecryptObject(PdfObject& object) = 0;
  /// What a stream that lies in the input becomes in pieces, when it is made so; null leaves it to
  /// DecryptObject, whole.
  virtual std::unique_ptr<StreamPieces> TransformInPieces(PdfStream& /*stream*/) { return nullptr; }
  /// What DecryptObject would make of a stream that lies in the input, made a piece at a time as
  /// its stored bytes are read, where it does no more than decrypt them; null leaves it to
  /// DecryptObject, whole.
  virtual std::unique_ptr<PieceDecryption> DecryptAsRead(PdfStream& /*stream*/) { return nullptr; }

 protected:
  ~PdfDocumentServices() = default;
};

}  // namespace vellumark
