/*
 * Puts a stable public face on the library's own encoder. Settings and data go straight into the
 * inner component, which also keeps the results and the error text, while each Status is reduced
 * to its integer code for the host. Events travel the other way: the component reports to Impl,
 * which passes them to the host's handler if there is one. Host streams reach the component
 * through slots that live in Impl.
 */
#include "family/api/encoder.h"

#include <algorithm>

#include "family/encoder/encoder_component.h"
#include "family/streams/host_stream.h"

namespace vellumark::family {
namespace {

// The installed header stands alone, so it repeats the component's formats; this ties the two.
using Format = EncoderComponent::Format;
using Inner = ::vellumark::EncoderComponent;
constexpr bool Same(Format outer, int inner) { return static_cast<int>(outer) == inner; }
// The setter and getter of the format cast between enum and integer without a table, so equal
// numbering is what makes them correct. A renumbered format stops the build here; a new one needs
// its own line in this check.
static_assert(Same(Format::kUUencode, Inner::kUUencode) && Same(Format::kBase64, Inner::kBase64) &&
                  Same(Format::kQuotedPrintable, Inner::kQuotedPrintable) &&
                  Same(Format::kUrl, Inner::kUrl) && Same(Format::kJis, Inner::kJis) &&
                  Same(Format::kYenc, Inner::kYenc) && Same(Format::kMd5, Inner::kMd5) &&
                  Same(Format::kSha1, Inner::kSha1) && Same(Format::kHex, Inner::kHex) &&
                  Same(Format::kHtml, Inner::kHtml) && Same(Format::kHmac, Inner::kHmac) &&
                  Same(Format::kUtf8, Inner::kUtf8) && Same(Format::kUtf7, Inner::kUtf7) &&
                  Same(Format::kBase32, Inner::kBase32) &&
                  Same(Format::kBase64Url, Inner::kBase64Url) &&
                  Same(Format::kSha256, Inner::kSha256) &&
                  Same(Format::kPunycode, Inner::kPunycode),
              "the public formats differ from the component's");

}  // namespace

/// The component, and the sink that hands its events to the host's.
struct EncoderComponent::Impl final : EncoderEventSink {
  // The component reports here whether or not the host listens, so the null test belongs in this
  // method.
  void Progress(int percent) override {
    if (events != nullptr) events->Progress(percent);
  }

  ::vellumark::EncoderComponent component;
  EncoderEvents* events = nullptr;
  HostStreamSlot input, output;
};

EncoderComponent::EncoderComponent() : impl_(std::make_unique<Impl>()) {
  // Impl lives on the heap and stays at one address for the life of this object, so the component
  // can keep a plain pointer to it.
  impl_->component.set_events(impl_.get());
}

// Defined here because the unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
EncoderComponent::~EncoderComponent() = default;

int EncoderComponent::Encode() {
  // The code alone is returned; the matching text stays in the component, where last_error() reads
  // it.
  return impl_->component.Process(::vellumark::EncoderComponent::kEncode).code();
}

int EncoderComponent::Decode() {
  return impl_->component.Process(::vellumark::EncoderComponent::kDecode).code();
}

int EncoderComponent::Config(std::string_view statement) {
  return impl_->component.DoConfig(statement).code();
}

std::string_view EncoderComponent::config_answer() const {
  return impl_->component.config_answer();
}
std::string_view EncoderComponent::last_error() const { return impl_->component.last_error_text(); }
// Only the pointer in Impl changes. The component stays connected to Impl, so a handler can be
// exchanged or cleared without touching it.
void EncoderComponent::set_events(EncoderEvents* events) { impl_->events = events; }

void EncoderComponent::set_format(Format format) {
  impl_->component.format = static_cast<int>(format);
}
EncoderComponent::Format EncoderComponent::format() const {
  return static_cast<Format>(impl_->component.format);
}
void EncoderComponent::SetDecodedData(std::string_view data) {
  impl_->component.decoded_data.Assign(data);
}
std::string_view EncoderComponent::decoded_data() const { return impl_->component.decoded_data; }
void EncoderComponent::SetEncodedData(std::string_view data) {
  impl_->component.encoded_data.Assign(data);
}
std::string_view EncoderComponent::encoded_data() const { return impl_->component.encoded_data; }
void EncoderComponent::SetDecodedFile(std::string_view path) {
  impl_->component.decoded_file.Assign(path);
}
std::string_view EncoderComponent::decoded_file() const { return impl_->component.decoded_file; }
void EncoderComponent::SetEncodedFile(std::string_view path) {
  impl_->component.encoded_file.Assign(path);
}
std::string_view EncoderComponent::encoded_file() const { return impl_->component.encoded_file; }
void EncoderComponent::set_input_stream(Stream* stream) {
  // The component works with the library's stream type, so it is given what the slot makes of the
  // host's stream. Input and output have a slot each, and setting one leaves the other alone.
  impl_->component.input_stream = impl_->input.Set(stream);
}
void EncoderComponent::set_output_stream(Stream* stream) {
  impl_->component.output_stream = impl_->output.Set(stream);
}
void EncoderComponent::SetFileName(std::string_view name) {
  impl_->component.file_name.Assign(name);
}
std::string_view EncoderComponent::file_name() const { return impl_->component.file_name; }
void EncoderComponent::SetFileMode(std::string_view mode) {
  // Keeps the first 15 characters and drops the rest without an error; a shorter mode such as
  // "644" is stored whole.
  impl_->component.file_mode.Assign(mode.substr(0, 15));
}
std::string_view EncoderComponent::file_mode() const { return impl_->component.file_mode; }
void EncoderComponent::set_max_file_size(int64_t size) { impl_->component.max_file_size = size; }
int64_t EncoderComponent::max_file_size() const { return impl_->component.max_file_size; }
void EncoderComponent::set_overwrite(bool overwrite) { impl_->component.overwrite = overwrite; }
bool EncoderComponent::overwrite() const { return impl_->component.overwrite; }
void EncoderComponent::set_uppercase_hex(bool upper) { impl_->component.uppercase_hex = upper; }
bool EncoderComponent::uppercase_hex() const { return impl_->component.uppercase_hex; }
void EncoderComponent::set_check_uu_lines(bool check) { impl_->component.check_uu_lines = check; }
bool EncoderComponent::check_uu_lines() const { return impl_->component.check_uu_lines; }
void EncoderComponent::set_progress_step(int step) {
  // The limits are applied before the narrowing cast, which would otherwise wrap: 70000 would
  // become 4464 and -1 would become 65535, where they now give 65535 and 0.
  impl_->component.progress_step = static_cast<uint16_t>(std::clamp(step, 0, 0xFFFF));
}
int EncoderComponent::progress_step() const { return impl_->component.progress_step; }

}  // namespace vellumark::family
