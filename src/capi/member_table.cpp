/*
 * Turns the raw pointers that a host passes in into typed arguments for the member handlers, and
 * their results back into pointers the host can read. A property answer is held as a value and a
 * length, while a method answer goes into argv[argc], the slot after the arguments. Except for
 * text that is already stored elsewhere, answered strings are kept by the component under the
 * member's number, so they outlive the handler. Configure is the handler that ConfigMethod
 * publishes.
 */
#include "capi/member_table.h"

#include <cstdio>

#include "capi/component_object.h"
#include "capi/version.h"
#include "core/string_util.h"
#include "pdf/errors.h"

namespace vellumark {
namespace {

bool AssignsFipsMode(std::string_view statement) {
  // The equals sign separates an assignment from a query; a query has none and goes on to
  // DoConfig.
  return StartsWithNoCase(StringUtil::Trim(statement), "UseFIPSCompliantAPI") &&
         statement.find('=') != std::string_view::npos;
}

Status Configure(MethodCall& call) {
  const ByteString statement = call.Text(0);
  ConfigurableObject& engine = call.root();
  // A request for LastError asks for the very text that would be cleared here, so it is exempt.
  if (!ConfigRequest::Parse(statement).NameIs("LastError")) engine.ClearErrorText();
  if (statement.EqualsNoCase("BuildInfo")) {
    call.Answer(version::kBuildInfo);
  } else if (statement.EqualsNoCase("MajorVersion")) {
    call.Answer(version::kMajor);
  } else if (AssignsFipsMode(statement)) {
    // Also said aloud: a host that ignored the result would believe itself compliant.
    constexpr char kRefusal[] = "FIPS mode is not supported on the current platform.";
    std::fprintf(stderr, "%s\n", kRefusal);
    return engine.SetError(error::kFailed, kRefusal);
  } else {
    // The answer is set even when the statement failed, and the status is returned after it.
    const Status status = engine.DoConfig(statement);
    call.Answer(engine.config_answer());
    return status;
  }
  return Status::Ok();
}

}  // namespace

ConfigurableObject& PropertyCall::root() const { return component_.engine(); }

bool PropertyCall::is_nested() const { return component_.is_nested(); }

std::string_view PropertyCall::Text() const {
  return value_ ? static_cast<const char*>(value_) : "";
}

std::string_view PropertyCall::Bytes() const {
  if (!value_ || length_ <= 0) return "";
  return {static_cast<const char*>(value_), static_cast<size_t>(length_)};
}

DataStream* PropertyCall::Stream() const {
  return component_.TakeStream(value_, VELLUMARK_STREAM_ID(number_, index_));
}

void PropertyCall::Answer(std::string_view text) {
  AnswerStored(component_.KeepAnswer(number_, text));
}

void PropertyCall::AnswerStored(const StringBase& text) {
  // Only the address and size are taken, so the string must outlive the call. Answer meets this by
  // having the component keep the text first.
  value_ = text.c_str();
  length_ = static_cast<int>(text.size());
}

ConfigurableObject& MethodCall::root() const { return component_.engine(); }

Status MethodCall::CheckNotNested() const {
  if (!component_.is_nested()) return Status::Ok();
  return root().SetError(error::kPdfInternal,
                         "This method cannot be called from an event handler.");
}

DataStream* MethodCall::Stream(int position) const {
  return component_.TakeStream(argv_[position], number_);
}

void MethodCall::Answer(int number) {
  if (argv_) argv_[argc_] = VELLUMARK_INT(number);
}

void MethodCall::Answer(int64_t number) {
  static_assert(sizeof(void*) >= sizeof(int64_t), "the result slot holds a 64-bit count");
  if (argv_) argv_[argc_] = reinterpret_cast<void*>(static_cast<intptr_t>(number));
}

// Negative numbers keep the answers of methods apart from those of properties.
void MethodCall::Answer(std::string_view text) {
  if (argv_) argv_[argc_] = const_cast<char*>(component_.KeepAnswer(-number_, text).c_str());
}

void MethodCall::TakeAnswer(ByteString&& text) {
  if (argv_)
    argv_[argc_] = const_cast<char*>(component_.TakeAnswer(-number_, std::move(text)).c_str());
}

void MethodCall::DropAnswer() { component_.TakeAnswer(-number_, ByteString()); }

std::string_view MethodCall::Bytes(int position) const {
  const char* data = static_cast<const char*>(argv_[position]);
  if (!data || !lengths_ || lengths_[position] <= 0) return "";
  return {data, static_cast<size_t>(lengths_[position])};
}

void MethodCall::AnswerBytes(std::string_view data) {
  if (!argv_) return;
  const ByteString& kept = component_.KeepAnswer(-number_, data);
  argv_[argc_] = const_cast<char*>(kept.c_str());
  if (lengths_) lengths_[argc_] = static_cast<int>(kept.size());
}

Method ConfigMethod() {
  // The error text is left to Configure, which clears it itself unless LastError is asked for.
  return {.run = Configure, .argument_count = 1, .reentrant = true, .keeps_error_text = true};
}

}  // namespace vellumark
