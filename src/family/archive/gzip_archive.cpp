/*
 * Writes and reads gzip archives of one or more members, and single Unix compress files through
 * UnixCompressCodec. Compressing runs the source through a DeflateSink into a ProgressSink and on
 * to a stream or a replacement file, which is committed only at the end. Extracting reads members
 * one after another from sink_, whose position carries over from header to deflate data to
 * trailer. member_index_ numbers the members, header_read_ tells whether the current header is
 * already consumed, and running_crc_ with member_size_ gather what CheckTrailer compares.
 */
#include "family/archive/gzip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "core/date_time.h"
#include "core/date_time_text.h"
#include "core/file_system.h"
#include "core/inflater.h"
#include "family/archive/unix_compress_codec.h"
#include "family/errors.h"

namespace vellumark {

namespace {

constexpr size_t kReadSize = 16384;
constexpr size_t kInflateSize = 32768;
// FNAME and FCOMMENT longer than this are refused rather than read on without end.
constexpr size_t kMaxTextField = 498;

bool EndsWithGz(std::string_view name) {
  // At least two characters must stand before the suffix: "ab.gz" passes and "a.gz" does not.
  // Callers can therefore cut three bytes and still have a name.
  if (name.size() < 5) return false;
  ByteString tail(name.substr(name.size() - 3));
  return tail.EqualsNoCase(".gz");
}

}  // namespace

GzipArchive::~GzipArchive() { Reset(); }

void GzipArchive::Reset() {
  // The reader goes first, before the data it was made from is cleared.
  sink_.reset();
  file_comment_.Clear();
  header_file_name_.Clear();
  file_name_.Clear();
  archive_data_.Clear();
  data_to_compress_.Clear();
  member_index_ = 0;
  method_ = Method::kGzip;
  modified_ = 0;
  running_crc_ = 0;
  end_ = false;
  header_read_ = false;
  suggest_compressed_name_ = false;
  max_members_ = kDefaultMaxMembers;
  // -1 means not known yet; zero is a real size.
  decompressed_size_ = -1;
  compress_input_stream_ = nullptr;
  ArchiveBase::Reset();
}

void GzipArchive::Init() {
  ArchiveBase::Init();
  Reset();
}

Status GzipArchive::Config(const ConfigRequest& request) {
  // A query is answered from the computed size. An attempt to set it falls to the test further
  // down, which goes directly to ConfigurableObject, past ArchiveBase.
  if (request.NameIs("FileDecompressedSize") && request.query) {
    return ReturnConfigInt(static_cast<int32_t>(GetDecompressedSize()));
  }
  if (const auto applied = ApplySetting(
          request, {{"FileComment", &file_comment_}, {"MaxMembers", CostBound{&max_members_}}})) {
    return *applied;
  }
  if (ApplySetting(request, {{"SuggestCompressedName", &suggest_compressed_name_}}, {"1", "0"})) {
    return Status::Ok();
  }
  if (request.NameIs("FileDecompressedSize")) return ConfigurableObject::Config(request);
  return ArchiveBase::Config(request);
}

int64_t GzipArchive::GetDecompressedSize() const {
  // The size read from the archive's last bytes wins; until then the file on disk under file_name_
  // is measured, and -1 is returned when there is neither.
  if (decompressed_size_ != -1) return decompressed_size_;
  if (!file_name_.empty() && FileExists(file_name_)) return GetFileSize(file_name_);
  return -1;
}

Status GzipArchive::SetArchiveData(std::string_view data) {
  if (busy()) return Busy();
  if (state_ != State::kIdle) CloseArchive();
  state_ = State::kIdle;
  // The file name is dropped so that the data is the source that later calls see, and name checks
  // against the archive file no longer apply.
  archive_file_.Clear();
  archive_data_.Assign(data);
  return Status::Ok();
}

Status GzipArchive::SetHeaderFileName(std::string_view name) {
  if (busy()) return Busy();
  header_file_name_.Assign(StripDrivePrefix(name));
  return Status::Ok();
}

Status GzipArchive::SetFileName(std::string_view name) {
  if (busy()) return Busy();
  file_name_.Assign(name);
  return Status::Ok();
}

bool GzipArchive::HasArchiveSource() const {
  return !archive_file_.empty() || !archive_data_.empty() || archive_input_stream_ != nullptr;
}

void GzipArchive::CloseArchive() {
  // Dropping the reader also drops the position, so the next open starts at the first member.
  // header_read_, member_index_ and state_ are left to the callers.
  sink_.reset();
  end_ = false;
}

Status GzipArchive::OpenArchive() {
  sink_.reset();
  // Names taken are remembered for one pass over the archive; a fresh open may write the same
  // names again.
  written_names_.clear();
  sink_ = MakeReadSink(archive_data_, archive_input_stream_, close_stream_after_extract_,
                       archive_file_);
  if (!sink_->OpenRead().ok()) {
    // A null sink_ is how the other methods recognise an archive that is not open, so a failed one
    // must not be kept.
    sink_.reset();
    return SetErrorFor(error::kArchiveRead, "Could not open archive file", archive_file_);
  }
  return Status::Ok();
}

// Opens the archive on first use. Once Extract has set end_, the answer is false without
// reopening, which would otherwise start again at the first member.
bool GzipArchive::HasMoreData() {
  if (end_) return false;
  if (!sink_ && !OpenArchive().ok()) return false;
  return sink_->Tell() < sink_->GetSize();
}

// --- Compression -------------------------------------------------------------------------------

Status GzipArchive::Compress() {
  if (method_ == Method::kUnixCompress) return CompressUnix();
  const Status result = CompressGzip(false);
  if (state_ != State::kIdle) CloseArchive();
  state_ = State::kIdle;
  return result;
}

Status GzipArchive::Append() {
  if (busy()) return Busy();
  if (method_ == Method::kUnixCompress) {
    return SetError(error::kArchiveUnsupported,
                    "Append is not supported by the UnixCompress compression method.");
  }
  // Appending copies the existing members from a file by name, so both a memory archive and a
  // missing name are refused.
  if (!archive_data_.empty() || archive_file_.empty()) {
    return SetError(error::kArchiveInMemory, "AppendFiles not supported for in-memory archives.");
  }
  const Status result = CompressGzip(true);
  if (state_ != State::kIdle) CloseArchive();
  state_ = State::kIdle;
  return result;
}

Status GzipArchive::CompressGzip(bool append) {
  if (busy()) return Busy();
  running_crc_ = 0;
  // Before any output is touched: compressing the archive into itself would destroy the input.
  if (!archive_file_.empty() && !file_name_.empty() && IsArchiveFile(file_name_)) {
    return SetError(error::kArchiveWrite, "File cannot be compressed to itself.");
  }
  bool to_file = false;
  VM_TRY(PrepareOutput(to_file, append));
  if (!to_file) return Status::Ok();
  CloseArchive();

  bool skip = false;
  FireBeginFile(0, skip);
  if (skip) return Status::Ok();
  // Data in memory takes precedence over file_name_, here and in WriteMember.
  total_size_ = !data_to_compress_.empty() ? static_cast<int64_t>(data_to_compress_.size())
                                           : GetFileSize(file_name_);
  bytes_processed_ = 0;
  state_ = State::kCompressing;

  std::unique_ptr<ArchiveSink> destination;
  ReplacementSink* archive = nullptr;
  if (const Status opened = OpenCompressDestination(append, destination, archive); !opened.ok()) {
    state_ = State::kOpen;
    return opened;
  }
  // A name set by the caller is kept; one is derived only when the header would have none.
  if (header_file_name_.empty()) SuggestName(header_file_name_);
  // Bytes flow from deflater to progress to destination. With neither an output stream nor an
  // archive file the destination is null, and the chain ends at progress.
  ProgressSink progress(*this, header_file_name_, destination.get());
  DeflateSink deflater(compression_level_);
  deflater.set_next(&progress);
  std::unique_ptr<ArchiveSink> source;
  Status result = WriteMember(deflater, source);
  // Closed from the writing end down, while each next sink still exists, and before the commit
  // below puts the file in place.
  deflater.Close().Ignore();
  progress.Close().Ignore();
  if (source) source->Close().Ignore();
  // An archive aborted with DeleteOnAbort, or one that failed, stays as it was.
  const bool keep = result.ok() && !(aborted_ && delete_on_abort_);
  if (archive && keep) {
    if (!archive->Commit().ok()) result = SetError(error::kArchiveWrite, archive->ErrorText());
  } else if (archive) {
    // The file's own account of a failed write says why, where the deflater's does not.
    if (!result.ok() && !archive->ErrorText().empty()) {
      result = SetError(error::kArchiveWrite, archive->ErrorText());
    }
    archive->Discard();
  } else if (result.ok() && destination && !destination->Close().ok()) {
    result = SetError(error::kArchiveWrite, "Could not close the output stream.");
  }
  // The abort has been dealt with by discarding the output, so the flag is cleared; without
  // delete_on_abort_ it stays set.
  if (aborted_ && delete_on_abort_) aborted_ = false;
  // Released before the end event fires, so the handler runs when the archive is no longer held by
  // this call.
  destination.reset();
  state_ = State::kOpen;
  FireEndFile(0);
  return result;
}

Status GzipArchive::OpenCompressDestination(bool append, std::unique_ptr<ArchiveSink>& destination,
                                            ReplacementSink*& archive) {
  // An append ignores the output stream, because the earlier members have to come from the archive
  // file.
  if (output_stream_ && !append) {
    destination = std::make_unique<StreamSink>(*output_stream_, close_stream_after_compress_);
    return Status::Ok();
  }
  if (archive_file_.empty()) return Status::Ok();
  auto file = std::make_unique<ReplacementSink>(archive_file_);
  if (!file->OpenWrite().ok()) {
    return SetError(error::kArchiveWrite,
                    Concat("Cannot open archive file for writing: ", file->ErrorText()));
  }
  // An append writes the members that were there and the new one into a new file, which takes
  // the archive's name only when whole: a full disk or a kill leaves the archive as it was.
  if (append && FileExists(archive_file_) && !file->CopyFrom(archive_file_).ok()) {
    const ByteString text = file->ErrorText();
    return SetError(error::kArchiveWrite,
                    text.empty() ? Concat("Cannot read archive file ", archive_file_, ".")
                                 : Concat("Cannot copy the archive's members: ", text));
  }
  // A second, non-owning pointer to the sink that destination owns. It stays null for a stream,
  // which is how the caller knows whether there is something to commit or discard; it must not be
  // used after destination is reset.
  archive = file.get();
  destination = std::move(file);
  return Status::Ok();
}

// The source is handed back through the parameter so that the caller can close it after the
// deflater, whichever step here fails.
Status GzipArchive::WriteMember(DeflateSink& deflater, std::unique_ptr<ArchiveSink>& source) {
  if (const Status status = deflater.OpenWrite(); !status.ok()) {
    return SetError(status, "Could not initialize compression.");
  }
  int64_t modified = 0;
  if (!file_name_.empty() && data_to_compress_.empty()) {
    const std::optional<FileTimes> times = GetFileTimes(file_name_);
    if (!times) return Status(1);
    modified = times->modified.millis;
  }
  // Memory data has no file time, and a zero time from the file is treated the same way: the
  // member is stamped with the current time.
  if (modified == 0) modified = DateTime::Now().millis;
  if (!deflater.WriteHeader(header_file_name_, file_comment_, modified).ok()) {
    return SetError(error::kArchiveWrite,
                    Concat("Error writing gzip header to ", archive_file_, "."));
  }
  source = MakeReadSink(data_to_compress_, compress_input_stream_, close_stream_after_compress_,
                        file_name_);
  // The header has already been written by now. For an archive file the caller's Discard takes it
  // away again.
  if (!source->OpenRead().ok()) {
    return SetErrorFor(error::kArchiveWrite, "Cannot open file to be compressed", file_name_);
  }
  VM_TRY(CopyIntoDeflater(*source, deflater));
  // The footer is left out of an aborted member; the caller decides whether the remains are kept.
  if (aborted_) return Status::Ok();
  if (!deflater.WriteFooter().ok()) {
    return SetError(error::kArchiveWrite,
                    Concat("Error writing gzip footer to ", archive_file_, "."));
  }
  return Status::Ok();
}

Status GzipArchive::CopyIntoDeflater(ArchiveSink& source, ArchiveSink& deflater) {
  // Measured once, so bytes added to the source during the copy are not taken in.
  const int64_t size = source.GetSize();
  std::vector<char> buffer(kReadSize);
  while (!aborted_ && source.Tell() < size) {
    if (!CheckContinue()) return SetError(error::kInterrupted, "Interrupted");
    const int64_t before = source.Tell();
    // The last read is cut to what is left: 40000 bytes go as 16384, 16384 and 7232.
    const auto count = static_cast<size_t>(std::min<int64_t>(kReadSize, size - before));
    if (!source.Read({buffer.data(), count}).ok()) {
      return SetError(error::kArchiveRead, "Could not read file for compression.");
    }
    const int64_t consumed = source.Tell() - before;
    bytes_processed_ += consumed;
    // A read that succeeds without moving the position would repeat without end.
    if (consumed <= 0) break;
    if (!deflater.Write({buffer.data(), count}).ok()) {
      return SetError(error::kArchiveWrite,
                      Concat("Could not write compressed file chunk to ", archive_file_, "."));
    }
  }
  return Status::Ok();
}

Status GzipArchive::CompressUnix() {
  std::unique_ptr<ArchiveSink> source;
  if (!data_to_compress_.empty()) {
    total_size_ = static_cast<int64_t>(data_to_compress_.size());
    source = std::make_unique<MemorySink>(data_to_compress_);
  } else if (file_name_.empty()) {
    return SetError(error::kArchiveNoInput, "No files to compresss.");
  } else {
    total_size_ = GetFileSize(file_name_);
    if (compress_input_stream_) {
      source = std::make_unique<StreamSink>(*compress_input_stream_, close_stream_after_compress_);
    } else {
      source = std::make_unique<ArchiveFileSink>(file_name_);
    }
    if (!source->OpenRead().ok()) {
      return SetErrorFor(error::kArchiveRead, "File not found", file_name_);
    }
  }
  if (output_stream_) {
    StreamSink destination(*output_stream_, close_stream_after_compress_);
    const Status result = UnixCompressCodec::Encode(*source, destination, *this);
    // The stream is closed even when encoding failed, but the encoding error is the one returned
    // first.
    const Status closed = destination.Close();
    source->Close().Ignore();
    if (!result.ok()) return result;
    return closed.ok() ? closed
                       : SetError(error::kArchiveWrite, "Could not close the output stream.");
  }
  ReplacementSink destination(archive_file_);
  if (!destination.OpenWrite().ok()) {
    return SetError(error::kArchiveWrite,
                    Concat("Unable to write to specified archive file: ", destination.ErrorText()));
  }
  const Status result = UnixCompressCodec::Encode(*source, destination, *this);
  source->Close().Ignore();
  // Returning ahead of Commit leaves the archive's name untaken. The file's own error text, when
  // it has one, replaces the encoder's status because it tells why the write failed.
  if (!result.ok()) {
    const ByteString text = destination.ErrorText();
    return text.empty() ? result : SetError(error::kArchiveWrite, text);
  }
  if (!destination.Commit().ok()) return SetError(error::kArchiveWrite, destination.ErrorText());
  return Status::Ok();
}

// --- Extraction --------------------------------------------------------------------------------

Status GzipArchive::Extract() {
  if (busy()) return Busy();
  if (!HasArchiveSource()) {
    return SetError(error::kArchiveNoOutput, "A valid archive filename must be specified.");
  }
  // Cleared so that an object which has already extracted can do so again.
  end_ = false;
  // This format holds a single body, so there is no loop over members.
  if (method_ == Method::kUnixCompress) {
    VM_TRY(ExtractCompressFile());
    end_ = true;
    return Status::Ok();
  }
  if (!sink_) VM_TRY(OpenArchive());
  Status result;
  DeferredFlushes flushes;
  // ExtractMemberInto passes this on to each replacement file. It points at a local, so the loop
  // below leaves only by break, and the pointer is cleared before the function ends.
  flushes_ = &flushes;
  while (HasMoreData() && !aborted_) {
    // Zero or less means no limit. With a limit of 2, members 0 and 1 are extracted; if bytes
    // remain, index 2 meets the test and the loop stops with an error.
    if (max_members_ > 0 && member_index_ >= max_members_) {
      result = SetError(error::kArchiveTooManyMembers,
                        Concat("The archive holds more than ", max_members_,
                               " members, the MaxMembers setting."));
      break;
    }
    // Read here, ahead of ExtractMember, so that a bad header can be told apart from a bad body.
    // The call inside ExtractMember then finds header_read_ set and returns at once.
    if (const Status status = ReadMemberHeader(); !status.ok()) {
      result = status;
      // At index 0 a bad header means the input is not a gzip file. After a member has been
      // extracted it means other bytes follow the archive, which the error handler may choose to
      // ignore.
      if (status == error::kArchiveHeader && member_index_ > 0) {
        const bool ignored = ReportError("Trailing garbage data detected.",
                                         error::kArchiveTrailingData, member_index_, "");
        result = ignored ? Status::Ok() : error::kArchiveTrailingData;
      }
      break;
    }
    result = ExtractMember();
    if (!result.ok()) break;
  }
  flushes_ = nullptr;
  // The members extracted whole, whatever stopped the rest, reach the disk and then their names.
  if (!flushes.Flush().ok() && result.ok()) {
    // Reported only when nothing failed earlier, so the first error is the one returned.
    result = SetError(error::kArchiveWrite, flushes.error_text());
  }
  CloseArchive();
  state_ = State::kIdle;
  // A header may have been read without its member being extracted; the next pass must parse
  // afresh.
  header_read_ = false;
  end_ = true;
  return result;
}

Status GzipArchive::ReadByte(uint8_t& byte) {
  char c = 0;
  if (!sink_ || !sink_->Read({&c, 1}).ok()) {
    return SetError(error::kArchiveHeader, "The GZIP header is invalid.");
  }
  CountHeaderBytes({&c, 1});
  byte = static_cast<uint8_t>(c);
  return Status::Ok();
}

// Keeps two running totals for the header: the length, which ExtractMember adds to the progress
// count, and the CRC that FHCRC is compared with. A header byte read past this method would spoil
// both.
void GzipArchive::CountHeaderBytes(std::string_view bytes) {
  header_length_ += static_cast<int>(bytes.size());
  header_crc_ = static_cast<uint32_t>(crc32(
      header_crc_, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

Status GzipArchive::ReadGzipMagic() {
  // Both totals restart here, so this has to be the first step of every header.
  header_length_ = 0;
  header_crc_ = 0;
  uint8_t bytes[3] = {};
  for (uint8_t& byte : bytes) VM_TRY(ReadByte(byte));
  // The third byte is the compression method, and 8, deflate, is the one that gzip defines.
  if (bytes[0] != 0x1F || bytes[1] != 0x8B || bytes[2] != 8) {
    return SetError(error::kArchiveHeader, "The GZIP header is invalid.");
  }
  return Status::Ok();
}

Status GzipArchive::ReadGzipFlags(uint8_t& flags) {
  VM_TRY(ReadByte(flags));
  // The top three flag bits are reserved. A set bit could announce a field this parser does not
  // know, and everything after it would be misread.
  if (flags & 0xE0) return SetError(error::kArchiveHeader, "The GZIP header is invalid.");
  return Status::Ok();
}

Status GzipArchive::ReadGzipTime() {
  uint32_t seconds = 0;
  // Lowest byte first: 80 51 01 00 gives 0x00015180, which is 86400 seconds or one day.
  for (int shift = 0; shift < 32; shift += 8) {
    uint8_t byte = 0;
    VM_TRY(ReadByte(byte));
    seconds |= static_cast<uint32_t>(byte) << shift;
  }
  uint8_t ignored = 0;
  // Neither value is used, but both must be read to reach the next field and to be covered by the
  // header CRC.
  VM_TRY(ReadByte(ignored));  // XFL
  VM_TRY(ReadByte(ignored));  // OS
  // MTIME counts seconds since 1970 in UTC (RFC 1952 2.3.1); it is kept as the local clock shows
  // it, and turned back for the extracted file's time.
  modified_ = DateTimeText::ToLocalTime(static_cast<int64_t>(seconds) * DateTime::kSecond);
  return Status::Ok();
}

Status GzipArchive::ReadTextField(ByteString& field) {
  field.Clear();
  for (;;) {
    char c = 0;
    if (!sink_->Read({&c, 1}).ok()) return SetError(error::kArchiveHeader, "File name unreadable.");
    CountHeaderBytes({&c, 1});
    if (c == '\0') return Status::Ok();
    // Tested after the terminator, so a field of exactly 498 bytes passes and the 499th byte is
    // refused. The terminator is counted in the header but not stored.
    if (field.size() >= kMaxTextField) {
      return SetError(error::kArchiveHeader, "File name unreadable.");
    }
    field.AppendChar(c);
  }
}

Status GzipArchive::ReadGzipHeader() {
  uint8_t flags = 0;
  VM_TRY(ReadGzipMagic());
  VM_TRY(ReadGzipFlags(flags));
  VM_TRY(ReadGzipTime());
  // RFC 1952 2.3: FEXTRA, FNAME, FCOMMENT and FHCRC follow in this order.
  if (flags & 0x04) {
    uint8_t low = 0;
    uint8_t high = 0;
    VM_TRY(ReadByte(low));
    VM_TRY(ReadByte(high));
    // Low byte first: 0x34 then 0x12 gives 0x1234, or 4660 bytes. Two bytes cap the buffer at
    // 65535.
    const int length = low | high << 8;
    // Read rather than skipped, so that FHCRC can cover it.
    std::vector<char> extra(static_cast<size_t>(length));
    if (length > sink_->GetSize() - sink_->Tell() || !sink_->Read(extra).ok()) {
      return SetError(error::kArchiveHeader, "The GZIP header is invalid.");
    }
    CountHeaderBytes({extra.data(), extra.size()});
  }
  // Cleared even when the flags announce neither field, or the previous member's name would be
  // used for this one.
  header_file_name_.Clear();
  file_comment_.Clear();
  if (flags & 0x08) VM_TRY(ReadTextField(header_file_name_));
  if (flags & 0x10) VM_TRY(ReadTextField(file_comment_));
  if (flags & 0x02) {
    // FHCRC holds the low 16 bits of the CRC-32 of every header byte before it (RFC 1952 2.3.1).
    const uint32_t expected = header_crc_ & 0xFFFF;
    // The expected value is taken before these reads, because ReadByte adds the two bytes to
    // header_crc_ as well.
    uint8_t low = 0;
    uint8_t high = 0;
    VM_TRY(ReadByte(low));
    VM_TRY(ReadByte(high));
    if (static_cast<uint32_t>(low | high << 8) != expected) {
      return SetError(error::kArchiveHeader, "The GZIP header is invalid.");
    }
  }
  return Status::Ok();
}

Status GzipArchive::ReadMemberHeader() {
  if (busy()) return Busy();
  if (!HasArchiveSource()) {
    return SetError(error::kArchiveNoOutput,
                    "A valid archive stream or filename must be specified.");
  }
  // Done before the early return, so every member starts its checksum at zero even if its header
  // was read by an earlier call.
  running_crc_ = 0;
  if (header_read_) return Status::Ok();
  header_length_ = 0;
  if (method_ == Method::kGzip) {
    if (!sink_) VM_TRY(OpenArchive());
    if (HasMoreData()) {
      VM_TRY(ReadGzipHeader());
      const int64_t position = sink_->Tell();
      // The last eight bytes of the whole archive are a CRC and a length. In an archive of two
      // members holding 100 and 30 bytes this finds 30, the last member's size. The old position
      // is restored because the deflate data starts there.
      if (sink_->SeekEnd(-8) >= 0) {
        sink_->ReadUInt32LE();
        decompressed_size_ = sink_->ReadUInt32LE();
        sink_->SeekSet(position);
      }
      // Must come before ComputeOutputName, which uses the suggested name as if the header had
      // stored it.
      if (header_file_name_.empty() && suggest_compressed_name_) SuggestName(header_file_name_);
      ComputeOutputName();
    }
  } else {
    ByteString name;
    if (!archive_data_.empty()) {
      name.Assign("temp.uncompressed");
    } else {
      name.Assign(FileNamePart(archive_file_));
      // "data.Z" becomes "data", and "data" becomes "data.uncompressed", so the output name
      // differs from the archive's.
      if (name.EndsWith(".Z")) {
        name.Resize(name.size() - 2);
      } else {
        name.Append(".uncompressed");
      }
    }
    VM_TRY(SetHeaderFileName(name));
    VM_TRY(SetFileName(name));
  }
  header_read_ = true;
  return Status::Ok();
}

// Picks the output name in order: the stored name, the archive's name without ".gz", then the
// archive's name with a number. "logs.gz" gives "logs" for member 0 and "logs.1" for member 1.
void GzipArchive::ComputeOutputName() {
  ByteString name;
  if (!header_file_name_.empty()) {
    name = header_file_name_;
  } else if (EndsWithGz(archive_file_)) {
    name.Assign(archive_file_.view().substr(0, archive_file_.size() - 3));
    if (member_index_ > 0) {
      name.AppendChar('.');
      name.AppendInt(member_index_);
    }
  } else {
    // "logs.bin" gives "logs.bin.0.unzipped". An archive in memory has no name, so its first
    // member becomes ".0.unzipped".
    name = archive_file_;
    name.AppendChar('.');
    name.AppendInt(member_index_);
    name.Append(".unzipped");
  }
  // A stored name cannot leave the extract-to folder.
  file_name_.Assign(FileNamePart(name));
}

// Supplies a header name from the input file, or else from the archive: "logs.gz" gives "logs" and
// "logs" gives "logs.zipped". Folders are cut off in each case.
void GzipArchive::SuggestName(ByteString& out) const {
  ByteString name;
  if (!file_name_.empty()) {
    name = file_name_;
  } else if (EndsWithGz(archive_file_)) {
    name.Assign(archive_file_.view().substr(0, archive_file_.size() - 3));
  } else {
    name = archive_file_;
    name.Append(".zipped");
  }
  out.Assign(FileNamePart(name));
}

Status GzipArchive::ExtractMember() {
  if (busy()) return Busy();
  if (!HasArchiveSource()) {
    return SetError(error::kArchiveNoOutput,
                    "A valid archive stream or filename must be specified.");
  }
  if (method_ == Method::kUnixCompress) return ExtractCompressFile();
  if (!sink_) VM_TRY(OpenArchive());
  // Progress is measured in compressed bytes: the total is the whole archive, while the processed
  // count starts again at zero for each member.
  total_size_ = sink_->GetSize();
  bytes_processed_ = 0;
  if (const Status status = ReadMemberHeader(); !status.ok()) {
    CloseArchive();
    return status;
  }
  bytes_processed_ += header_length_;
  state_ = State::kExtracting;
  const Status result = ExtractMemberInto();
  // Cleared whatever the result, because this header's member has been used up and the next call
  // must read a new one.
  header_read_ = false;
  if (!result.ok()) {
    // After a failure sink_ may stand in the middle of a member, where no header can be found, so
    // it is dropped.
    CloseArchive();
    state_ = State::kIdle;
    return result;
  }
  state_ = State::kOpen;
  return Status::Ok();
}

Status GzipArchive::ExtractMemberInto() {
  bool skip = false;
  // Fired before the path is built, and may ask for the member to be skipped.
  FireBeginFile(member_index_, skip);
  if (!extract_to_.empty()) VM_TRY(CreateDirectories(extract_to_));
  // A name that an earlier member of this archive took is numbered, as unnamed members are,
  // rather than replacing what was just extracted.
  if (written_names_.contains(std::string(file_name_.view()))) {
    // If members 0 and 1 are both stored as "a.txt", the second is written as "a.txt.1".
    file_name_.AppendChar('.');
    file_name_.AppendInt(member_index_);
  }
  // Joined without adding a separator, so extract_to_ has to end in one already.
  ByteString path = extract_to_;
  path.Append(file_name_);
  bool write = false;
  if (!skip && !archive_file_.empty() && IsSameFile(path, archive_file_)) {
    // Replacing the archive that is being read would lose every member after this one.
    skip = true;
    ByteString message("Unable to write file: ");
    message.Append(path);
    message.Append(" is the archive itself.");
    // When the handler ignores the error, the member is passed over and extraction goes on with
    // the next.
    if (!ReportError(message, error::kArchiveWrite, member_index_, path)) {
      return error::kArchiveWrite;
    }
  }
  // The member is written beside its name and takes it only when whole and checked.
  ReplacementFile out;
  if (!skip) {
    written_names_.emplace(file_name_.view());
    VM_TRY(CheckOutputFile(path, member_index_, write, true, false, Links::kNoFollow));
    if (write && !out.Open(path, {.flushes = flushes_}).ok()) {
      return SetError(error::kArchiveWrite,
                      Concat("Could not open file for writing: ", out.ErrorText()));
    }
  }
  // A member that is not written is still inflated, as that is the only way to find where it ends
  // and the next begins; its checksum is verified too.
  VM_TRY(InflateMember(write ? &out : nullptr));
  // InflateMember returns success on an abort, so the flag is tested here. The partial file is
  // kept unless delete_on_abort_ is set; the trailer is not checked and member_index_ does not
  // advance.
  if (aborted_) {
    if (write && !delete_on_abort_ && !out.Commit().ok()) {
      return SetError(error::kArchiveWrite, out.ErrorText());
    }
    return Status::Ok();
  }
  // Comes before the commit, so a member with a wrong checksum or length does not take its name.
  VM_TRY(CheckTrailer());
  if (write) VM_TRY(PutMemberInPlace(out, path));
  VM_TRY(ReportProgress(file_name_, bytes_processed_, member_index_, {}));
  ++member_index_;
  // The index has already moved on, hence the minus one: the end event carries the same number as
  // the begin event.
  FireEndFile(member_index_ - 1);
  // The member is already in place and counted here; an interruption affects only what would
  // follow.
  if (!CheckContinue()) return SetError(error::kInterrupted, "Interrupted");
  return Status::Ok();
}

Status GzipArchive::PutMemberInPlace(ReplacementFile& out, const ByteString& path) {
  // The time is set before the name is taken, which during Extract comes only at its end; a
  // device written in place has no file beside it.
  const bool beside = !out.temp_path().empty();
  // Undoes the conversion to local time made in ReadGzipTime.
  const DateTime modified{DateTimeText::ToUniversalTime(modified_)};
  if (preserve_modified_time_ && beside) SetFileTimes(out.temp_path(), modified).Ignore();
  if (!out.Commit().ok()) {
    return SetError(error::kArchiveWrite,
                    Concat("Error while writing decompressed file: ", out.ErrorText()));
  }
  // A time that cannot be set is ignored, since the content is already complete.
  if (preserve_modified_time_ && !beside) SetFileTimes(path, modified).Ignore();
  return Status::Ok();
}

// The outer loop reads compressed chunks and the inner one drains each through the inflater. With
// a null out the data is only counted and checksummed.
Status GzipArchive::InflateMember(ReplacementFile* out) {
  member_size_ = 0;
  Inflater inflater;
  if (!inflater.Init()) return SetError(error::kArchiveRead, "Could not read gzip file");
  if (aborted_) return Status::Ok();
  std::vector<char> input(kReadSize);
  std::vector<char> output(kInflateSize);
  for (;;) {
    if (aborted_) return Status::Ok();
    const int64_t left = sink_->GetSize() - sink_->Tell();
    // A member cut short is damaged, however much of it inflated (RFC 1952 2.3.1).
    if (left <= 0) return SetError(error::kArchiveRead, "Unexpected end of gzip file.");
    const auto count = static_cast<size_t>(std::min<int64_t>(kReadSize, left));
    if (!sink_->Read({input.data(), count}).ok()) {
      return SetError(error::kArchiveRead, "Error while reading gzip file content.");
    }
    std::string_view pending(input.data(), count);
    for (;;) {
      // The inflater moves pending forward past what it used, so the difference in size is the
      // number of compressed bytes consumed.
      const size_t before = pending.size();
      size_t produced = 0;
      if (!inflater.Inflate(pending, output.data(), output.size(), produced).ok()) {
        return SetError(error::kArchiveRead, "Error while decompressing content.");
      }
      const std::string_view data(output.data(), produced);
      member_size_ += static_cast<uint64_t>(produced);
      running_crc_ = static_cast<uint32_t>(crc32(
          running_crc_, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(produced)));
      bytes_processed_ += static_cast<int64_t>(before - pending.size());
      if (out) {
        // The handler is given each block before it is written.
        VM_TRY(ReportProgress(file_name_, bytes_processed_, member_index_, data));
        if (!out->Write(data).ok()) {
          return SetError(error::kArchiveWrite,
                          Concat("Error while writing decompressed file: ", out->ErrorText()));
        }
      }
      if (!CheckContinue()) return SetError(error::kInterrupted, "Interrupted");
      if (inflater.finished()) {
        // Back to the first byte after the deflate stream: the trailer.
        sink_->SeekCur(-static_cast<int64_t>(pending.size()));
        return Status::Ok();
      }
      // All input used with room to spare, or no progress at all: more input is needed.
      if ((pending.empty() && produced < output.size()) ||
          (produced == 0 && before == pending.size())) {
        // A full output buffer does not get here even with pending empty: the inflater may hold
        // more output, so it is called again first.
        break;
      }
    }
  }
}

Status GzipArchive::CheckTrailer() {
  // Both words are checked, as RFC 1952 2.3.1 asks: a missing byte is not a zero.
  uint8_t trailer[8] = {};
  if (!sink_->Read({reinterpret_cast<char*>(trailer), sizeof trailer}).ok()) {
    return SetError(error::kArchiveRead, "Unexpected end of gzip file.");
  }
  bytes_processed_ += 8;
  // Lowest byte first. Each byte is widened to unsigned before shifting, as a value of 0x80 or
  // more moved up 24 bits would not fit a signed int.
  const auto word = [&](int at) {
    return static_cast<uint32_t>(trailer[at]) | static_cast<uint32_t>(trailer[at + 1]) << 8 |
           static_cast<uint32_t>(trailer[at + 2]) << 16 |
           static_cast<uint32_t>(trailer[at + 3]) << 24;
  };
  if (word(0) != running_crc_) {
    return SetError(error::kArchiveCrc, "The CRC-32 checksum is incorrect.");
  }
  // The stored length is the size modulo 2^32, so the count is cut the same way: 5368709120 bytes
  // are recorded as 1073741824.
  if (word(4) != static_cast<uint32_t>(member_size_)) {
    return SetError(error::kArchiveCrc, "The uncompressed length is incorrect.");
  }
  return Status::Ok();
}

Status GzipArchive::ExtractCompressFile() {
  if (busy()) return Busy();
  if (archive_file_.empty() && archive_data_.empty()) {
    return SetError(error::kArchiveNoOutput, "A valid archive filename must be specified.");
  }
  if (state_ != State::kOpen) VM_TRY(ReadMemberHeader());
  if (!sink_) VM_TRY(OpenArchive());
  total_size_ = sink_->GetSize();
  if (!extract_to_.empty()) VM_TRY(CreateDirectories(extract_to_));
  ByteString path = extract_to_;
  path.Append(file_name_);
  // The name comes from the archive's: through a link in the folder it could land anywhere, so a
  // link there is refused, and the file takes its name only when whole.
  ReplacementSink out(path);
  if (!out.OpenWrite().ok()) {
    return SetError(error::kArchiveWrite,
                    Concat("Unable to open file for writing: ", out.ErrorText()));
  }
  // Decoding goes to the replacement file, and a failure returns before Commit, so a damaged
  // archive does not produce a file under the final name.
  const Status result = UnixCompressCodec::Decode(*sink_, out, *this, path);
  // Reset on success and failure alike, so the next call works the output name out again.
  header_read_ = false;
  if (!result.ok()) {
    const ByteString text = out.ErrorText();
    return text.empty() ? result : SetError(error::kArchiveWrite, text);
  }
  // The archive is closed before the commit, so it is no longer being read when the output takes
  // its name.
  CloseArchive();
  if (!out.Commit().ok()) return SetError(error::kArchiveWrite, out.ErrorText());
  return Status::Ok();
}

}  // namespace vellumark
