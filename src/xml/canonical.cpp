/*
 * Writes the canonical form of an XML document or of one chosen element, inclusive or exclusive,
 * with or without comments. XmlParser drives it by events: TakeMarkup first deals with the text
 * since the last markup, the handler then checks the markup as it stands in the source, and
 * whatever is visible goes to out_. The size of open_ is the current depth, by which in_scope_
 * (bindings of the source), written_ (bindings already output) and the apex and omitted marks are
 * undone when an element closes. A Canonicalizer serves a single Run.
 */
#include "xml/canonical.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "xml/parser.h"
#include "xml/strict_syntax.h"
#include "xml/syntax.h"

namespace vellumark {
namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kBlanks = " \t\r\n";

// The exclusive form repeats a declaration on every element that uses it, so a small hostile
// document could ask for gigabytes of output and comparisons.
constexpr size_t kMaxNamespaceSize = 2048;
// Together these cap the output at 1 MiB plus 16 times the source: for 1,000 bytes, 1,048,576 +
// 16,000 = 1,064,576.
constexpr size_t kMaxGrowth = 16;
constexpr size_t kFreeOutput = 1 << 20;

/// RFC 3076 section 2.3.
void AppendEscaped(std::string_view text, bool in_attribute, ByteString& out) {
  // Gives null for a character that is copied as it is. A raw CR would be read back as LF, and a
  // raw tab or LF in an attribute as a space, so they are written as character references.
  const auto escape = [in_attribute](char c) -> const char* {
    if (c == '&') return "&amp;";
    if (c == '<') return "&lt;";
    if (c == '\r') return "&#xD;";
    if (!in_attribute) return c == '>' ? "&gt;" : nullptr;
    return c == '"' ? "&quot;" : c == '\t' ? "&#x9;" : c == '\n' ? "&#xA;" : nullptr;
  };
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (const char* replacement = escape(text[i])) {
      out.Append(text.substr(start, i - start));
      out.Append(replacement);
      start = i + 1;
    }
  }
  out.Append(text.substr(start));
}

Status Require(bool well_formed) { return well_formed ? Status::Ok() : error::kXmlInvalidMarkup; }

bool IsDeclaration(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:"); }

// DTDs are refused, so no attribute can be declared to be an ID and the name alone has to decide.
bool IsIdName(std::string_view name) {
  return name == "Id" || name == "ID" || name == "id" || name == "xml:id";
}

/// Prefixes bound by the open elements, innermost last.
class Scope {
 public:
  struct Binding {
    std::string_view prefix;
    std::string_view uri;
    size_t depth;
  };

  void Bind(std::string_view prefix, std::string_view uri, size_t depth) {
    bindings_.push_back({prefix, uri, depth});
  }
  // Bindings are added in order of depth, so those of the closing element are at the end, and an
  // element that declared nothing removes nothing.
  void Leave(size_t depth) {
    while (!bindings_.empty() && bindings_.back().depth == depth) bindings_.pop_back();
  }
  /// Empty for a prefix that is not bound.
  std::string_view Find(std::string_view prefix) const {
    if (prefix == "xml") return kXmlNamespace;
    // The search runs from the innermost binding, so that a redeclaration hides the outer one. An
    // undeclared default namespace (xmlns="") gives the same empty result as no binding.
    for (auto binding = bindings_.rbegin(); binding != bindings_.rend(); ++binding) {
      if (binding->prefix == prefix) return binding->uri;
    }
    return {};
  }
  const std::vector<Binding>& bindings() const { return bindings_; }

 private:
  std::vector<Binding> bindings_;
};

/// Lets XmlParser find the markup, so that it sees the very elements that the DOM holds, and reads
/// each piece and the text between them again from the source, strictly.
class Canonicalizer : private XmlParserEvents {
 public:
  // Keeps a reference to `options` and views into its prefix list, so both must outlive this
  // object. "#default" stands for the default namespace, which has the empty prefix here.
  Canonicalizer(std::string_view source, const CanonicalXmlOptions& options)
      : source_(source), options_(options) {
    for (std::string_view list = options.inclusive_prefixes, prefix; !list.empty();) {
      SplitAtAny(list, kBlanks, prefix);
      if (!prefix.empty()) inclusive_prefixes_.insert(prefix == "#default" ? "" : prefix);
    }
  }

  Status Run(ByteString& out) {
    VM_TRY(CheckXmlCharacters(source_));
    document_start_ = consumed_ = source_.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
    parser_.set_events(this);
    VM_TRY(parser_.Parse(source_));
    VM_TRY(parser_.Finish(/*check_dom=*/false));
    VM_TRY(WriteTextUpTo(source_.size()));
    VM_TRY(Require(root_seen_));
    // A chosen or omitted element that never turned up is an error, not an empty or unreduced
    // result.
    if (!apex_seen_ || (options_.omit && !omitted_seen_)) return error::kXmlNoSuchChild;
    out = std::move(out_);
    return Status::Ok();
  }

 private:
  struct Attribute {
    std::string_view uri;
    std::string_view local;
    const XmlAttribute* source;

    // Canonical order goes by namespace URI first and local name second, so attributes without a
    // namespace, whose URI is empty, come first.
    auto key() const { return std::tie(uri, local); }
  };

  bool whole_document() const { return !options_.element && !options_.element_id; }
  // Depths start at 1 for the root element, which leaves 0 free to mean that no such element is
  // open.
  bool visible() const { return (whole_document() || apex_depth_ != 0) && omitted_depth_ == 0; }

  /// Deals with the text before the markup being reported, and gives that markup.
  Status TakeMarkup(std::string_view& markup) {
    VM_TRY(WriteTextUpTo(parser_.markup_begin()));
    markup = source_.substr(consumed_, parser_.markup_end() - consumed_);
    consumed_ = parser_.markup_end();
    return Status::Ok();
  }

  Status WriteTextUpTo(size_t end) {
    const std::string_view raw = source_.substr(consumed_, end - consumed_);
    consumed_ = end;
    // Outside the root element only blanks may stand, and they are not output; WriteMarkup
    // supplies the line feeds there.
    if (open_.empty()) return Require(std::all_of(raw.begin(), raw.end(), IsBlank));
    text_.Resize(0);
    // Text is decoded even where it is not output, so that malformed references are refused
    // anywhere in the document.
    VM_TRY(DecodeXmlText(raw, text_));
    if (visible()) AppendEscaped(text_, /*in_attribute=*/false, out_);
    return Status::Ok();
  }

  Status FireStartElement(const XmlName& /*name*/, bool /*is_empty*/) override {
    std::string_view markup;
    VM_TRY(TakeMarkup(markup));
    if (open_.empty() && std::exchange(root_seen_, true)) return error::kXmlManyRoots;
    // The tag is pushed first because the steps below use the size of open_ as its depth.
    // Namespaces come before attributes, since a declaration may follow the attribute that uses it
    // in the same tag, and Select comes before visible(), whose answer it changes.
    VM_TRY(ReadXmlStartTag(markup, open_.emplace_back()));
    VM_TRY(BindNamespaces());
    VM_TRY(ResolveAttributes());
    VM_TRY(Select());
    if (!visible()) return Status::Ok();

    const bool is_apex = open_.size() == apex_depth_;
    if (is_apex && !options_.exclusive) InheritXmlAttributes();
    out_.AppendChar('<');
    out_.Append(open_.back().name);
    WriteNamespaces(is_apex);
    for (const Attribute& attribute : attributes_) {
      WriteAttribute(attribute.source->name, attribute.source->value);
    }
    out_.AppendChar('>');
    // Tested after visible start tags, where the repeated declarations are written.
    const bool too_large = out_.size() > kFreeOutput + kMaxGrowth * source_.size();
    return too_large ? error::kOutOfMemory : Status::Ok();
  }

  Status FireEndElement(const XmlName& /*name*/, bool is_empty) override {
    // An empty element such as <a/> raises both events for one piece of markup, which the start
    // event has taken already. It is output as <a></a>.
    if (std::string_view markup; !is_empty) {
      VM_TRY(TakeMarkup(markup));
      VM_TRY(Require(markup.ends_with('>')));
    }
    // The end tag must be written before the marks below are reset, or the apex would lose its
    // own.
    if (visible()) out_.Append(Concat("</", open_.back().name, '>'));
    const size_t depth = open_.size();
    if (apex_depth_ == depth) apex_depth_ = 0;
    if (omitted_depth_ == depth) omitted_depth_ = 0;
    in_scope_.Leave(depth);
    written_.Leave(depth);
    open_.pop_back();
    return Status::Ok();
  }

  Status FireSection(std::string_view /*name*/, std::string_view text) override {
    std::string_view markup;
    VM_TRY(TakeMarkup(markup));
    VM_TRY(Require(markup.starts_with("<![CDATA[") && !open_.empty()));
    // CDATA becomes ordinary escaped text: <![CDATA[a<b]]> gives a&lt;b. References are not
    // decoded, as they have no meaning inside it.
    if (visible()) AppendEscaped(NormalizeXmlLineEnds(text), /*in_attribute=*/false, out_);
    return Status::Ok();
  }

  Status FireComment(std::string_view /*text*/) override {
    std::string_view markup;
    VM_TRY(TakeMarkup(markup));
    VM_TRY(Require(markup.starts_with("<!--")));
    if (options_.with_comments) WriteMarkup(markup);
    return Status::Ok();
  }

  Status FireProcessingInstruction(std::string_view text) override {
    std::string_view markup;
    VM_TRY(TakeMarkup(markup));
    const std::string_view target = text.substr(0, text.find_first_of(kBlanks));
    VM_TRY(Require(markup.starts_with("<?") && IsXmlName(target)));
    if (EqualsNoCase(target, "xml")) {
      // The XML declaration may stand only at the very start, after a byte order mark if there is
      // one, and returns below without being output.
      VM_TRY(Require(target == "xml" && parser_.markup_begin() == document_start_));
      // The parser decodes Unicode only; other bytes could pass for UTF-8 and mean something else.
      const std::string_view encoding = DeclaredXmlEncoding(text);
      const bool is_unicode = encoding.empty() || StartsWithNoCase(encoding, "UTF-");
      return is_unicode || !Has8Bit(source_) ? Status::Ok() : error::kInvalidEncoding;
    }
    std::string_view data = text.substr(target.size());
    // For blank data the search gives npos, which std::min cuts down to the size, so that nothing
    // remains.
    data.remove_prefix(std::min(data.size(), data.find_first_not_of(kBlanks)));
    WriteMarkup(Concat("<?", target, data.empty() ? "" : " ", data, "?>"));
    return Status::Ok();
  }

  /// A DTD could define entities and default attributes, which would change what is signed.
  Status FireDeclaration(std::string_view /*text*/) override { return error::kXmlInvalidMarkup; }

  Status BindNamespaces() {
    std::set<std::string_view> seen;
    for (const XmlAttribute& attribute : open_.back().attributes) {
      if (!IsDeclaration(attribute.name)) continue;
      const std::string_view prefix =
          attribute.name == "xmlns" ? "" : XmlLocalNameOf(attribute.name);
      const std::string_view uri = attribute.value;
      // RFC 3076 section 2.1 wants relative names refused.
      const bool absolute = IsXmlName(XmlPrefixOf(uri)) && uri.size() <= kMaxNamespaceSize;
      // Only the default namespace may be undeclared with an empty URI. The prefix xml and its URI
      // go only with each other, and a prefix may be declared once in a tag.
      VM_TRY(Require((uri.empty() ? prefix.empty() : absolute) && prefix != "xmlns" &&
                     (prefix == "xml") == (uri == kXmlNamespace) && seen.insert(prefix).second));
      in_scope_.Bind(prefix, uri, open_.size());
    }
    const std::string_view prefix = XmlPrefixOf(open_.back().name);
    if (!prefix.empty() && in_scope_.Find(prefix).empty()) return error::kXmlUnknownElementPrefix;
    return Status::Ok();
  }

  Status ResolveAttributes() {
    attributes_.clear();
    for (const XmlAttribute& attribute : open_.back().attributes) {
      if (IsDeclaration(attribute.name)) continue;
      const std::string_view prefix = XmlPrefixOf(attribute.name);
      // An attribute without a prefix is in no namespace; the default namespace does not apply to
      // it.
      const std::string_view uri = prefix.empty() ? prefix : in_scope_.Find(prefix);
      if (uri.empty() && !prefix.empty()) return error::kXmlUnknownAttributePrefix;
      attributes_.push_back({uri, XmlLocalNameOf(attribute.name), &attribute});
    }
    SortAttributes();
    // Sorting has put equal keys side by side. This also catches a:x and b:x when both prefixes
    // are bound to one URI, which a comparison of the written names would miss.
    const auto same = [](const Attribute& a, const Attribute& b) { return a.key() == b.key(); };
    return Require(std::adjacent_find(attributes_.begin(), attributes_.end(), same) ==
                   attributes_.end());
  }

  void SortAttributes() {
    std::sort(attributes_.begin(), attributes_.end(),
              [](const Attribute& a, const Attribute& b) { return a.key() < b.key(); });
  }

  /// Notes whether the element just opened is the chosen or the omitted one.
  Status Select() {
    // The options name an element by the offset of its markup in the source.
    const size_t position = parser_.markup_begin();
    // The omitted element is noted first, so that the test at the end also refuses a chosen
    // element that is the omitted one or lies within it.
    if (options_.omit == position) {
      omitted_seen_ = true;
      omitted_depth_ = open_.size();
    }
    bool chosen = options_.element ? options_.element == position : open_.size() == 1;
    if (options_.element_id) {
      const auto& attributes = open_.back().attributes;
      const bool has_id = std::any_of(attributes.begin(), attributes.end(), [&](const auto& a) {
        return IsIdName(a.name) && a.value == *options_.element_id;
      });
      // With both an offset and an Id given, they must agree at each element: the Id on another
      // element fails, and so does its absence from the chosen one.
      if (options_.element && has_id != chosen) return error::kXmlNoSuchChild;
      chosen = has_id;
    }
    if (!chosen) return Status::Ok();
    // A second element with the Id is how a signature is wrapped around forged content.
    if (std::exchange(apex_seen_, true) || omitted_depth_ != 0) return error::kXmlNoSuchChild;
    apex_depth_ = open_.size();
    return Status::Ok();
  }

  /// RFC 3076 section 2.4: the nearest xml:lang, xml:space and so on of the ancestors left out.
  void InheritXmlAttributes() {
    std::set<std::string_view> seen;
    for (auto tag = open_.rbegin(); tag != open_.rend(); ++tag) {
      for (const XmlAttribute& attribute : tag->attributes) {
        // The insertion has to come before the test of the tag: the first round adds nothing but
        // records the element's own attributes, which thereby win over inherited ones. After that
        // the nearest ancestor wins, so xml:lang="de" on the parent hides "en" on the grandparent.
        if (attribute.name.starts_with("xml:") && seen.insert(attribute.name).second &&
            tag != open_.rbegin()) {
          attributes_.push_back({kXmlNamespace, XmlLocalNameOf(attribute.name), &attribute});
        }
      }
    }
    SortAttributes();
  }

  /// Declares each prefix that the element needs and the output does not yet bind alike.
  void WriteNamespaces(bool is_apex) {
    prefixes_.clear();
    for (const Scope::Binding& binding : in_scope_.bindings()) {
      // At the apex nothing has been declared in the output yet, so the bindings of its ancestors
      // count too; further down, the element's own are enough.
      if (!is_apex && binding.depth != open_.size()) continue;
      if (!options_.exclusive || inclusive_prefixes_.contains(binding.prefix)) {
        prefixes_.push_back(binding.prefix);
      }
    }
    if (options_.exclusive) {
      prefixes_.push_back(XmlPrefixOf(open_.back().name));
      for (const Attribute& attribute : attributes_) {
        if (!attribute.uri.empty()) prefixes_.push_back(XmlPrefixOf(attribute.source->name));
      }
    }
    // The empty prefix sorts first, which puts the default namespace ahead of the others.
    // Duplicates may stay, because the first one written makes the next compare equal below.
    std::sort(prefixes_.begin(), prefixes_.end());
    for (const std::string_view prefix : prefixes_) {
      const std::string_view uri = in_scope_.Find(prefix);
      // This also passes over the prefix xml, which both scopes resolve to the same constant, and
      // an xmlns="" where no default namespace has been output.
      if (written_.Find(prefix) == uri) continue;
      written_.Bind(prefix, uri, open_.size());
      WriteAttribute(Concat("xmlns", prefix.empty() ? "" : ":", prefix), uri);
    }
  }

  void WriteAttribute(std::string_view name, std::string_view value) {
    out_.Append(Concat(' ', name, "=\""));
    AppendEscaped(value, /*in_attribute=*/true, out_);
    out_.AppendChar('"');
  }

  /// A comment or instruction. Outside the root element, a LF parts it from that.
  void WriteMarkup(std::string_view markup) {
    if (!visible()) return;
    // For the whole document, <!--a--><r/><!--b--> gives <!--a-->, LF, <r></r>, LF, <!--b-->.
    // Inside the root element neither LF is added, since open_ is not empty and root_seen_ is set.
    if (open_.empty() && root_seen_) out_.AppendChar('\n');
    out_.Append(NormalizeXmlLineEnds(markup));
    if (!root_seen_) out_.AppendChar('\n');
  }

  const std::string_view source_;
  const CanonicalXmlOptions& options_;
  std::set<std::string_view> inclusive_prefixes_;
  XmlParser parser_;
  size_t document_start_ = 0;
  // Source before this offset has been dealt with. A handler that did not advance it past its
  // markup would have that markup read again as text.
  size_t consumed_ = 0;

  /// The scopes point into the attribute values, which stay in place when this vector grows.
  std::vector<XmlStartTag> open_;
  Scope in_scope_;
  Scope written_;
  /// The depths of the topmost element of the output and of the omitted one, while they are open.
  size_t apex_depth_ = 0;
  size_t omitted_depth_ = 0;
  bool root_seen_ = false;
  bool apex_seen_ = false;
  bool omitted_seen_ = false;

  std::vector<Attribute> attributes_;
  std::vector<std::string_view> prefixes_;
  ByteString text_;
  ByteString out_;
};

}  // namespace

Status CanonicalizeXml(std::string_view source, const CanonicalXmlOptions& options,
                       ByteString& out) {
  const Status status = Canonicalizer(source, options).Run(out);
  // Run sets `out` only on success, so this removes what the caller had in it before.
  if (!status.ok()) out.Clear();
  return status;
}

}  // namespace vellumark
