/*
 * Wraps the library's gzip archive for hosts that see only standard types and integer codes. Calls
 * are forwarded to the inner archive, which holds the settings, the results and the last error
 * text. While it works, the archive calls back into Impl, and the host's answers, such as a
 * skipped member, a new file name or a stop code, return to it the same way. With no handler set,
 * the archive's own defaults stand.
 */
#include "family/api/gzip_archive.h"

#include "family/archive/gzip_archive.h"
#include "family/streams/host_stream.h"

namespace vellumark::family {

/// The archive, and the sink that hands its events to the host's.
struct GzipArchive::Impl final : ArchiveEventSink {
  // The reference is passed straight through, so without a handler `skip` keeps the value that the
  // archive gave it.
  void BeginFile(int index, bool& skip) override {
    if (events != nullptr) events->BeginFile(index, skip);
  }
  void EndFile(int index) override {
    if (events != nullptr) events->EndFile(index);
  }
  void Error(std::string_view description, int code, int index, std::string_view file_name,
             bool& ignore) override {
    if (events != nullptr) events->Error(description, code, index, file_name, ignore);
  }
  void Overwrite(ByteString& file_name, bool& overwrite) override {
    if (events == nullptr) return;
    // The host edits a std::string, as its interface does not know ByteString. The copy is written
    // back whatever the answer: if the handler turns "a.txt" into "b.txt", the archive sees
    // "b.txt" in its own argument.
    std::string name(file_name.view());
    events->Overwrite(name, overwrite);
    file_name.Assign(name);
  }
  Status Progress(std::string_view data, std::string_view file_name, int64_t bytes_processed,
                  int percent) override {
    if (events == nullptr) return Status::Ok();
    // The host's integer becomes the Status that the archive acts on, so 0 continues and another
    // value travels back as the error code. Without a handler the work is never stopped from here.
    return Status(events->Progress(data, file_name, bytes_processed, percent));
  }

  ::vellumark::GzipArchive archive;
  GzipEvents* events = nullptr;
  // One slot for each role, so that setting the stream of one role leaves the streams of the
  // others in place.
  HostStreamSlot output, archive_input, compress_input;
};

GzipArchive::GzipArchive() : impl_(std::make_unique<Impl>()) {
  // Init runs once, before the event sink is connected and before the host can make a call.
  impl_->archive.Init();
  impl_->archive.set_events(impl_.get());
}

GzipArchive::~GzipArchive() = default;

int GzipArchive::Compress() { return impl_->archive.Compress().code(); }
int GzipArchive::Append() { return impl_->archive.Append().code(); }
int GzipArchive::Extract() { return impl_->archive.Extract().code(); }

int GzipArchive::Config(std::string_view statement) {
  return impl_->archive.DoConfig(statement).code();
}
std::string_view GzipArchive::config_answer() const { return impl_->archive.config_answer(); }
std::string_view GzipArchive::last_error() const { return impl_->archive.last_error_text(); }
void GzipArchive::set_events(GzipEvents* events) { impl_->events = events; }

void GzipArchive::set_method(Method method) {
  // The methods are matched by name, so the two enums may be numbered differently. A method added
  // to the public enum would be taken for Unix compress until it has its own case here.
  impl_->archive.set_method(method == Method::kGzip
                                ? ::vellumark::GzipArchive::Method::kGzip
                                : ::vellumark::GzipArchive::Method::kUnixCompress);
}
int GzipArchive::SetArchiveFile(std::string_view path) {
  return impl_->archive.SetArchiveFile(path).code();
}
std::string_view GzipArchive::archive_file() const { return impl_->archive.archive_file(); }
int GzipArchive::SetArchiveData(std::string_view data) {
  return impl_->archive.SetArchiveData(data).code();
}
int GzipArchive::SetFileName(std::string_view path) {
  return impl_->archive.SetFileName(path).code();
}
void GzipArchive::set_output_stream(Stream* stream) {
  impl_->archive.set_output_stream(impl_->output.Set(stream));
}
void GzipArchive::set_archive_input_stream(Stream* stream) {
  impl_->archive.set_archive_input_stream(impl_->archive_input.Set(stream));
}
void GzipArchive::set_compress_input_stream(Stream* stream) {
  impl_->archive.set_compress_input_stream(impl_->compress_input.Set(stream));
}
void GzipArchive::SetDataToCompress(std::string_view data) {
  impl_->archive.SetDataToCompress(data);
}
int GzipArchive::SetHeaderFileName(std::string_view name) {
  return impl_->archive.SetHeaderFileName(name).code();
}
std::string_view GzipArchive::header_file_name() const { return impl_->archive.header_file_name(); }
void GzipArchive::SetFileComment(std::string_view comment) {
  impl_->archive.SetFileComment(comment);
}
std::string_view GzipArchive::file_comment() const { return impl_->archive.file_comment(); }
void GzipArchive::SetExtractToPath(std::string_view path) { impl_->archive.SetExtractToPath(path); }
void GzipArchive::set_compression_level(int level) { impl_->archive.set_compression_level(level); }
int GzipArchive::compression_level() const { return impl_->archive.compression_level(); }
int64_t GzipArchive::modified_time() const { return impl_->archive.modified_time(); }
int64_t GzipArchive::decompressed_size() const { return impl_->archive.GetDecompressedSize(); }

}  // namespace vellumark::family
