#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "capi/vellumark.h"
#include "components/event_sink.h"
#include "core/data_stream.h"

namespace vellumark {

class ComponentObject;

/// One call of Get or Set, as a property sees it.
class PropertyCall {
 public:
  PropertyCall(ComponentObject& component, int number, int index, const void* value = nullptr,
               int length = 0)
      : component_(component), number_(number), index_(index), value_(value), length_(length) {}

  /// The table that holds the property knows the type.
  template <typename Engine>
  Engine& engine() const {
    return static_cast<Engine&>(root());
  }
  ConfigurableObject& root() const;
  int index() const { return index_; }
  /// Whether the host calls from one of the handle's own events.
  bool is_nested() const;

  // The value of a Set. Null counts as empty.
  int Int() const { return VELLUMARK_AS_INT(value_); }
  std::string_view Text() const;
  std::string_view Bytes() const;
  DataStream* Stream() const;
  /// A 64-bit value, which the host passes by address; 0 without one.
  int64_t Long() const { return value_ ? *static_cast<const int64_t*>(value_) : 0; }

  // The answer of a Get.
  void Answer(int number) { value_ = VELLUMARK_INT(number); }
  void AnswerLong(int64_t number) { long_answer_ = number; }
  /// The component keeps a copy until the property is read again.
  void Answer(std::string_view text);
  /// For a text that the engine holds, which may be large.
  void AnswerStored(const StringBase& text);

 private:
  friend class ComponentObject;

  ComponentObject& component_;
  int number_;
  int index_;
  const void* value_;
  int length_;
  std::optional<int64_t> long_answer_;
};

/// One call of Do. The arguments that the method declares are there.
class MethodCall {
 public:
  MethodCall(ComponentObject& component, int number, int argc, void** argv, int* lengths = nullptr)
      : component_(component), number_(number), argc_(argc), argv_(argv), lengths_(lengths) {}

  template <typename Engine>
  Engine& engine() const {
    return static_cast<Engine&>(root());
  }
  ConfigurableObject& root() const;
  /// Fails if the host calls from one of the handle's own events.
  Status CheckNotNested() const;

  int Int(int position) const { return VELLUMARK_AS_INT(argv_[position]); }
  /// A copy, since the host may pass a text that the method overwrites. Null counts as empty.
  ByteString Text(int position) const { return static_cast<const char*>(argv_[position]); }
  /// A bytes argument, whose length stands at the same position of the lengths. Without a pointer,
  /// a length or with one of 0 or less, it is empty.
  std::string_view Bytes(int position) const;
  DataStream* Stream(int position) const;

  /// These write the result slot, if the host gave one.
  void Answer(int number);
  /// All 64 bits, in a slot of a pointer's width.
  void Answer(int64_t number);
  void Answer(std::string_view text);
  /// A text that the method gave up, kept without a copy.
  void TakeAnswer(ByteString&& text);
  /// Lets the answer of the method's last call go before it answers again, so that a long text
  /// and the one after it are not held together.
  void DropAnswer();
  /// Data that may hold any byte: the pointer in the result slot, the length beside it among the
  /// lengths, if the host gave them.
  void AnswerBytes(std::string_view data);

 private:
  ComponentObject& component_;
  int number_;
  int argc_;
  void** argv_;
  int* lengths_;
};

/// The list whose items the index of a property selects.
struct Collection {
  std::function<size_t(const PropertyCall&)> count;
  std::string_view bad_index_text;
};

struct Property {
  /// Either is empty for a property that cannot be read, or set.
  std::function<Status(PropertyCall&)> get = {};
  std::function<Status(const PropertyCall&)> set = {};
  /// Null unless the property is indexed. `get` and `set` see only valid indexes.
  std::shared_ptr<const Collection> collection = {};
  /// Get also tells the length, or in its place the code of a failure.
  bool is_bytes = false;
  /// What Get gives for an index outside the collection.
  Status bad_index_code = error::kOutOfRange;
  const char* bad_index_value = "";
};

struct Method {
  std::function<Status(MethodCall&)> run;
  int argument_count = 0;
  /// Whether it may be called from an event, where it must not free what the engine is using.
  bool reentrant = false;
  /// Other methods start without the text of the last error, so that none shows an older one.
  bool keeps_error_text = false;
};

/// All that tells one component from another.
struct MemberTable {
  std::function<std::unique_ptr<ConfigurableObject>()> create_engine;
  std::unordered_map<int, Property> properties = {};
  /// The host notifications from VM_HOST_WITHDRAW_WATCHING on leave the last error alone.
  std::unordered_map<int, Method> methods = {};
  /// In the order of their numbers, which start at 1.
  std::vector<Event> events = {};
  /// Runs when the host calls a method from outside any event.
  std::function<void(ConfigurableObject&)> before_method = {};
  /// Words a failure that left no text.
  std::function<void(ConfigurableObject&, Status)> fill_error_text = {};
};

/// The config method, which is the same in every component.
Method ConfigMethod();

/// A property over a variable: an int, a bool, an enumeration, an int64_t that is long, or a
/// ByteString that is a text.
/// `locate` takes the PropertyCall and returns a reference; to a const one for a read-only
/// property.
template <typename Locate>
Property Field(Locate locate) {
  using Reference = std::invoke_result_t<Locate, const PropertyCall&>;
  using Value = std::remove_cvref_t<Reference>;
  constexpr bool kIsText = std::is_base_of_v<StringBase, Value>;

  Property property;
  property.get = [locate](PropertyCall& call) {
    if constexpr (kIsText) {
      call.AnswerStored(locate(call));
    } else if constexpr (std::is_same_v<Value, int64_t>) {
      // An offset past 2 GiB needs all 64 bits, which a host gets where it passes their place;
      // as for every long property, the number the call returns is none, never a cut one.
      call.AnswerLong(locate(call));
    } else {
      call.Answer(static_cast<int>(locate(call)));
    }
    return Status::Ok();
  };
  if constexpr (!std::is_const_v<std::remove_reference_t<Reference>>) {
    property.set = [locate](const PropertyCall& call) {
      if constexpr (kIsText) {
        locate(call).Assign(call.Text());
      } else {
        locate(call) = static_cast<Value>(call.Int());
      }
      return Status::Ok();
    };
  }
  return property;
}

/// A read-only property whose int or text `compute` returns.
template <typename Compute>
Property Computed(Compute compute) {
  return {.get = [compute](PropertyCall& call) {
    call.Answer(compute(call));
    return Status::Ok();
  }};
}

}  // namespace vellumark
