/*
 * Gives hosts a MIME encoder and decoder that speaks in standard strings, integer codes and
 * borrowed streams. The inner component holds the message, its headers and its parts; the host
 * fills these in, runs an operation with Process and reads the results back through the same
 * object. Headers and progress found on the way are reported to Impl, which hands them to the
 * host's handler. Values of headers and parts are copied out, whereas the message texts are given
 * as views of what the component holds.
 */
#include "family/api/mime.h"

#include <map>

#include "family/mime/mime_component.h"
#include "family/streams/host_stream.h"

namespace vellumark::family {
namespace {

// The installed header stands alone, so it repeats the component's operations; this ties the two.
using Operation = MimeComponent::Operation;
using Inner = ::vellumark::MimeComponent;
constexpr bool Same(Operation outer, int inner) { return static_cast<int>(outer) == inner; }
// Process hands the operation over as a bare number, so a difference between the two lists would
// run the wrong operation without an error. The check turns that into a failed build, and an
// operation added later has to be added here too.
static_assert(Same(Operation::kDecodeFile, Inner::kDecodeFile) &&
                  Same(Operation::kDecodeMessage, Inner::kDecodeMessage) &&
                  Same(Operation::kEncodeFile, Inner::kEncodeFile) &&
                  Same(Operation::kEncodeMessage, Inner::kEncodeMessage) &&
                  Same(Operation::kReset, Inner::kReset) &&
                  Same(Operation::kDecodeStream, Inner::kDecodeStream) &&
                  Same(Operation::kEncodeStream, Inner::kEncodeStream),
              "the public operations differ from the component's");

}  // namespace

/// The component, and the sink that hands its events to the host's.
struct MimeComponent::Impl final : MimeEventSink {
  // The index is dropped on the way: the host is told the field and its value, and can read
  // headers by index through header_field() and header_value().
  void Header(int /*index*/, std::string_view field, std::string_view value) override {
    if (events != nullptr) events->Header(field, value);
  }
  void Progress(int percent) override {
    if (events != nullptr) events->Progress(percent);
  }

  ::vellumark::MimeComponent component;
  MimeEvents* events = nullptr;
  HostStreamSlot input, output;
  /// Those of the parts, by the stream, which a part borrows while the host lends it.
  std::map<Stream*, HostStreamSlot> parts;
};

MimeComponent::MimeComponent() : impl_(std::make_unique<Impl>()) {
  // The component keeps this pointer for its whole life, which works because Impl is never moved
  // or replaced after construction.
  impl_->component.set_events(impl_.get());
}

MimeComponent::~MimeComponent() = default;

int MimeComponent::Process(Operation operation) {
  // The cast is exact, as the static_assert above ties each public operation to the component's
  // number.
  return impl_->component.Process(static_cast<int>(operation)).code();
}

int MimeComponent::Config(std::string_view statement) {
  return impl_->component.DoConfig(statement).code();
}
std::string_view MimeComponent::config_answer() const { return impl_->component.config_answer(); }
std::string_view MimeComponent::last_error() const { return impl_->component.last_error_text(); }
void MimeComponent::set_events(MimeEvents* events) { impl_->events = events; }

void MimeComponent::SetMessage(std::string_view message) {
  impl_->component.message.Assign(message);
}
std::string_view MimeComponent::message() const { return impl_->component.message; }
void MimeComponent::SetMessageHeaders(std::string_view headers) {
  impl_->component.message_headers.Assign(headers);
}
std::string_view MimeComponent::message_headers() const { return impl_->component.message_headers; }
void MimeComponent::SetBoundary(std::string_view boundary) {
  impl_->component.boundary.Assign(boundary);
}
std::string_view MimeComponent::boundary() const { return impl_->component.boundary; }
void MimeComponent::SetContentType(std::string_view content_type) {
  impl_->component.content_type.Assign(content_type);
}
std::string_view MimeComponent::content_type() const { return impl_->component.content_type; }
void MimeComponent::SetContentTypeParameters(std::string_view parameters) {
  impl_->component.content_type_parameters.Assign(parameters);
}
std::string_view MimeComponent::content_type_parameters() const {
  return impl_->component.content_type_parameters;
}
void MimeComponent::set_input_stream(Stream* stream) {
  impl_->component.input_stream = impl_->input.Set(stream);
}
void MimeComponent::set_output_stream(Stream* stream) {
  impl_->component.output_stream = impl_->output.Set(stream);
}
void MimeComponent::set_force_multipart(bool force) { impl_->component.force_multipart = force; }
bool MimeComponent::force_multipart() const { return impl_->component.force_multipart; }

int MimeComponent::header_count() const { return impl_->component.GetHeaderCount(); }
std::string MimeComponent::header_field(int index) const {
  // The characters are copied into a string of the host's own, so the result does not depend on
  // the component's later changes.
  return std::string(impl_->component.GetHeaderField(index).view());
}
std::string MimeComponent::header_value(int index) const {
  return std::string(impl_->component.GetHeaderValue(index).view());
}
void MimeComponent::SetHeaderCount(int count) { impl_->component.SetHeaderCount(count); }
int MimeComponent::SetHeaderField(int index, std::string_view name) {
  return impl_->component.SetHeaderField(index, name).code();
}
int MimeComponent::SetHeaderValue(int index, std::string_view value) {
  return impl_->component.SetHeaderValue(index, value).code();
}

int MimeComponent::part_count() const { return impl_->component.parts().count(); }
// The count is set on the part list itself and nothing is reported back, unlike the setters for a
// single part, which return a code.
void MimeComponent::SetPartCount(int count) { impl_->component.parts().SetCount(count); }

MimeComponent::Part MimeComponent::part(int index) const {
  const MimePartList& parts = impl_->component.parts();
  // A bad index has no error code here: the caller receives a default Part, which looks like a
  // part without texts. Compare the index with part_count() first where the difference matters.
  if (!parts.IsValidIndex(index)) return {};
  const MimePart& part = parts[index];
  // This is a snapshot. Each text is copied, so the Part survives later changes to the list, and
  // changing it does not alter the message; the SetPart methods do that. The encoding crosses as
  // its number, which requires both enums to number their encodings alike.
  return {.encoding = static_cast<Encoding>(part.encoding),
          .size = part.size,
          .content_type = std::string(part.content_type.view()),
          .content_type_parameters = std::string(part.content_type_parameters.view()),
          .content_id = std::string(part.content_id.view()),
          .content_disposition = std::string(part.content_disposition.view()),
          .content_disposition_parameters = std::string(part.content_disposition_parameters.view()),
          .name = std::string(part.name.view()),
          .filename = std::string(part.filename.view()),
          .data_file = std::string(part.data_file.view()),
          .headers = std::string(part.headers.view())};
}

int MimeComponent::SetPartEncoding(int index, Encoding encoding) {
  // The counterpart of the cast in part(): an encoding set here is read back there through the
  // same number.
  return impl_->component.SetPartEncoding(index, static_cast<int>(encoding)).code();
}
int MimeComponent::SetPartContentType(int index, std::string_view content_type) {
  return impl_->component.SetPartContentType(index, content_type).code();
}
int MimeComponent::SetPartName(int index, std::string_view name) {
  return impl_->component.SetPartName(index, name).code();
}
int MimeComponent::SetPartContentDisposition(int index, std::string_view disposition) {
  return impl_->component.SetPartContentDisposition(index, disposition).code();
}
int MimeComponent::SetPartFilename(int index, std::string_view filename) {
  return impl_->component.SetPartFilename(index, filename).code();
}
int MimeComponent::SetPartFile(int index, std::string_view path) {
  return impl_->component.SetPartFile(index, path).code();
}
int MimeComponent::SetPartInputStream(int index, Stream* stream) {
  // Stays null when the host passes null, and the component is then given no stream for the part.
  DataStream* adapter = nullptr;
  if (stream) {
    // One adapter a stream, which every part that reads it shares.
    auto [at, added] = impl_->parts.try_emplace(stream);
    // Set runs only for a stream seen for the first time; later calls fetch the adapter it made.
    // If parts 0 and 2 are given the same stream, the second call finds the entry and both parts
    // hold one adapter.
    adapter = added ? at->second.Set(stream) : at->second.Get();
  }
  return impl_->component.SetPartInputStream(index, adapter).code();
}
int MimeComponent::SetPartData(int index, std::string_view data) {
  return impl_->component.SetPartData(index, data).code();
}

int MimeComponent::GetPartData(int index, std::string& data) {
  std::string_view decoded;
  const Status status = impl_->component.GetPartData(index, decoded);
  // The view points at bytes that the caller does not own, so they are copied out before
  // returning. The copy is made on failure too: whatever `data` held before is replaced, by
  // nothing if the component left the view unset.
  data.assign(decoded);
  return status.code();
}
int MimeComponent::GetPartDataFile(int index, std::string& path) {
  // The component fills a ByteString, which the host's interface does not know, so the path takes
  // a detour through this local. As in GetPartData, the host's string is overwritten even when the
  // code is not 0.
  ByteString file;
  const Status status = impl_->component.GetPartDataFile(index, file);
  path.assign(file.view());
  return status.code();
}
int MimeComponent::GetPartRawBody(int index, std::string& body) {
  ByteString raw;
  const Status status = impl_->component.GetPartRawBody(index, raw);
  // The status is kept while the body is copied, so the host receives both the code and whatever
  // the component produced.
  body.assign(raw.view());
  return status.code();
}

}  // namespace vellumark::family
