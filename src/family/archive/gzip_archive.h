#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/file_handle.h"
#include "family/archive/archive_base.h"
#include "family/archive/archive_sink.h"

namespace vellumark {

/// Single-file compression into gzip (RFC 1952, members one after another) or the Unix compress
/// format (".Z"), and extraction of every member into files.
class GzipArchive : public ArchiveBase {
 public:
  enum class Method { kGzip, kUnixCompress };
  /// Every member is a file of its own when extracted: an archive of more is refused by default.
  /// No limit: a host that extracts what strangers send sets one to suit.
  static constexpr int kDefaultMaxMembers = 0;

  GzipArchive() = default;
  ~GzipArchive() override;

  void Init();
  Status Config(const ConfigRequest& request) override;

  /// Compresses the data, the input stream or the named file into a new archive.
  Status Compress();
  /// Adds one more gzip member at the end of the archive file, keeping those before it.
  Status Append();
  /// Extracts every member, each into the extract-to folder.
  Status Extract();

  Status SetArchiveData(std::string_view data);
  Status SetHeaderFileName(std::string_view name);
  Status SetFileName(std::string_view name);
  void SetDataToCompress(std::string_view data) { data_to_compress_.Assign(data); }
  void set_method(Method method) { method_ = method; }
  void set_compress_input_stream(DataStream* stream) { compress_input_stream_ = stream; }
  void SetFileComment(std::string_view comment) { file_comment_.Assign(comment); }

  const ByteString& header_file_name() const { return header_file_name_; }
  const ByteString& file_comment() const { return file_comment_; }
  /// MTIME of the last member read, in milliseconds since 1970 UTC.
  int64_t modified_time() const { return modified_; }
  /// ISIZE of the last member once a header was read; else the size of the named file, or -1.
  int64_t GetDecompressedSize() const;

  /// Header readers over an archive that is open: magic and method, FLG, and MTIME with XFL and
  /// OS.
  Status OpenArchive();
  Status ReadGzipMagic();
  Status ReadGzipFlags(uint8_t& flags);
  Status ReadGzipTime();
  bool HasMoreData();

 protected:
  void CloseArchive() override;

 private:
  void Reset();
  bool HasArchiveSource() const;
  Status CompressGzip(bool append);
  /// The output stream, or the archive file written beside its name (`archive`), which an
  /// append starts with the members that are there.
  Status OpenCompressDestination(bool append, std::unique_ptr<ArchiveSink>& destination,
                                 ReplacementSink*& archive);
  /// The header, the compressed data and the trailer of one member.
  Status WriteMember(DeflateSink& deflater, std::unique_ptr<ArchiveSink>& source);
  Status CopyIntoDeflater(ArchiveSink& source, ArchiveSink& deflater);
  Status CompressUnix();
  Status ReadByte(uint8_t& byte);
  void CountHeaderBytes(std::string_view bytes);
  Status ReadGzipHeader();
  Status ReadTextField(ByteString& field);
  Status ReadMemberHeader();
  Status ExtractMember();
  Status ExtractMemberInto();
  /// Without `out` the member is only checked.
  Status InflateMember(ReplacementFile* out);
  Status PutMemberInPlace(ReplacementFile& out, const ByteString& path);
  Status CheckTrailer();
  Status ExtractCompressFile();
  void ComputeOutputName();
  void SuggestName(ByteString& out) const;

  int64_t decompressed_size_ = -1;
  bool end_ = false;
  int member_index_ = 0;
  bool header_read_ = false;
  std::unique_ptr<ArchiveSink> sink_;
  Method method_ = Method::kGzip;
  ByteString file_comment_;
  ByteString header_file_name_;
  ByteString file_name_;
  int64_t modified_ = 0;
  uint32_t running_crc_ = 0;
  /// Bytes inflated from the current member, for its ISIZE.
  uint64_t member_size_ = 0;
  int header_length_ = 0;
  uint32_t header_crc_ = 0;
  /// The output names used since the archive was opened, so that a name taken again is numbered;
  /// a set, as an archive may hold a great many members.
  std::unordered_set<std::string> written_names_;
  /// While Extract runs: the members that take new names wait whole beside them, and are flushed
  /// to the disk once at its end, before they take their names.
  DeferredFlushes* flushes_ = nullptr;
  /// MaxMembers: extraction stops with kArchiveTooManyMembers before a member past it; 0 for no
  /// limit.
  int max_members_ = kDefaultMaxMembers;
  ByteString archive_data_;
  ByteString data_to_compress_;
  bool suggest_compressed_name_ = false;
  DataStream* compress_input_stream_ = nullptr;
};

}  // namespace vellumark
