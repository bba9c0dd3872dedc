#pragma once

#include "cms/cms_engine.h"
#include "cms/smime/compression.h"
#include "cms/smime/envelope_stages.h"
#include "cms/smime/signature_verifier.h"

namespace vellumark {

/// What a message read into memory may decode to beyond its own size. Decrypting and verifying
/// make no more than they read, but a compressed layer can make a thousand bytes of every one.
inline constexpr size_t kMaxOutputBeyondInput = size_t{16} << 20;

struct SmimeReadOptions {
  /// Decides from the headers whether the message is enveloped and whether it is signed.
  bool auto_detect = false;
  bool require_encrypted = false;
  bool require_signed = false;
  /// ReadMessage sets these two when it finds such a layer.
  bool decrypt = false;
  bool verify = false;
  /// Decompresses even though there are no headers that say so.
  bool decompress = false;
  bool ignore_micalg = false;
  /// Takes a header block from the start of each layer's content.
  bool parse_inner_headers = true;
  bool decode_transfer_encoding = true;
  /// Hands the output to the log target.
  bool dump_output = false;
  /// Without one the content is collected in `output`, and streamed to it otherwise.
  ByteString output_file;
  /// Off: a file at `output_file`, also one made while the message is read, is never replaced.
  bool overwrite_output = true;
  /// The most that `output` may hold: past it the read fails with 200, and a larger result must go
  /// to a file. The owner sets it from the size of the message.
  size_t max_output_in_memory = kMaxOutputBeyondInput;
  /// Digest names or OIDs, joined by ",".
  ByteString required_signature_algorithms;
};

/// Peels one S/MIME or CMS message: decrypts, decompresses, verifies and decompresses again, as far
/// as the options and the headers ask for it. After a failure the output must not be trusted.
/// Certificates, options and results that concern one layer are those of its stage.

class SmimeReader : public ConfigurableObject {
 public:
  /// The outer MIME headers may be empty if unknown. The input must outlive the reader.
  Status ReadMessage(std::string_view outer_headers, CmsInputStage& input);

  /// These describe the layers that were read. The digest is in base64.
  ByteString GetMessageDigest() const;
  ByteString GetContentEncryptionAlgorithm() const;
  std::string_view key_transport() const;
  std::string_view signature_scheme() const;

  SmimeReadOptions options;
  CmsEnvelopeDecryptor decryptor;
  CmsSignatureVerifier verifier;
  CmsEventListener* listener = nullptr;
  StageSink* log_target = nullptr;

  /// The innermost header block, without its empty line.
  ByteString headers;
  ByteString input_headers;
  ByteString headers_before_decryption;
  ByteString headers_before_decompression;
  ByteString headers_before_verification;
  ByteString output;
  bool decompressed = false;
  bool decompressed_after_verification = false;

 private:
  Status ReadLayers();
  Status Decrypt();
  Status Decompress();
  Status Verify();
  Status ReadInnerHeaders(CmsInputStage& layer, std::string_view dump_context);
  Status WriteOutput();
  Status CheckRequiredSignatureAlgorithms();
  bool HeadersName(std::string_view text) const;
  bool HeadersNameSmimeType(std::string_view type) const;
  Status Adopt(Status status, const ConfigurableObject& other);
  void Log(int level, std::string_view text) const;

  CmsDecompressStage decompressor_;
  FileSinkStage file_;
  /// From the input inwards.
  std::vector<CmsInputStage*> layers_;
  /// Whether `headers` describe what the innermost layer delivers, and not an outer one.
  bool headers_are_current_ = true;
};

}  // namespace vellumark
