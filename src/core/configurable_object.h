#pragma once

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <variant>

#include "core/config_request.h"
#include "core/debug_log.h"
#include "core/inline_string.h"

namespace vellumark {

class ComponentEventSink;

/// The values that a setting which bounds a cost may take. Each such setting gives 0 a meaning of
/// its own (no bound of its own, or none of what it counts), and so the range holds it.
struct BoundRange {
  int low = 0;
  int high = INT_MAX;
};

/// A setting that bounds what an input may make the library spend: bytes, counts or time. A
/// value that would lift the bound by mistake is refused (ConfigurableObject::SetCostBound).
struct CostBound {
  int* variable;
  BoundRange range = {};
};

/// A setting that is no more than a variable: an assignment stores it and a query answers it.
struct Setting {
  std::string_view name;
  std::variant<bool*, int*, uint32_t*, StringBase*, CostBound> variable;
};

/// How a class spells the answer to a query for a switch.
struct BoolWords {
  std::string_view yes = "True";
  std::string_view no = "False";
};

/// The root of everything that has settings and reports errors: engines, clients, providers and
/// parsers. The last error text stays until the next failure replaces it or it is cleared.
class ConfigurableObject {
 public:
  ConfigurableObject() = default;
  ConfigurableObject(const ConfigurableObject&) = default;
  ConfigurableObject(ConfigurableObject&&) = default;
  ConfigurableObject& operator=(const ConfigurableObject&) = default;
  ConfigurableObject& operator=(ConfigurableObject&&) = default;
  virtual ~ConfigurableObject() = default;

  /// Stores `text` and returns `status`, so that a failure is `return SetError(code, "Why.");`.
  /// The last error code is not touched: the C interface writes it after every call.
  Status SetError(Status status, std::string_view text);
  /// A host shows and logs the text: the password of a URL in it, such as a time-stamp server's
  /// that failed, and an Authorization value are masked, as in the debug log.
  void SetErrorText(std::string_view text);
  void AppendErrorText(std::string_view text);
  /// Stores prefix, code and suffix as the text and zeroes the last error code.
  void SetErrorCodeText(std::string_view prefix, int code, std::string_view suffix);
  /// Words a kOutOfMemory that came without a text, and returns `status`.
  Status SetOutOfMemoryText(Status status);
  void ClearErrorText();
  /// As ClearErrorText, and also resets the CharsetMode setting.
  void ClearError();

  const ByteString& last_error_text() const { return last_error_text_; }
  int last_error_code() const { return last_error_code_; }
  void set_last_error_code(int code) { last_error_code_ = code; }

  /// What the host's event handler reported.
  const ByteString& event_error_text() const { return event_error_text_; }
  int event_error_code() const { return event_error_code_; }
  void set_event_error_text(std::string_view text) { event_error_text_.Assign(text); }
  void set_event_error_code(int code) { event_error_code_ = code; }

  /// Parses and carries out one statement. The answer to a query is then in config_answer(), which
  /// is empty after an assignment.
  Status DoConfig(std::string_view statement);
  const ByteString& config_answer() const { return config_answer_; }

  /// An override answers the names it knows and hands all others to its base class. This one ends
  /// the chain with "Unknown config setting.".
  virtual Status Config(const ConfigRequest& request);

  /// Make `value` the answer to the current query.
  Status ReturnConfigText(std::string_view value);
  Status ReturnConfigInt(int64_t value);
  Status ReturnConfigBool(bool value, BoolWords words = {});

  /// Carries out `request` if it names one of `settings`, and gives its result; nothing when it
  /// names none of them. Only a CostBound row can fail.
  std::optional<Status> ApplySetting(const ConfigRequest& request,
                                     std::initializer_list<Setting> settings, BoolWords words = {});
  /// Stores the value of a setting that bounds a cost in `bound`, read as GetIntValue reads it.
  /// What GetIntValue would make another bound or none (a number past an int, a text without
  /// one) and what lies outside `range` (by default, a negative number) fail with
  /// kInvalidParameter, and `bound` keeps what it held.
  Status SetCostBound(const ConfigRequest& request, int& bound, BoundRange range = {});

  virtual void SetLogLevel(int level) { log_level_ = level; }
  int log_level() const { return log_level_; }
  /// The code page of the strings exchanged with the host; 0 is UTF-8.
  virtual int GetCodePage() const { return code_page_; }
  void SetCodePage(int code_page) { code_page_ = code_page; }
  int charset_mode() const { return charset_mode_; }
  /// Where the LogDebugFile and LogDebugOption settings send the debug lines of this object's
  /// connections.
  const DebugLog& debug_log() const { return debug_log_; }
  /// The LogDebugFile setting; an empty path turns the debug log off.
  void SetLogDebugFile(std::string_view path) { debug_log_.file.Assign(path); }

  /// Asks the running operation to stop.
  virtual Status Interrupt() { return Status::Ok(); }
  /// The host's run loop reports that a socket is ready.
  virtual Status OnSocketEvent(int /*source*/, int64_t /*socket*/, int64_t /*events*/) {
    return Status::Ok();
  }
  virtual Status DoEvents() { return Status::Ok(); }

  const ByteString& product_text() const { return product_text_; }
  const ShortString& build_text() const { return build_text_; }
  void SetProductText(std::string_view text) { product_text_.Assign(text); }
  virtual void SetBuildText(std::string_view text) { build_text_.Assign(text); }

  /// The receiver of this object's events; while it is null they are dropped.
  ComponentEventSink* event_sink() const { return event_sink_; }
  void set_event_sink(ComponentEventSink* sink) { event_sink_ = sink; }

 private:
  int last_error_code_ = 0;
  int event_error_code_ = 0;
  ByteString last_error_text_;
  ByteString event_error_text_;
  ByteString config_answer_;

  int code_page_ = 0;
  int log_level_ = 1;
  int8_t charset_mode_ = 0;
  DebugLog debug_log_;

  ByteString product_text_;
  ShortString build_text_;
  ComponentEventSink* event_sink_ = nullptr;
};

}  // namespace vellumark
