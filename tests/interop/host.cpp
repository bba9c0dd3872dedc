/*
 * Lets tests drive the library through its C entry points and judge the PDF files that result. A
 * component pairs one table of entry points with one handle; properties pass through Set and the
 * typed getters, while methods pass through Do, which leaves its outcome in result and
 * result_length. Events come back through Forward to whatever on_event holds at that moment, and
 * ListTokens and HostStreams install handlers there before calling Do. The free functions at the
 * end supply sample files, build small PDFs and give an independent view of signatures.
 */
#include "interop/host.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace vellumark::test {

// The initializer is positional, so this order must match the fields of ComponentFunctions. The
// component name is used twice: as a string and pasted into each function name.
#define FUNCTIONS_OF(C, config)                                                      \
  {                                                                                  \
#C, Vellumark_##C##_Create, Vellumark_##C##_Destroy, Vellumark_##C##_CheckIndex, \
        Vellumark_##C##_Get, Vellumark_##C##_Set, Vellumark_##C##_Do,                \
        Vellumark_##C##_GetLastError, Vellumark_##C##_GetLastErrorCode,              \
        Vellumark_##C##_GetEventErrorCode, Vellumark_##C##_SetLastErrorAndCode,      \
        Vellumark_##C##_GetEventError, Vellumark_##C##_SetEventErrorAndCode, config  \
  }
const ComponentFunctions kPdfSign = FUNCTIONS_OF(PDFSign, VM_SIGN_DO_CONFIG);
const ComponentFunctions kPdfVerify = FUNCTIONS_OF(PDFVerify, VM_VERIFY_DO_CONFIG);
const ComponentFunctions kPdfEncrypt = FUNCTIONS_OF(PDFEncrypt, VM_ENCRYPT_DO_CONFIG);
const ComponentFunctions kPdfDecrypt = FUNCTIONS_OF(PDFDecrypt, VM_DECRYPT_DO_CONFIG);
const ComponentFunctions kPdfForm = FUNCTIONS_OF(PDFForm, VM_FORM_DO_CONFIG);
const ComponentFunctions kPdfExplorer = FUNCTIONS_OF(PDFExplorer, VM_EXPLORER_DO_CONFIG);
const ComponentFunctions kPdfEdit = FUNCTIONS_OF(PDFEdit, VM_EDIT_DO_CONFIG);
const ComponentFunctions kCertMgr = FUNCTIONS_OF(CertMgr, VM_CERTMGR_DO_CONFIG);

namespace {

// The context is the Component passed to create, so that object must keep its address while the
// handle can raise events. Without a handler the answer is 0.
int Forward(void* context, int event, int, void** argv, int* lengths) {
  const auto& handler = static_cast<Component*>(context)->on_event;
  return handler ? handler(event, argv, lengths) : 0;
}

// Integers travel inside the pointer value itself. Text is only borrowed, so the Argument must
// outlive the call that uses the pointer.
void* PointerOf(const Component::Argument& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text ? const_cast<char*>(text->c_str()) : VELLUMARK_INT(std::get<int>(value));
}

int LengthOf(const Component::Argument& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text ? static_cast<int>(text->size()) : 0;
}

}  // namespace

Component::Component(const ComponentFunctions& functions, bool callback)
    : api(functions), handle(api.create(callback ? Forward : nullptr, this, nullptr, 0)) {}

// A refused property is recorded as a test failure and the test carries on.
void Component::Set(int property, const Argument& value, int index) {
  EXPECT_EQ(api.set(handle, property, index, PointerOf(value), LengthOf(value)), 0)
      << "property " << property << ": " << error();
}

std::string Component::Config(const std::string& text) {
  EXPECT_EQ(Do(api.config_method, {text}), 0) << text << ": " << error();
  return result ? static_cast<const char*>(result) : "";
}

void Component::LoadCertificate(int base, int store_type, const std::string& store,
                                const std::string& password, int index) {
  Set(base + VM_CERT_STORE_TYPE, store_type, index);
  Set(base + VM_CERT_STORE, store, index);
  Set(base + VM_CERT_STORE_PASSWORD, password, index);
  Set(base + VM_CERT_SUBJECT, "*", index);
}

int Component::Int(int property, int index) {
  return VELLUMARK_AS_INT(api.get(handle, property, index, nullptr, nullptr));
}

// The number arrives through the last out parameter, not the returned pointer, and stays 0 if
// nothing is written there.
int64_t Component::Long(int property, int index) {
  int64_t value = 0;
  api.get(handle, property, index, nullptr, &value);
  return value;
}

std::string Component::Text(int property, int index) {
  const void* text = api.get(handle, property, index, nullptr, nullptr);
  return text ? static_cast<const char*>(text) : "";
}

// The explicit length keeps zero bytes inside binary data, where Text would stop at the first one.
std::string Component::Bytes(int property, int index) {
  int length = 0;
  const void* bytes = api.get(handle, property, index, &length, nullptr);
  return bytes ? std::string(static_cast<const char*>(bytes), length) : "";
}

int Component::Do(int method, const std::vector<Argument>& arguments) {
  std::vector<void*> argv;
  std::vector<int> lengths;
  for (const Argument& argument : arguments) {
    argv.push_back(PointerOf(argument));
    lengths.push_back(LengthOf(argument));
  }
  // One slot beyond the arguments receives the result and is not counted in the call: with two
  // arguments the count is 2 and the result is read from argv[2]. Starting it as null lets Config
  // return an empty string when nothing is written.
  argv.push_back(nullptr);
  lengths.push_back(0);
  const int code = api.invoke(handle, method, static_cast<int>(arguments.size()), argv.data(),
                              lengths.data(), nullptr);
  result = argv.back();
  result_length = lengths.back();
  return code;
}

Signer::Signer(const Pki& pki, const std::string& name) : Component(kPdfSign) {
  Set(VM_SIGN_VALIDATION_POLICY, vpNone);
  // Key and certificate are joined so that a single in-memory PEM store holds both.
  LoadCertificate(VM_SIGN_SIGNING_CERT, cstPEMKeyBlob,
                  pki.Read(name + ".key") + pki.Read(name + ".pem"));
}

std::string Signer::Sign(const std::string& document) {
  Set(VM_SIGN_INPUT_DATA, document);
  // Throwing here keeps a caller from going on with the output of a failed signing.
  if (const int code = Do(VM_SIGN_DO_SIGN))
    throw std::runtime_error("sign gave " + std::to_string(code) + ": " + error());
  return Bytes(VM_SIGN_OUTPUT_DATA);
}

TokenListing ListTokens(const std::string& module, const std::string& pin,
                        const std::vector<std::string>& settings) {
  Component manager(kCertMgr);
  for (const std::string& setting : settings) manager.Config(setting);
  manager.Set(VM_CERTMGR_CERT + VM_CERT_STORE_TYPE, cstPKCS11);
  manager.Set(VM_CERTMGR_CERT + VM_CERT_STORE, module);
  manager.Set(VM_CERTMGR_CERT + VM_CERT_STORE_PASSWORD, pin);
  TokenListing listing;
  // Runs while Do is listing. Each certificate event adds one entry to all three vectors, so equal
  // indexes describe the same certificate.
  manager.on_event = [&](int event, void** argv, int* lengths) {
    if (event == VM_CERTMGR_EVENT_CERT_LIST) {
      listing.keys.emplace_back(static_cast<char*>(argv[0]), lengths[0]);
      listing.subjects.emplace_back(static_cast<char*>(argv[1]));
      listing.with_private_key.push_back(VELLUMARK_AS_INT(argv[4]) != 0);
    }
    return 0;
  };
  // The code is handed back instead of being expected to be 0, so callers can test failures too.
  listing.code = manager.Do(VM_CERTMGR_DO_LIST_STORE_CERTIFICATES);
  listing.error = manager.error();
  return listing;
}

Verifier::Verifier() : Component(kPdfVerify) { Set(VM_VERIFY_TRUST_SOURCES, tsManual); }

void Verifier::Trust(const Pki& pki, const std::string& name) {
  const int index = Int(VM_VERIFY_TRUSTED_CERT_COUNT);
  // The count must grow before the new slot is written. With two certificates present, it becomes
  // 3 and index 2 is filled.
  Set(VM_VERIFY_TRUSTED_CERT_COUNT, index + 1);
  Set(VM_VERIFY_TRUSTED_CERT + VM_CERT_ENCODED, pki.Read(name + ".pem"), index);
}

int Verifier::Verify(const std::string& document) {
  Set(VM_VERIFY_INPUT_DATA, document);
  return Do(VM_VERIFY_DO_VERIFY);
}

// An empty list can mean that verification failed or that there was nothing signed. Empty fields
// are skipped, so positions in the list can differ from field indexes.
std::vector<int> Verifier::Results(const std::string& document) {
  std::vector<int> results;
  if (Verify(document) != 0) return results;
  for (int i = 0; i < Int(VM_VERIFY_SIGNATURE_COUNT); ++i) {
    if (Field(VM_SIGNATURE_TYPE, i) != stEmptyField)
      results.push_back(Field(VM_SIGNATURE_VALIDATION_RESULT, i));
  }
  return results;
}

int HostStreams::Handle(int request, void** argv, int* lengths) {
  // The library asks for little at a time, and must cope with a host that gives less.
  constexpr int kMostAtOnce = 61;
  if (request < VM_STREAM_READ || request > VM_STREAM_SIZE) return 0;
  const bool is_input = *static_cast<int*>(argv[0]) == input_id_;
  std::string& data = is_input ? input : output;
  // Each stream has its own position: slot 1 for input, slot 0 for output.
  int64_t& position = positions_[is_input];
  const int64_t size = std::ssize(data);
  switch (request) {
    case VM_STREAM_READ:
      ++reads;
      // With 100 bytes of input and requests for 80, successive reads give 61, 39 and then 0,
      // which marks the end.
      lengths[1] = static_cast<int>(
          std::clamp<int64_t>(size - position, 0, std::min(lengths[1], kMostAtOnce)));
      if (lengths[1]) std::memcpy(argv[1], data.data() + position, lengths[1]);
      position += lengths[1];
      // The budget is checked after the data is delivered, whereas a refused write changes nothing
      // but the counters.
      return reads_left-- > 0 ? 0 : 1;
    case VM_STREAM_WRITE:
      ++writes;
      if (writes_left-- <= 0) return 1;
      lengths[1] = std::min(lengths[1], kMostAtOnce);
      // Overwrites in place and grows the data past its end: four bytes written at position 4 of
      // six replace two and add two.
      data.replace(position, lengths[1], static_cast<char*>(argv[1]), lengths[1]);
      position += lengths[1];
      return 0;
    case VM_STREAM_SEEK: {
      const int64_t origins[] = {0, position, size};
      // The offset comes in and the absolute position goes out through the same argument. For size
      // 100, offset -10 from origin 2 gives 90.
      position = *static_cast<int64_t*>(argv[1]) += origins[*static_cast<int*>(argv[2])];
      return 0;
    }
    case VM_STREAM_CLOSE:
      ++closes;
      return fails_close;
    case VM_STREAM_SIZE:
      *static_cast<int64_t*>(argv[1]) = size;
      return 0;
  }
  return 0;
}

int HostStreams::Run(Component& component, int set_input, int set_output, int method) {
  // The number of the input-setting method doubles as the stream id that Handle compares; any
  // other id means output. A set_output of 0 leaves the output stream out.
  input_id_ = set_input;
  component.on_event = [this](int request, void** argv, int* lengths) {
    return Handle(request, argv, lengths);
  };
  EXPECT_EQ(component.Do(set_input, {1}), 0);
  if (set_output) {
    EXPECT_EQ(component.Do(set_output, {1}), 0);
  }
  const int code = component.Do(method);
  // Drops the handler that captured this object, as the component may outlive it.
  component.on_event = nullptr;
  return code;
}

std::string Sample() { return ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf"); }

// Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole path is returned.
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Deals files out in turn, with share counted from 0: share 1 of 3 over seven files gets indexes 1
// and 4. shares must be positive or the loop would not end.
std::vector<std::string> CorpusShare(int share, int shares) {
  std::vector<std::string> all = ListFiles(DataDir() + "/pdf/plain", ".pdf");
  for (std::string& path : ListFiles(DataDir() + "/pdf/signed", ".pdf"))
    all.push_back(std::move(path));
  std::vector<std::string> dealt;
  for (size_t i = share; i < all.size(); i += shares) dealt.push_back(all[i]);
  return dealt;
}

// The first object becomes number 1 and must be the catalog, since the trailer names it as root.
// The extra trailer text lands inside the dictionary.
std::string PdfOfObjects(const std::vector<std::string>& objects, const std::string& trailer) {
  const std::string size = std::to_string(objects.size() + 1);
  std::string file = "%PDF-1.7\n", table = "xref\n0 " + size + "\n0000000000 65535 f \n";
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it is where the object starts. The header is 9
    // bytes, making the first entry 0000000009.
    const std::string offset = std::to_string(file.size());
    table += std::string(10 - offset.size(), '0') + offset + " 00000 n \n";
    file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  // file still holds only the header and objects here, so its size is the offset of the table.
  return file + table + "trailer\n<< /Size " + size + " /Root 1 0 R" + trailer +
         " >>\nstartxref\n" + std::to_string(file.size()) + "\n%%EOF\n";
}

std::vector<bool> AskPdfsig(const TempDir& folder, const std::string& file,
                            const std::string& options) {
  // The nocert option leaves certificate checks out, so each verdict concerns the signature alone.
  std::istringstream report(folder.Try("pdfsig -nocert " + options + " " + Quote(file)).out);
  std::vector<bool> verdicts;
  for (std::string line; std::getline(report, line);) {
    if (line.starts_with("  - Signature Validation: "))
      verdicts.push_back(line.ends_with("Signature is Valid."));
  }
  return verdicts;
}

// Uses the last ByteRange in file order, which the document must contain. For [0 100 300 50], the
// signed bytes are 0 to 99 and 300 to 349, end is 350, and contents decodes the 198 hex digits
// between the angle brackets at 100 and 299.
LastSignature::LastSignature(const std::string& document)
    : range_at(document.find('[', document.rfind("/ByteRange")) + 1) {
  size_t begin = 0, tail = 0;
  std::istringstream(document.substr(range_at, 80)) >> begin >> gap_begin >> gap_end >> tail;
  end = gap_end + tail;
  signed_bytes = document.substr(begin, gap_begin) + document.substr(gap_end, tail);
  contents = FromHex(document.substr(gap_begin + 1, gap_end - gap_begin - 2));
}

}  // namespace vellumark::test
