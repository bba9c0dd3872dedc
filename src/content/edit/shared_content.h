#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "content/model/content_parser.h"
#include "core/containers.h"
#include "pdf/filters.h"

namespace vellumark {

/// A content stream as an edit wrote it again, deflated (RFC 1950), with its size inflated. The
/// pages that showed the stream and took the same edits hold one and the same rewrite, which the
/// save writes as one stream that they all show.
struct ContentRewrite {
  ByteString deflated;
  size_t size = 0;
};

/// What one call learnt of the content streams that pages share, such as a form template that
/// every page shows beside its own text: so that a stream costs the call once however many pages
/// show it, its reading, and its rewrite for the same edits, serve every page that shows it under
/// the same fonts from the same state. A page that names other fonts reads it again. The readings
/// are held within the room that the document's memory leaves for kept bytes
/// (InflateBudget::SharedRoom), and go when the next call starts.
class SharedContent {
 public:
  /// A reading of a stream as a lean sink takes it: groups that open and close, and the text of
  /// each text-showing operator.
  struct Reading {
    enum class Step : uint8_t { kOpenTextObject, kOpenGroup, kClose, kRun };
    struct Event {
      Step step;
      uint32_t size;
    };
    std::vector<Event> events;
    /// The texts of the runs, one after the other.
    ByteString text;
    ContentState end;
    /// The bytes that the stream decoded to, which count towards a page's read bound.
    size_t decoded = 0;
  };

  /// Forgets what an earlier call learnt.
  void StartCall(const PdfHelpers::InflateBudget& budget);
  void Clear();

  const Reading* FindReading(std::string_view key) const;
  /// Keeps the reading when the room allows; nothing happens otherwise.
  void KeepReading(ByteString key, Reading reading, PdfHelpers::InflateBudget& budget);
  std::shared_ptr<const ContentRewrite> FindRewrite(std::string_view key) const;
  void KeepRewrite(ByteString key, std::shared_ptr<const ContentRewrite> rewrite);

 private:
  uint64_t operation_ = 0;
  HashMap<ByteString, Reading> readings_;
  HashMap<ByteString, std::shared_ptr<const ContentRewrite>> rewrites_;
  std::optional<PdfHelpers::DecodedHold> hold_;
};

}  // namespace vellumark
