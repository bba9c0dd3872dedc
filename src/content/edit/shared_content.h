#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "content/edit/reading_keys.h"
#include "content/model/content_parser.h"
#include "core/containers.h"
#include "pdf/filters.h"
#include "pdf/objects/compact_string.h"

namespace vellumark {

/// A number that no other rewrite or plan takes while the process runs: what was learnt of one is
/// kept under it, as under an address it cannot be, which another may take once it is let go.
uint64_t NewRewriteSerial();
/// `count` such numbers one after the other, the first of them given.
uint64_t NewRewriteSerials(size_t count);

/// A content stream as an edit wrote it again, deflated (RFC 1950), with its size inflated. The
/// pages that showed the stream and took the same edits hold one and the same rewrite, which the
/// save writes as one stream that they all show.
///
/// The runs that a plan gives one page with its own text are held as the pieces of one rewrite,
/// each a stream of its own that the page shows where its run was, one after the other in
/// `deflated`: a mail merge gives each letter dozens, of some tens of bytes each, which an object
/// apiece would take ten times over.
struct RewritePlan;

struct ContentRewrite {
  /// Exactly as long as it is: a mail merge holds one for each letter.
  CompactString deflated;
  /// The size inflated, of a rewrite of one piece.
  size_t size = 0;
  /// For a rewrite of several pieces, where each ends in `deflated` and its size inflated, two
  /// 32-bit numbers a piece; empty for one of one piece.
  CompactString ends;
  /// The new fonts that it selects by their resource names, which each page that shows it must
  /// hold when it is saved.
  std::vector<EditFont*> fonts;
  /// The serial of its first piece; each piece after it takes the next.
  uint64_t serial = NewRewriteSerial();
  /// For the pieces that a plan gave one page: the plan, and the piece shown at each of its runs
  /// that the page writes, a 32-bit number each. A page holds them as one part
  /// (`PendingContent::kPlanPieces`) in place of a part a stretch and a part a run.
  std::shared_ptr<const RewritePlan> plan;
  CompactString slots;

  size_t PieceCount() const { return ends.empty() ? 1 : ends.view().size() / 8; }
  /// The piece's zlib data, and its size inflated.
  std::string_view Deflated(uint32_t piece) const;
  size_t Size(uint32_t piece) const;
  /// The number that names the piece, and no other piece or plan.
  uint64_t Serial(uint32_t piece) const { return serial + piece; }
  /// Notes a piece of `size` bytes inflated that ends `deflated` as it stands.
  static void AppendEnd(size_t deflated_end, size_t size, ByteString& ends);
};

/// One piece of a rewrite, as the save keys what it wrote for it.
struct RewritePiece {
  const ContentRewrite* rewrite = nullptr;
  uint32_t piece = 0;
  friend bool operator==(const RewritePiece&, const RewritePiece&) = default;
};
struct RewritePieceHash {
  size_t operator()(const RewritePiece& key) const {
    return std::hash<const void*>()(key.rewrite) ^
           (static_cast<size_t>(key.piece) * 0x9e3779b97f4a7c15u);
  }
};

/// A shared stream cut where edits reach it, for pages that give the same places other text (a
/// mail merge, a page number): the stretches between the edited runs, written once for every
/// page, and each edited run as the stream shows it, for a page to write with its own text. A
/// stretch between two runs that costs less than a stream of its own is copied instead: the
/// page writes it with the runs around it, in one stream of its own.
struct RewritePlan {
  struct Run {
    /// The operator and its operands as the stream gives them.
    ByteString bytes;
    /// The state the run is shown in.
    ContentState state;
    /// Where its text begins in the text of the stream, and its length.
    size_t offset = 0;
    size_t size = 0;
    /// The first run of the plan with the same bytes in the same state, whose rewrite for the
    /// same edits is this one's too: so a page that gives many alike runs the same text writes
    /// one stream that it shows at each.
    size_t same = 0;
  };
  /// One stretch before each run, and the one after the last.
  std::vector<std::shared_ptr<const ContentRewrite>> stretches;
  /// For each stretch, the text of one that is copied; null for one that is shared.
  std::vector<std::optional<ByteString>> copies;
  std::vector<Run> runs;
  uint64_t serial = NewRewriteSerial();
};

/// What was learnt of the content streams that pages share, such as a form template that every
/// page shows beside its own text, so that a stream costs once however many pages show it.
///
/// Its readings serve every page of one call that shows the stream under the same fonts from the
/// same state (a page that names other fonts reads it again). They are held within the room that
/// the document's memory leaves for kept bytes (Room), and go when the call ends or the next
/// starts.
///
/// Its rewrites for the same edits, and its plans for edits at the same places, serve every page
/// for as long as the document is open, whichever call made them: pages replaced one call at a
/// time hold one rewrite as the pages of one call do, and the save writes it once. They are kept
/// under a digest of their key, whose streams and rewrites are named by serials that never name
/// anything else (PdfStream::data_serial, NewRewriteSerial), and no longer than a page holds what
/// they gave: a rewrite is held weakly, a plan while a page shows one of its stretches or holds
/// the rewrite that noted its places. So they cost at most what the pages hold.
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
    /// The length of the texts of the runs, kept or not.
    size_t text_size = 0;
    /// Whether the events and the text are kept. A reading too large for the room keeps only what
    /// a page needs to go on past it (its end, its decoded size, the length of its text): a text
    /// call then takes the stream's text from its answer (Answered), and a sink that needs the
    /// text reads the stream again.
    bool whole = true;

    /// The memory that keeping it takes.
    size_t KeptSize() const;
    /// Lets the events and the text go.
    void KeepSummary();
  };

  /// Where a text call's answer holds the text that a stream gave under a kept reading's key, as
  /// a page's text sink took it: a page after the first that reads the stream under that key
  /// adds `length` to the answer when it measures, and copies the text from `at` when it makes
  /// the same answer (`answer`, null while the call measures), without reading the stream.
  struct Answered {
    size_t length = 0;
    const void* answer = nullptr;
    size_t at = 0;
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
  /// Lets the call's readings go, and gives their memory back; the rewrites and plans stay.
  void EndCall();
  /// Forgets all, as when the pages are read from the document again.
  void Clear();

  const Reading* FindReading(std::string_view key) const;
  /// The room left for readings: what SharedRoom leaves, within half the memory bound for all
  /// the readings of a call together, so that a reading being made beside them, which may take
  /// half as much again as it grows, stays within the bound too.
  size_t Room(const PdfHelpers::InflateBudget& budget) const;
  /// Keeps the reading, or what it needs past it (Reading::whole) when the reading is too large
  /// for the room; nothing happens when even that is, or when a reading is kept under the key.
  void KeepReading(ByteString key, Reading reading, PdfHelpers::InflateBudget& budget);
  /// What the answer of the call holds of the reading kept under `key`, or null.
  const Answered* FindAnswered(std::string_view key) const;
  /// Notes it, for a reading kept under `key`; nothing happens for any other key.
  void NoteAnswered(std::string_view key, const Answered& answered);
  /// The names that may select the font of the text of the part at `place` (PlaceKey), as the
  /// call first read it there; null before.
  const FontSelections* FindSelections(std::string_view place) const;
  /// Keeps them when the room allows; nothing happens otherwise.
  void KeepSelections(ByteString place, FontSelections selections,
                      PdfHelpers::InflateBudget& budget);
  const Depth* FindDepth(std::string_view key) const;
  /// Keeps the depth when the room allows; nothing happens otherwise.
  void KeepDepth(ByteString key, Depth depth, PdfHelpers::InflateBudget& budget);
  std::shared_ptr<const ContentRewrite> FindRewrite(std::string_view key) const;
  void KeepRewrite(ByteString key, std::shared_ptr<const ContentRewrite> rewrite);
  /// The plan kept for edits at these places of a stream, or null. `seen` tells whether a page
  /// made edits at these places before, with other text, for which a plan pays.
  std::shared_ptr<const RewritePlan> FindPlan(std::string_view key, bool& seen) const;
  /// Keeps the plan for those places.
  void KeepPlan(ByteString key, std::shared_ptr<const RewritePlan> plan);
  /// Notes the places, for as long as `written`, the rewrite that a page made with edits there,
  /// lives; a plan kept for them before stays.
  void NotePlaces(ByteString key, const std::shared_ptr<const ContentRewrite>& written);

  /// What a replacement that no host asks about per occurrence did to a page read from kept
  /// readings: its count, and the parts it left when it rewrote some. A page that replays the
  /// same readings for the same pattern and substitute takes both, at no cost an occurrence.
  struct Replacement {
    int count = 0;
    std::optional<std::vector<PendingContent::Part>> parts;
  };
  const Replacement* FindReplacement(std::string_view key) const;
  void KeepReplacement(ByteString key, Replacement replacement);

  /// The occurrences of `pattern` that lie whole in the text of a kept reading, searched left to
  /// right, none overlapping, from `entry` bytes into it (past the end of an occurrence that an
  /// earlier stream began): their count, and where the search stands after the last. Found once
  /// for each reading and entry of the call's pattern, however many pages show the stream.
  struct Matches {
    size_t count = 0;
    size_t end = 0;
  };
  const Matches& MatchesIn(const Reading& reading, std::string_view pattern, size_t entry);
  /// What the stream of a kept reading does to the groups open before it: how many of those it
  /// closes, and the groups it leaves open, outermost first, a text object with where its text
  /// begins. So a reader that takes what it needs of a reading in place of its replay follows
  /// the groups as the replay would.
  struct Groups {
    size_t closes = 0;
    struct Open {
      bool text_object;
      size_t offset;
    };
    std::vector<Open> opens;
  };
  const Groups& GroupsOf(const Reading& reading);

 private:
  struct KeptPlan {
    /// Null where only the places are noted.
    std::shared_ptr<const RewritePlan> plan;
    std::weak_ptr<const ContentRewrite> written;
  };
  /// The key of a rewrite or a plan as it is kept: its SHA-256, 32 bytes whatever the edits, held
  /// as they are, since a mail merge keeps one for each field of each letter.
  using KeyDigest = std::array<uint8_t, 32>;
  struct KeyDigestHash {
    size_t operator()(const KeyDigest& digest) const {
      size_t bits = 0;
      std::memcpy(&bits, digest.data(), sizeof bits);
      return bits;
    }
  };
  static KeyDigest Digest(std::string_view key);
  /// Whether a page still holds what the plan or its places gave.
  static bool Held(const KeptPlan& kept);
  /// Lets go of what no page holds any more, once as many entries were kept as the last time
  /// left: the cost of that is spread over what was kept.
  void KeptOne();

  uint64_t operation_ = 0;
  struct Kept {
    Reading reading;
    std::optional<Answered> answered;
  };
  HashMap<ByteString, Kept> readings_;
  HashMap<ByteString, Depth> depths_;
  HashMap<ByteString, FontSelections> selections_;
  HashMap<ByteString, Replacement> replacements_;
  // Keyed by where the reading lies, which no other reading takes while the call lasts, and for
  // the matches by the entry as well: the call's pattern is `pattern_`.
  ByteString pattern_;
  HashMap<ByteString, Matches> matches_;
  HashMap<const Reading*, Groups> groups_;
  std::optional<PdfHelpers::DecodedHold> hold_;
  std::unordered_map<KeyDigest, std::weak_ptr<const ContentRewrite>, KeyDigestHash> rewrites_;
  std::unordered_map<KeyDigest, KeptPlan, KeyDigestHash> plans_;
  size_t kept_since_sweep_ = 0;
  size_t left_by_sweep_ = 0;
};

}  // namespace vellumark
