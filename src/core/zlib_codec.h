#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/inline_string.h"

struct z_stream_s;
struct gz_header_s;

namespace vellumark {

/// The texts of a compressed stream's failures, with kCompressorInit for the first two and the
/// codes of the same names for the others.
inline constexpr std::string_view kCompressionErrorText = "Compression error.";
inline constexpr std::string_view kFooterErrorText = "Cannot write footer.";
inline constexpr std::string_view kCompressedDataText = "Error decoding compressed data.";
inline constexpr std::string_view kInflaterInitText = "Inflater initialization error.";
inline constexpr std::string_view kCompressedHeaderText = "Invalid file header.";

/// One deflate stream and one inflate stream, each of which continues from call to call until End.
class ZlibCodec {
 public:
  /// What surrounds the deflate data of RFC 1951.
  enum class Framing {
    /// RFC 1950: a two-byte header and the Adler-32.
    kZlib,
    /// Nothing.
    kRaw,
    /// RFC 1952: a header, written with the current time, no name and "unknown" as the system,
    /// and the CRC-32 and length.
    kGzip,
  };

  struct Options {
    int level = 1;
    /// Deflate ends the stream, in place of flushing it for more data to follow.
    bool finish = false;
    Framing framing = Framing::kZlib;
    /// Inflate judges the Adler-32 or CRC-32 that ends the stream. Without it, data whose
    /// checksum is wrong gives all that it decodes to, as data cut short does.
    bool check = true;
  };

  ZlibCodec();
  explicit ZlibCodec(Options options);
  ~ZlibCodec();

  /// Both append to `out` all that `data` yields, so input that is cut short is no failure. Corrupt
  /// data gives kZlibData, and a result too long for a string kOutOfMemory.
  Status Deflate(std::string_view data, StringBase& out);
  Status Inflate(std::string_view data, StringBase& out);
  /// As Inflate, but appends at most `max_out` bytes and sets `used` to the count of bytes of
  /// `data` taken: the rest is given again, or empty data once all is given, for what is left.
  /// `ended` tells that the stream has met its end, after which nothing more is taken.
  Status InflateSome(std::string_view data, size_t max_out, StringBase& out, size_t& used,
                     bool& ended);
  /// As Deflate, but flushes nothing before the `last` part, which ends the stream.
  Status DeflatePart(std::string_view data, bool last, StringBase& out);
  /// Whether Inflate has met the end of its stream.
  bool InflateEnded();
  /// What zlib said of the data when Inflate last gave kZlibData ("invalid block type"); empty
  /// when it said nothing.
  std::string_view InflateFault() const;
  void End();

  /// A flushed deflate block ends in the empty stored block 00 00 FF FF (RFC 1951 section 3.2.4),
  /// which the compressed frames of some protocols leave off (RFC 7692 section 7.2.1). Data of
  /// five bytes or more loses the marker, or gains one zero byte when it has none; shorter data
  /// is copied as it is.
  static void StripSyncMarker(std::string_view data, ByteString& out);
  /// Puts the marker back, unless the data is empty or ends with it already.
  static void AppendSyncMarker(StringBase& data);

 private:
  Status StartDeflater();
  Status StartInflater();

  Options options_;
  /// zlib reads the gzip header that it writes from here, so it lives as long as the deflater.
  std::unique_ptr<gz_header_s> gzip_header_;
  std::unique_ptr<z_stream_s> deflater_;
  std::unique_ptr<z_stream_s> inflater_;
};

/// The CRC-32 of ISO 3309 and RFC 1952: reflected, polynomial 0xEDB88320.
class Crc32 {
 public:
  Crc32() { InitTable(); }
  void InitTable();
  /// Continues `crc`, which starts at 0, over the data.
  uint32_t Update(uint32_t crc, std::string_view data) const;

 private:
  uint32_t table_[256] = {};
};

/// A raw deflate stream (RFC 1951) that also keeps the CRC-32 and Adler-32 of what it was given,
/// for the gzip and zlib framings that its users write around it.
class DeflateCompressor {
 public:
  explicit DeflateCompressor(int level = 6);
  ~DeflateCompressor();
  DeflateCompressor(const DeflateCompressor&) = delete;
  DeflateCompressor& operator=(const DeflateCompressor&) = delete;

  /// Starts a new stream, and the checksums over; kCompressorInit when zlib refuses.
  Status Reset();
  void UpdateChecksums(std::string_view data);
  /// Appends what the data compresses to; `finish` ends the stream. Counts the data into the
  /// checksums. Reset comes first.
  Status Compress(std::string_view data, bool finish, StringBase& out);

  uint32_t crc32() const { return crc32_; }
  uint32_t adler32() const { return adler32_; }
  uint64_t byte_count() const { return byte_count_; }

  /// Appends to `out` a zlib stream (RFC 1950) of `prefix` and then the data given, whose raw
  /// deflate stream `deflated` holds, ended (`finish`). The prefix goes first in stored blocks
  /// (RFC 1951, 3.2.4), so that what stands before the data may be learnt after it is deflated.
  void FrameAsZlib(std::string_view prefix, std::string_view deflated, StringBase& out) const;

 private:
  int level_;
  std::unique_ptr<z_stream_s> stream_;
  Crc32 table_;
  uint32_t crc32_ = 0;
  uint64_t byte_count_ = 0;
  uint32_t adler32_ = 1;
};

}  // namespace vellumark
