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
  /// The new fonts that it selects by their resource names, which each page that shows it must
  /// hold when it is saved.
  std::vector<EditFont*> fonts;
};

/// A shared stream cut where edits reach it, for pages that give the same places other text (a
/// mail merge, a page number): the stretches between the edited runs, written once for every
/// page, and each edited run as the stream shows it, for a page to write with its own text.
struct RewritePlan {
  struct Run {
    /// The operator and its operands as the stream gives them.
    ByteString bytes;
    /// The state the run is shown in.
    ContentState state;
    /// Where its text begins in the text of the stream, and its length.
    size_t offset = 0;
    size_t size = 0;
  };
  /// One stretch before each run, and the one after the last.
  std::vector<std::shared_ptr<const ContentRewrite>> stretches;
  std::vector<Run> runs;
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

  /// What a stream does to the graphics state, read from the state it starts in, for items that
  /// a page writes after its streams: the depth of q and Q as CountSaveRestore follows it over
  /// the items (the lowest it stands at under an item, INT64_MAX for none, the lowest a Q leaves,
  /// and the change), and the state that it leaves.
  struct Depth {
    int64_t lowest = INT64_MAX;
    int64_t floor = 0;
    int64_t change = 0;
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
  const Depth* FindDepth(std::string_view key) const;
  /// Keeps the depth when the room allows; nothing happens otherwise.
  void KeepDepth(ByteString key, Depth depth, PdfHelpers::InflateBudget& budget);
  std::shared_ptr<const ContentRewrite> FindRewrite(std::string_view key) const;
  void KeepRewrite(ByteString key, std::shared_ptr<const ContentRewrite> rewrite);
  /// The plan kept for edits at these places of a stream, or null. `seen` tells whether a page
  /// made edits at these places before, with other text, for which a plan pays.
  std::shared_ptr<const RewritePlan> FindPlan(std::string_view key, bool& seen) const;
  /// Keeps the plan, or notes the places when `plan` is null.
  void KeepPlan(ByteString key, std::shared_ptr<const RewritePlan> plan);

  /// What a replacement that no host asks about per occurrence did to a page read from kept
  /// readings: its count, and the parts it left when it rewrote some. A page that replays the
  /// same readings for the same pattern and substitute takes both, at no cost an occurrence.
  struct Replacement {
    int count = 0;
    std::optional<std::vector<PendingContent::Part>> parts;
  };
  const Replacement* FindReplacement(std::string_view key) const;
  void KeepReplacement(ByteString key, Replacement replacement);

 private:
  uint64_t operation_ = 0;
  HashMap<ByteString, Reading> readings_;
  HashMap<ByteString, Depth> depths_;
  HashMap<ByteString, std::shared_ptr<const ContentRewrite>> rewrites_;
  HashMap<ByteString, std::shared_ptr<const RewritePlan>> plans_;
  HashMap<ByteString, Replacement> replacements_;
  std::optional<PdfHelpers::DecodedHold> hold_;
};

}  // namespace vellumark
