#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vellumark::family {

/// A host's stream, declared in stream.h.
class Stream;

/// What a host hears of an archive's work. A handler may change its out-arguments; the defaults
/// change nothing.
class GzipEvents {
 public:
  /// Before a member is written or extracted; `skip` passes over it.
  virtual void BeginFile(int /*index*/, bool& /*skip*/) {}
  virtual void EndFile(int /*index*/) {}
  /// A failure that the handler may pass over, such as bytes after the last member, by setting
  /// `ignore`; otherwise the operation fails with `code`.
  virtual void Error(std::string_view /*description*/, int /*code*/, int /*index*/,
                     std::string_view /*file_name*/, bool& /*ignore*/) {}
  /// Before an existing file is written: the handler may give another name, or refuse.
  virtual void Overwrite(std::string& /*file_name*/, bool& /*overwrite*/) {}
  /// `data` is the archive's output so far when the "WriteToProgressEvent" setting is on. A result
  /// other than 0 stops the work with that code.
  virtual int Progress(std::string_view /*data*/, std::string_view /*file_name*/,
                       int64_t /*bytes_processed*/, int /*percent*/) {
    return 0;
  }

 protected:
  ~GzipEvents() = default;
};

/// Compresses one file, piece of memory or host's stream into a gzip file (RFC 1952) or a Unix
/// compress file (".Z"), and extracts every member of such an archive into files. The archive is
/// a file, a host's output stream for compression, or memory given by SetArchiveData or a host's
/// input stream for extraction; compressed output can also go to the Progress event alone.
///
/// Every operation that can fail returns 0 or an error code, and leaves its text in
/// `last_error()`; running out of memory throws std::bad_alloc. An object is for one thread at
/// a time.
class __attribute__((visibility("default"))) GzipArchive {
 public:
  enum class Method { kGzip, kUnixCompress };

  GzipArchive();
  GzipArchive(const GzipArchive&) = delete;
  GzipArchive& operator=(const GzipArchive&) = delete;
  ~GzipArchive();

  /// Compresses the data to compress, else the file named by SetFileName, into a new archive.
  [[nodiscard]] int Compress();
  /// Gzip only: adds one member at the end of the archive file, keeping those before it.
  [[nodiscard]] int Append();
  /// Extracts every member into the extract-to folder, each under the name its header carries, or
  /// else the archive's name without its ".gz" or ".Z".
  [[nodiscard]] int Extract();

  /// Settings, as "Name=value" or, for a question, "Name" with the answer in `config_answer()`:
  /// FileComment, FileDecompressedSize, SuggestCompressedName, OverwriteReadOnlyFiles,
  /// WriteToProgressEvent, DeleteOnAbort, PreserveModifiedTime, FilenamesCaseSensitive and others;
  /// MaxMembers, the members an extraction takes, each into a file (0, no limit, unless set), past
  /// which it fails with 155, "The archive holds more than N members, the MaxMembers setting.",
  /// leaving the files before it.
  [[nodiscard]] int Config(std::string_view statement);
  std::string_view config_answer() const;
  std::string_view last_error() const;
  /// Borrowed; null hears nothing.
  void set_events(GzipEvents* events);

  /// Gzip by default.
  void set_method(Method method);
  [[nodiscard]] int SetArchiveFile(std::string_view path);
  std::string_view archive_file() const;
  /// An archive held in memory, to extract; it replaces the archive file.
  [[nodiscard]] int SetArchiveData(std::string_view data);
  /// The file to compress.
  [[nodiscard]] int SetFileName(std::string_view path);
  /// Where the archive is written, in place of the archive file; borrowed, closed afterwards only
  /// when the CloseStreamAfterCompress setting says so. Null goes back to the file.
  void set_output_stream(Stream* stream);
  /// The archive to extract, when neither memory nor a file is set; it must be able to move, as
  /// the size of the last member stands at the archive's end. Closed afterwards only with
  /// CloseStreamAfterExtract.
  void set_archive_input_stream(Stream* stream);
  /// What to compress when no memory is set, read from where it stands to its Size, so the stream
  /// must tell its size and position. Closed afterwards only with CloseStreamAfterCompress.
  void set_compress_input_stream(Stream* stream);
  /// Memory to compress, which takes the place of the file.
  void SetDataToCompress(std::string_view data);
  /// The name stored in the gzip header (FNAME), without a drive or folder prefix before a colon;
  /// after an extraction, the name that the last member carried.
  [[nodiscard]] int SetHeaderFileName(std::string_view name);
  std::string_view header_file_name() const;
  /// The comment stored in the gzip header (FCOMMENT); after an extraction, the last member's.
  void SetFileComment(std::string_view comment);
  std::string_view file_comment() const;
  /// A folder; empty extracts into the current folder.
  void SetExtractToPath(std::string_view path);
  /// The deflate level, 0 to 9; 4 by default.
  void set_compression_level(int level);
  int compression_level() const;
  /// MTIME of the last member read as the local clock shows it: milliseconds since 1970 that,
  /// read as UTC, give the local date and time of the member's modification.
  int64_t modified_time() const;
  /// ISIZE of the last member read; before one is read, the size of the file to compress or -1.
  int64_t decompressed_size() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vellumark::family
