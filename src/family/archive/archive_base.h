#pragma once

#include <cstdint>
#include <string_view>

#include "core/configurable_object.h"
#include "core/data_stream.h"
#include "core/file_system.h"
#include "core/inline_string.h"
#include "family/family_events.h"

namespace vellumark {

/// What a host hears of an archive's work. Each handler may change its out-arguments; the
/// defaults change nothing.
class ArchiveEventSink : public FamilyEventSink {
 public:
  virtual void BeginFile(int /*index*/, bool& /*skip*/) {}
  virtual void EndFile(int /*index*/) {}
  virtual void Error(std::string_view /*description*/, int /*code*/, int /*index*/,
                     std::string_view /*file_name*/, bool& /*ignore*/) {}
  /// May replace the name of the file about to be written, and decide whether it is.
  virtual void Overwrite(ByteString& /*file_name*/, bool& /*overwrite*/) {}
  /// `data` is what was produced, when the archive hands it on; a failure stops the work.
  virtual Status Progress(std::string_view /*data*/, std::string_view /*file_name*/,
                          int64_t /*bytes_processed*/, int /*percent*/) {
    return Status::Ok();
  }

 protected:
  ~ArchiveEventSink() = default;
};

/// What every archive component shares: the archive's name, the settings, the busy rule, the rule
/// that decides whether an output file may be written, and progress and error reporting.
class ArchiveBase : public ConfigurableObject,
                    public FamilyEventSource<ArchiveBase, ArchiveEventSink> {
 public:
  enum class State { kIdle, kOpen, kCompressing, kExtracting };

  ArchiveBase() = default;
  ~ArchiveBase() override = default;

  /// Clears the error state and applies every default.
  void Init();
  Status Config(const ConfigRequest& request) override;

  Status SetArchiveFile(std::string_view name);
  const ByteString& archive_file() const { return archive_file_; }
  void SetExtractToPath(std::string_view path);
  void set_compression_level(int level) { compression_level_ = level; }
  int compression_level() const { return compression_level_; }
  /// The generic stream setters, which no archive of this library takes.
  virtual Status SetInputStream(DataStream* stream);
  virtual Status SetOutputStream(DataStream* stream);
  /// What a component that owns an archive hands it: the caller's streams stay the caller's.
  void set_output_stream(DataStream* stream) { output_stream_ = stream; }
  void set_archive_input_stream(DataStream* stream) { archive_input_stream_ = stream; }

  void Abort() { aborted_ = true; }
  /// Long operations poll this and stop with kInterrupted when it says no.
  virtual bool CheckContinue() { return true; }
  bool busy() const { return state_ == State::kCompressing || state_ == State::kExtracting; }
  State state() const { return state_; }

  /// Reports `data` produced for `file_name`; the percentage is of the total size.
  Status ReportProgress(std::string_view file_name, int64_t bytes_processed, int index,
                        std::string_view data);
  int64_t bytes_processed() const { return bytes_processed_; }
  /// Stores "message "name"." with the errno appended, and returns `code`.
  Status SetErrorFor(Status code, std::string_view message, std::string_view name);

  /// Both "/" and "\" separate folders.
  static std::string_view DirectoryPart(std::string_view path);
  static std::string_view FileNamePart(std::string_view path);
  /// Drops a drive or host prefix ending in a colon that is neither the first nor the last byte.
  static std::string_view StripDrivePrefix(std::string_view name);

  /// Name comparisons follow FilenamesCaseSensitive: any value but 0 compares bytes.
  bool NamesEqual(std::string_view a, std::string_view b) const;
  bool NameStartsWith(std::string_view text, std::string_view prefix) const;
  /// Whether `name` is one of the "|"-separated names, folders (ending in a separator) and
  /// patterns of `list`; `resolve_paths` compares the absolute forms of their folders.
  bool MatchesFileList(std::string_view name, std::string_view list, bool resolve_paths) const;
  /// The attribute bits that ExcludedAttributes names: R 1, H 2, S 4 and A 0x20.
  int ExcludedAttributeMask() const;
  void set_recurse(bool recurse) { recurse_ = recurse; }
  void set_excluded_files(std::string_view list) { excluded_files_.Assign(list); }

 protected:
  virtual void CloseArchive() = 0;
  void Reset();
  Status Busy();
  /// Raises Error; true when the handler chose to skip the item, else the message becomes the
  /// last error text.
  bool ReportError(std::string_view message, Status code, int index, std::string_view file_name,
                   bool ignore_default = false);
  /// Decides whether `path` may be written. Unless `check_only` it proves the file can be
  /// written: by creating or emptying it, or with `keep_content` by opening it read-write.
  /// With `links` kNoFollow (a name taken from the archive) a symbolic link is refused, so
  /// that no member is written outside the folder it is extracted to.
  Status CheckOutputFile(ByteString& path, int index, bool& write, bool check_only,
                         bool keep_content = false, Links links = Links::kFollow);
  /// Runs before compression: decides whether output goes to the archive (`to_file`).
  Status PrepareOutput(bool& to_file, bool keep_content);
  /// Creates every folder of `path`; a path that ends in a separator is a folder itself.
  Status CreateDirectories(std::string_view path);
  bool IsArchiveFile(std::string_view path) const;

  void FireBeginFile(int index, bool& skip);
  void FireEndFile(int index);

  ByteString archive_file_;
  ByteString excluded_files_;
  bool recurse_ = true;
  ByteString extract_to_;
  int compression_level_ = 4;
  bool overwrite_read_only_ = false;
  bool write_to_progress_event_ = false;
  bool write_to_file_ = true;
  bool delete_on_abort_ = true;
  bool preserve_modified_time_ = true;
  bool write_to_properties_ = false;
  bool check_for_file_locks_ = false;
  bool close_stream_after_compress_ = true;
  bool close_stream_after_extract_ = true;
  bool aborted_ = false;
  int filenames_case_sensitive_ = 2;
  State state_ = State::kIdle;
  int64_t bytes_processed_ = 0;
  int64_t total_size_ = 0;
  ByteString excluded_attributes_;
  ByteString file_hash_algorithm_;
  ByteString encoding_;
  DataStream* archive_input_stream_ = nullptr;
  DataStream* output_stream_ = nullptr;
};

}  // namespace vellumark
