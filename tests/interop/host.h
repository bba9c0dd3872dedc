#pragma once

#include <gtest/gtest.h>
#include <vellumark.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "support/expect.h"
#include "support/pki.h"

/// The C interface as a host in C++ would wrap it.
namespace vellumark::test {

struct ComponentFunctions {
  const char* name;
  decltype(&Vellumark_PDFSign_Create) create;
  decltype(&Vellumark_PDFSign_Destroy) destroy;
  decltype(&Vellumark_PDFSign_CheckIndex) check_index;
  decltype(&Vellumark_PDFSign_Get) get;
  decltype(&Vellumark_PDFSign_Set) set;
  decltype(&Vellumark_PDFSign_Do) invoke;
  decltype(&Vellumark_PDFSign_GetLastError) last_error;
  decltype(&Vellumark_PDFSign_GetLastErrorCode) last_error_code;
  decltype(&Vellumark_PDFSign_GetEventErrorCode) event_error_code;
  decltype(&Vellumark_PDFSign_SetLastErrorAndCode) set_last_error;
  decltype(&Vellumark_PDFSign_GetEventError) event_error;
  decltype(&Vellumark_PDFSign_SetEventErrorAndCode) set_event_error;
  int config_method;
};
extern const ComponentFunctions kPdfSign, kPdfVerify, kPdfEncrypt, kPdfDecrypt, kPdfForm,
    kPdfExplorer, kPdfEdit, kCertMgr;

class Component {
 public:
  using Argument = std::variant<int, std::string>;

  /// Without `callback` the component is made with none, and no event reaches `on_event`.
  explicit Component(const ComponentFunctions& functions, bool callback = true);
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  ~Component() { api.destroy(handle); }

  /// These fail the test when the call fails.
  void Set(int property, const Argument& value, int index = 0);
  std::string Config(const std::string& text);
  void LoadCertificate(int base, int store_type, const std::string& store,
                       const std::string& password = "", int index = 0);

  int Int(int property, int index = 0);
  /// A long property, which the handle writes where the host passes its place.
  int64_t Long(int property, int index = 0);
  std::string Text(int property, int index = 0);
  std::string Bytes(int property, int index = 0);

  /// Returns the code, and leaves what the method answered in `result`.
  int Do(int method, const std::vector<Argument>& arguments = {});
  std::string error() { return api.last_error(handle); }

  const ComponentFunctions& api;
  void* const handle;
  void* result = nullptr;
  /// That of a bytes answer.
  int result_length = 0;
  std::function<int(int event, void** argv, int* lengths)> on_event;
};

/// Signs with `name` of the PKI, and does not judge its chain.
class Signer : public Component {
 public:
  Signer(const Pki& pki, const std::string& name);

  /// Throws when signing fails.
  std::string Sign(const std::string& document);
};

/// Trusts only what it is told to.
class Verifier : public Component {
 public:
  Verifier();

  void Trust(const Pki& pki, const std::string& name);
  int Verify(const std::string& document);
  int Field(int field, int index = 0) { return Int(VM_VERIFY_SIGNATURE + field, index); }
  int64_t CoverageEndsAt(int index = 0) {
    return Long(VM_VERIFY_SIGNATURE + VM_SIGNATURE_COVERAGE_ENDS_AT, index);
  }
  /// Of every signature; none if the method fails.
  std::vector<int> Results(const std::string& document);
};

/// A method's input and output as the host's callback streams. The input is served, and the output
/// taken, a few bytes at a time; either side can be made to fail.
struct HostStreams {
  /// Runs `method` over the streams of the methods `set_input` and, unless it is 0, `set_output`.
  int Run(Component& component, int set_input, int set_output, int method);

  std::string input, output;
  /// The calls that succeed before the host fails every further one.
  int reads_left = INT32_MAX;
  int writes_left = INT32_MAX;
  bool fails_close = false;
  /// The calls made so far.
  int reads = 0, writes = 0, closes = 0;

 private:
  int Handle(int request, void** argv, int* lengths);

  int input_id_ = 0;
  int64_t positions_[2] = {};
};

/// What CertMgr lists of the tokens behind a PKCS#11 module: for each key the text that names it,
/// to be loaded as a store of type cstPKCS11, and whether its private key was found.
struct TokenListing {
  int code = 0;
  std::string error;
  std::vector<std::string> keys;
  std::vector<std::string> subjects;
  std::vector<bool> with_private_key;
};
/// `settings` are CertMgr's, as lines of name=value.
TokenListing ListTokens(const std::string& module, const std::string& pin,
                        const std::vector<std::string>& settings = {});

/// The one-page document of the examples.
std::string Sample();

/// The last part of a path.
std::string NameOf(const std::string& path);
/// Every document of the test data, plain and signed, dealt into `shares` that run side by side:
/// those of share `share`.
std::vector<std::string> CorpusShare(int share, int shares);

/// A file of these objects, numbered from 1, the first the catalog, with `trailer` added to the
/// trailer's entries.
std::string PdfOfObjects(const std::vector<std::string>& objects, const std::string& trailer = "");

/// What `pdfsig` says of each signature of a file: whether it is valid.
std::vector<bool> AskPdfsig(const TempDir& folder, const std::string& file,
                            const std::string& options = "");

/// The last signature of a document, cut out by its text alone.
struct LastSignature {
  explicit LastSignature(const std::string& document);

  size_t range_at, gap_begin, gap_end, end;
  std::string signed_bytes;
  /// With its padding.
  std::string contents;
};

}  // namespace vellumark::test

#define ASSERT_DONE(component, ...) ASSERT_EQ((component).Do(__VA_ARGS__), 0) << (component).error()
