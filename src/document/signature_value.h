#pragma once

#include <string_view>

#include "document/signature_dictionary.h"

// A signature covers the file that holds it, so it is written in two steps: a dictionary with
// windows of a fixed size, and, once the file is complete, what belongs into them.
namespace vellumark {

/// Fills a new signature dictionary, and points the signature's `contents` at its window.
Status WriteSignatureDictionary(SignatureDictionary& signature, PdfDictionary& dictionary);

/// The digest of the signed bytes, begun while the revision is being written: the bytes that `out`
/// takes in order from its first one, up to `limit`, go to the handler's digest as they pass, so
/// that they need not be read back. An update's copy of the input is such a run, and nothing
/// writes into it afterwards. Should a write land in what has passed, the digest starts over from
/// the written file.
class SigningDigest final : public WriteObserver {
 public:
  /// With a `limit` of 0 it watches nothing, and the digest reads all it needs.
  SigningDigest(PdfSecurityHandler& handler, PdfDataStream& out, int64_t limit);
  ~SigningDigest() { out_.set_write_observer(nullptr); }
  SigningDigest(const SigningDigest&) = delete;
  SigningDigest& operator=(const SigningDigest&) = delete;

  void OnWrite(int64_t offset, std::string_view data) override;
  /// The offset from which the digest of a range that starts at 0 and ends at `end` goes on,
  /// which is 0 once it has begun anew.
  Status Resume(int64_t end, int64_t& from);

 private:
  PdfSecurityHandler& handler_;
  PdfDataStream& out_;
  int64_t limit_ = 0;
  int64_t passed_ = 0;
  /// The digest has been begun, and holds the bytes before `passed_`.
  bool begun_ = false;
  /// Bytes that came after a gap are not passed on.
  bool stopped_ = false;
  bool spoiled_ = false;
  bool failed_ = false;
};

/// Fills the windows in `out`, which has just been written and stands at its end.
Status InsertSignatureValue(SignatureDictionary& signature, PdfDataStream& out,
                            SigningDigest& digest);

/// The hex string of `value` padded with zeros to the size of `window`, if it is not longer.
ByteString EncodeForWindow(std::string_view value, const PdfString& window);

/// Overwrites bytes, and leaves the position where it was.
Status WriteAt(PdfDataStream& out, int64_t offset, std::string_view data);

/// Passes the bytes to the handler's UpdateDigest; fails if the stream ends first.
Status DigestFileRange(PdfDataStream& in, PdfSecurityHandler& handler, ByteRange range);

}  // namespace vellumark
