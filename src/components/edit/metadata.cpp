// The metadata stream and the document properties kept in its XMP packet.

#include <cinttypes>

#include "components/edit/edit_engine.h"
#include "components/errors.h"
#include "content/xmp/xmp_packet.h"
#include "core/string_util.h"
#include "document/indirect_objects.h"
#include "pdf/filters.h"
#include "pdf/objects/stream.h"

namespace vellumark {
namespace {

// Tested only when an existing metadata stream is rewritten; a new stream takes its end text from
// enforce_pdfa alone.
constexpr int kPdfaPolicyEnforce = 2;

// Only the space character goes; tabs and line breaks stay part of the name.
std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// XMP paths: steps joined by "::", each a name with an optional [index] or [language].

enum class StepMode { kFind = 1, kCreateSimple = 2, kCreateStructure = 3, kCreateArray = 4 };

/// An index is the decimal text of a number, without a sign other than "-" or leading zeros.
std::optional<int> IndexOf(std::string_view qualifier) {
  // Eleven characters are enough for the longest int, "-2147483648". An empty or longer qualifier
  // is no index, and the callers then treat it as a language.
  if (qualifier.empty() || qualifier.size() > 11) return std::nullopt;
  char* end = nullptr;
  const ByteString text(qualifier);
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (end != text.c_str() + text.size()) return std::nullopt;
  // The number is printed again and compared with the input, which catches both other spellings
  // and overflow: "007" prints as "7", and "4294967296" typically narrows to 0 and prints as "0",
  // so neither is an index.
  const int number = static_cast<int>(value);
  ByteString printed;
  printed.AppendInt(number);
  if (printed.view() != qualifier) return std::nullopt;
  return number;
}

// Walks a path through a packet and, when asked, makes the nodes that are missing. It holds the
// packet by reference, so the packet must outlive it, and the nodes it answers belong to the
// packet.
class XmpPath {
 public:
  explicit XmpPath(XmpPacket& packet) : packet_(packet) {}

  // Answers null when a step cannot be found or made. With `create` set, the packet may already
  // have gained namespaces or nodes from earlier steps by then; SetDocumentProperty drops such a
  // packet without writing it.
  XmpNode* Find(std::string_view path, bool create) {
    std::vector<std::string_view> steps;
    for (;;) {
      const size_t split = path.find("::");
      steps.push_back(path.substr(0, split));
      if (split == std::string_view::npos) break;
      path.remove_prefix(split + 2);
    }
    XmpNode* node = nullptr;
    for (size_t i = 0; i < steps.size(); ++i) {
      StepMode mode = StepMode::kFind;
      if (create) {
        // The kind of a new node depends on what follows it. For "a::b::c[1]", a is made with the
        // structure mode, b with the array mode because the next step has a bracket, and c with
        // the simple mode because it is last.
        mode = i + 1 == steps.size()                              ? StepMode::kCreateSimple
               : steps[i + 1].find('[') != std::string_view::npos ? StepMode::kCreateArray
                                                                  : StepMode::kCreateStructure;
      }
      // The node found becomes the parent of the next step; the null parent of the first step
      // stands for the top level of the packet.
      node = Resolve(node, steps[i], mode);
      if (!node) return nullptr;
    }
    return node;
  }

 private:
  // Turns the step into a prefixed name, looks that up under the parent, then applies the
  // qualifier. In kFind mode it adds nothing to the packet, which keeps reads free of side
  // effects.
  XmpNode* Resolve(XmpNode* parent, std::string_view step, StepMode mode) {
    ByteString name, qualifier;
    PdfEditEngine::SplitPropertyName(step, name, qualifier);
    // A name may carry its namespace URI instead of a prefix. The split is after the last "/" or
    // "#", so "a/b#c" has the URI "a/b#" and the local name "c".
    const size_t uri_end = name.view().find_last_of("/#");
    if (uri_end != std::string_view::npos) {
      const std::string_view uri = name.view().substr(0, uri_end + 1);
      const ByteString local(name.view().substr(uri_end + 1));
      // A prefix that the packet already binds to the URI is preferred over the standard one, as
      // the nodes in the packet are named with it.
      ByteString prefix = packet_.PrefixOfUri(uri);
      if (prefix.empty()) {
        prefix = packet_.StandardPrefixOfUri(uri);
        if (prefix.empty()) {
          if (mode == StepMode::kFind) return nullptr;
          // Takes the first free name: with ns1 and ns2 in use, the URI is bound to ns3.
          for (int n = 1;; ++n) {
            prefix = "ns";
            prefix.AppendInt(n);
            if (packet_.IndexOfPrefix(prefix.view()) < 0) break;
          }
          packet_.AddNamespace(prefix.view(), uri);
          // The URI had no prefix in the packet until now, so the step goes straight to creation
          // without a lookup.
          return Create(prefix.view(), local.view(), qualifier.view(), parent, mode);
        }
        // The xml prefix is bound by XML itself and needs no declaration.
        if (mode != StepMode::kFind && !EqualsNoCase(prefix.view(), "xml"))
          packet_.AddNamespace(prefix.view(), uri);
      }
      name = Concat(prefix.view(), ":", local.view());
    }

    XmpNode* found = nullptr;
    // At the top level every schema is searched until one has the name, with properties before
    // attributes. Below that, children come before qualifiers, so a child hides a qualifier of the
    // same name.
    if (!parent) {
      for (int i = 0; !found && i < packet_.SchemaCount(); ++i) {
        XmpSchema* schema = packet_.GetSchema(i);
        found = schema->FindProperty(name.view());
        if (!found) found = schema->FindAttribute(name.view());
      }
    } else {
      found = parent->FindChild(name.view());
      if (!found) found = parent->FindQualifier(name.view());
    }
    if (!found) {
      if (mode == StepMode::kFind) return nullptr;
      // "dc:title" is split into "dc" and "title". A name that starts with a colon, or has none,
      // is passed on whole as the local name with no prefix.
      const size_t colon = name.view().find(':');
      const bool prefixed = colon != std::string_view::npos && colon >= 1;
      return Create(prefixed ? name.view().substr(0, colon) : std::string_view(),
                    prefixed ? name.view().substr(colon + 1) : name.view(), qualifier.view(),
                    parent, mode);
    }
    // Without a qualifier the node itself is the answer, whatever its kind; ReadNode and WriteNode
    // then decide what it can give or take. A qualifier needs an array, and on another kind of
    // node the step fails even when creating.
    if (qualifier.empty()) return found;
    if (found->GetKind() != XmpNodeKind::kArray) return nullptr;
    // Indexes count from 0. When creating, an index outside the array appends a single item and
    // does not fill the gap: [5] on an array of two items answers a new third one.
    if (const std::optional<int> index = IndexOf(qualifier.view())) {
      if (*index >= 0 && *index < found->ChildCount()) return found->GetChild(*index);
      return mode == StepMode::kFind ? nullptr : AddItem(*found, {}, mode);
    }
    // A qualifier that is no index is a language, and only alternative arrays are searched by
    // language.
    if (found->GetArrayForm() != XmpArrayForm::kAlt) return nullptr;
    if (XmpNode* item = FindLanguageItem(*found, qualifier.view())) return item;
    return mode == StepMode::kFind ? nullptr : AddItem(*found, qualifier.view(), mode);
  }

  XmpNode* Create(std::string_view prefix, std::string_view local, std::string_view qualifier,
                  XmpNode* parent, StepMode mode) {
    // A prefix has to be declared in the packet before a node uses it. One that is neither
    // declared nor standard has no URI to declare, so nothing is made.
    if (!prefix.empty() && packet_.IndexOfPrefix(prefix) < 0) {
      const ByteString uri = packet_.standard_namespaces().UriOfPrefix(prefix);
      if (uri.empty()) return nullptr;
      packet_.AddNamespace(prefix, uri.view());
    }
    XmpNode::List* list = nullptr;
    if (parent) {
      // Only structures and arrays can take children; a path that goes on below a simple value
      // fails here.
      if (parent->GetKind() != XmpNodeKind::kStruct && parent->GetKind() != XmpNodeKind::kArray)
        return nullptr;
      list = &parent->GetChildren();
    } else {
      // New top-level properties go into the first schema, so an empty packet must get one before
      // GetSchema(0) is used.
      if (packet_.SchemaCount() == 0) StartPacket();
      list = &packet_.GetSchema(0)->GetProperties();
    }
    if (qualifier.empty()) {
      switch (mode) {
        case StepMode::kCreateSimple:
          // The node starts with an empty value; the value itself is set afterwards by WriteNode.
          return XmpNode::AddQualifier(prefix, local, "", *list);
        case StepMode::kCreateStructure:
          return XmpNode::AddStruct(prefix, local, false, *list);
        case StepMode::kCreateArray:
          return XmpNode::AddArray(prefix, local, XmpArrayForm::kBag, *list);
        default:
          return nullptr;
      }
    }
    // A qualifier asks for an item, so the named node has to be an array, and the mode applies to
    // the item within it.
    XmpNode* array = XmpNode::AddArray(prefix, local, XmpArrayForm::kBag, *list);
    if (const std::optional<int> index = IndexOf(qualifier)) {
      XmpNode* item = nullptr;
      // The body runs at least once, so [0] also gets an item in the array that has just been made
      // empty.
      do {
        item = AddItem(*array, {}, mode);
      } while (item && array->ChildCount() < *index);
      return item;
    }
    // Resolve looks up languages in alternative arrays only, so the form has to change for a later
    // call to find this item again.
    array->SetArrayForm(XmpArrayForm::kAlt);
    return AddItem(*array, qualifier, mode);
  }

  /// A packet made from nothing gets the wrapper that readers look for (ISO 16684-1, 7.3 and
  /// 7.4): the xpacket instructions, x:xmpmeta, and a description about this document.
  void StartPacket() {
    // Decided before this method adds anything. A packet that already has a begin text or the x
    // prefix keeps its wrapper and gains only the schema and, if needed, the rdf namespace.
    const bool from_nothing = packet_.GetBegin().empty() && packet_.IndexOfPrefix("x") < 0;
    XmpSchema* schema = packet_.AddSchema();
    if (packet_.IndexOfPrefix("rdf") < 0)
      packet_.AddNamespace("rdf", packet_.standard_namespaces().UriOfPrefix("rdf").view());
    if (!from_nothing) return;
    packet_.SetBegin("\xEF\xBB\xBF");
    packet_.SetId("W5M0MpCehiHzreSzNTczkc9d");
    packet_.SetEnd("w");
    packet_.AddNamespace("x", "adobe:ns:meta/");
    XmpNode::AddQualifier("rdf", "about", "", schema->GetAttributes());
  }

  // Array items have no name of their own, hence the empty prefix and local name. The mode picks
  // the kind of item, and kFind adds none.
  static XmpNode* AddItem(XmpNode& array, std::string_view language, StepMode mode) {
    XmpNode* item = nullptr;
    switch (mode) {
      case StepMode::kCreateSimple:
        item = array.AddSimpleChild("", "", "");
        break;
      case StepMode::kCreateStructure:
        item = array.AddStructChild("", "", false);
        break;
      case StepMode::kCreateArray:
        item = array.AddArrayChild("", "", XmpArrayForm::kBag);
        break;
      default:
        return nullptr;
    }
    // The language is kept as an xml:lang qualifier, which is what FindLanguageItem compares.
    if (!language.empty()) item->AddQualifier("xml", "lang", language);
    return item;
  }

 public:
  // The first item whose xml:lang equals the language wins. Case is ignored but the whole tag must
  // match, so "en" does not find "en-US". It is public because ReadNode and WriteNode use it for
  // "x-default".
  static XmpNode* FindLanguageItem(const XmpNode& array, std::string_view language) {
    for (int i = 0; i < array.ChildCount(); ++i) {
      XmpNode* item = array.GetChild(i);
      for (int q = 0; q < item->QualifierCount(); ++q) {
        const XmpNode* qualifier = item->GetQualifier(q);
        const std::string_view text =
            qualifier->GetKind() == XmpNodeKind::kSimple ? qualifier->GetValue() : "";
        if (EqualsNoCase(qualifier->GetQualifiedName().view(), "xml:lang") &&
            EqualsNoCase(text, language))
          return item;
      }
    }
    return nullptr;
  }

 private:
  XmpPacket& packet_;
};

// A missing node reads as empty, not as an error. So do structures and arrays that are neither
// ordered nor alternative; their items can still be read one by one through an index in the path.
ByteString ReadNode(const XmpNode* node) {
  ByteString out;
  if (!node) return out;
  if (node->GetKind() == XmpNodeKind::kSimple) return ByteString(node->GetValue());
  if (node->GetKind() != XmpNodeKind::kArray) return out;
  if (node->GetArrayForm() == XmpArrayForm::kSeq) {
    for (int i = 0; i < node->ChildCount(); ++i) {
      const XmpNode* item = node->GetChild(i);
      if (item->GetKind() != XmpNodeKind::kSimple) continue;
      // The separator depends on the text so far, not on the item number: items "a" and "b" read
      // as "a;b", while an empty first item leaves no leading semicolon.
      if (!out.empty()) out.Append(";");
      out.Append(item->GetValue());
    }
  } else if (node->GetArrayForm() == XmpArrayForm::kAlt) {
    const XmpNode* item = XmpPath::FindLanguageItem(*node, "x-default");
    if (item && item->GetKind() == XmpNodeKind::kSimple) out.Assign(item->GetValue());
  }
  return out;
}

/// False when the table of writes says nothing is written.
bool WriteNode(XmpNode& node, std::string_view value) {
  // The text "<null>", in any case, removes the node instead of setting a value. A node that is in
  // no list cannot be taken out, so nothing is written then.
  if (EqualsNoCase(value, "<null>")) {
    if (!node.GetOwnerList()) return false;
    node.Remove();
    return true;
  }
  if (node.GetKind() == XmpNodeKind::kSimple) {
    node.SetValue(value);
    return true;
  }
  if (node.GetKind() != XmpNodeKind::kArray) return false;
  if (node.GetArrayForm() == XmpArrayForm::kSeq) {
    // The value replaces the whole sequence; old items are not merged with new ones. An empty
    // value therefore leaves the sequence without items.
    node.ClearChildren();
    std::string_view rest = value;
    while (true) {
      const size_t split = rest.find(';');
      // Each piece loses spaces and control characters at both ends, and empty pieces are dropped:
      // " a ; ;b" becomes the two items "a" and "b".
      std::string_view item = rest.substr(0, split);
      while (!item.empty() && static_cast<unsigned char>(item.front()) < 33) item.remove_prefix(1);
      while (!item.empty() && static_cast<unsigned char>(item.back()) < 33) item.remove_suffix(1);
      if (!item.empty()) node.AddSimpleChild("", "", item);
      if (split == std::string_view::npos) break;
      rest.remove_prefix(split + 1);
    }
    return true;
  }
  if (node.GetArrayForm() == XmpArrayForm::kAlt) {
    // Only the default text changes; items in other languages keep theirs. A missing default is
    // added at the end of the array.
    XmpNode* item = XmpPath::FindLanguageItem(node, "x-default");
    if (!item) {
      item = node.AddSimpleChild("", "", "");
      item->AddQualifier("xml", "lang", "x-default");
    }
    if (item->GetKind() != XmpNodeKind::kSimple) return false;
    item->SetValue(value);
    return true;
  }
  // Other arrays have no rule for a single text, so the caller leaves the stream as it is.
  return false;
}

}  // namespace

// The metadata stream

Status PdfEditEngine::FindMetadataStream(PdfDictionary*& catalog, PdfStream*& out) {
  // A null stream with an Ok status means there is no metadata stream, so callers must test for
  // it: reading then answers empty, and writing makes a stream. The catalog is handed back because
  // the writer has to add the entry to it.
  out = nullptr;
  VM_TRY(document().GetCatalog(catalog));
  PdfObject* value = nullptr;
  VM_TRY(catalog->GetValue("Metadata", value));
  out = As<PdfStream>(value);
  return Status::Ok();
}

// A document without metadata succeeds with empty output, which callers cannot tell from an empty
// stream.
Status PdfEditEngine::ReadMetadataStream(bool as_hex, ByteString& out) {
  out.Clear();
  PdfDictionary* catalog = nullptr;
  PdfStream* stream = nullptr;
  VM_TRY(FindMetadataStream(catalog, stream));
  if (!stream) return Status::Ok();
  ByteString decoded;
  // The status code is kept and only the text is wrapped; the earlier error text is read before
  // SetError sets the new one.
  if (const Status status = stream->GetDecodedData(decoded); !status.ok()) {
    return SetError(status,
                    Concat("Failed to unpack object data (", last_error_text().view(), ")"));
  }
  if (as_hex) {
    out.AppendHex(decoded.view());
  } else {
    out = std::move(decoded);
  }
  return Status::Ok();
}

// Replaces the stream's bytes without checking that they are XMP; SetDocumentProperty runs
// CheckXmp before it calls this. Marking the document as modified is also left to the caller.
Status PdfEditEngine::WriteMetadataStream(std::string_view data, bool is_hex) {
  const IoSettings& io = settings().document;
  PdfDictionary* catalog = nullptr;
  PdfStream* stream = nullptr;
  VM_TRY(FindMetadataStream(catalog, stream));
  if (!stream) {
    stream = &PdfStream::Create(document().file());
    if (io.enforce_pdfa) stream->set_data_end_text("\n");
    stream->dictionary().SetName("Type", "Metadata");
    stream->dictionary().SetName("Subtype", "XML");
    // A PDF stream has to be an indirect object, so the catalog gets a reference and not the
    // stream itself. The catalog is marked too, as its new entry is a change apart from the
    // stream.
    PdfReference& reference = DocumentHelpers::MakeIndirectReference(document(), *stream);
    catalog->SetValue("Metadata", reference);
    catalog->MarkEnclosingChanged();
  } else if (io.enforce_pdfa && io.pdfa_policy == kPdfaPolicyEnforce) {
    stream->set_data_end_text("\n");
  }
  ByteString bytes;
  if (is_hex) {
    bytes.AppendHexDecoded(data);
  } else {
    // Plain text ends at its first NUL, while hex input may hold zero bytes.
    bytes.Assign(data.substr(0, data.find('\0')));
  }
  VM_TRY(stream->SetData(std::move(bytes)));
  // The new bytes are plain, so the old Filter and DecodeParms must go, or a reader would try to
  // decode them. Compression is applied again only to a stream that had a filter; one without,
  // such as a stream just made here, stays readable as text.
  if (stream->dictionary().FindEntry("Filter")) {
    stream->dictionary().RemoveKey("Filter");
    stream->dictionary().RemoveKey("DecodeParms");
    if (document().settings().compress_streams) VM_TRY(PdfHelpers::FlateEncodeStream(*stream));
  }
  if (PdfIndirectObject* holder = HolderOf(stream)) holder->MarkChanged();
  return Status::Ok();
}

// Document properties

void PdfEditEngine::SplitPropertyName(std::string_view text, ByteString& name,
                                      ByteString& qualifier) {
  // "xmp[dc:title[x-default]]" gives the name "xmp" and the qualifier "dc:title[x-default]", as
  // one closing bracket is dropped. XmpPath splits that again into "dc:title" and "x-default".
  const size_t bracket = text.find('[');
  if (bracket == std::string_view::npos) {
    name.Assign(TrimSpaces(text));
    qualifier.Clear();
    return;
  }
  name.Assign(TrimSpaces(text.substr(0, bracket)));
  std::string_view rest = TrimSpaces(text.substr(bracket + 1));
  // The closing bracket is optional: "xmp[dc:title" reads the same as "xmp[dc:title]".
  if (!rest.empty() && rest.back() == ']') rest = TrimSpaces(rest.substr(0, rest.size() - 1));
  qualifier.Assign(rest);
}

// Also prepares the packet for XmpPath, which needs the standard namespaces to resolve prefixes.
// Empty text is valid and leaves a packet without a schema, which StartPacket fills when a
// property is created.
Status PdfEditEngine::CheckXmp(std::string_view text, XmpPacket& packet) {
  packet.InitStandardNamespaces();
  if (text.empty()) return Status::Ok();
  if (const Status status = packet.Parse(text); !status.ok()) {
    // The packet's own message is preferred, with the engine's last error as the fallback. The
    // parser's code survives only inside the text, since the call fails with kInvalidRdf.
    const ByteString detail(packet.last_error_text().empty() ? last_error_text()
                                                             : packet.last_error_text());
    ByteString message = "Invalid RDF object. (";
    message.AppendInt(status.code());
    message.Append(". ");
    message.Append(detail.view());
    message.Append(")");
    return SetError(error::kInvalidRdf, message.view());
  }
  return Status::Ok();
}

Status PdfEditEngine::GetDocumentProperty(std::string_view property, ByteString& out) {
  out.Clear();
  ByteString name, qualifier;
  SplitPropertyName(property, name, qualifier);
  if (EqualsNoCase(name.view(), "xmp")) {
    ByteString data;
    VM_TRY(ReadMetadataStream(false, data));
    if (qualifier.empty()) {
      // The packet is answered up to its first NUL; the hex form in "xmpstream" gives the bytes
      // after it too.
      out.Assign(data.view().substr(0, data.view().find('\0')));
      return Status::Ok();
    }
    XmpPacket packet;
    packet.InitStandardNamespaces();
    if (!data.empty()) {
      // Unlike CheckXmp on the writing side, a read passes on the parser's own code and text.
      if (const Status status = packet.Parse(data.view()); !status.ok())
        return SetError(status, packet.last_error_text().view());
    }
    // The path is only searched, so a property that does not exist reads as empty with an Ok
    // status.
    out = ReadNode(XmpPath(packet).Find(qualifier.view(), false));
    return Status::Ok();
  }
  if (EqualsNoCase(name.view(), "xmpstream")) {
    ByteString hex;
    VM_TRY(ReadMetadataStream(true, hex));
    // The stream is read before the qualifier is looked at, so a stream that cannot be unpacked
    // fails the call even where the answer would be empty.
    if (qualifier.empty()) out = std::move(hex);
  }
  return Status::Ok();
}

Status PdfEditEngine::SetDocumentProperty(std::string_view property, std::string_view value) {
  ByteString name, qualifier;
  SplitPropertyName(property, name, qualifier);
  const bool xmp = EqualsNoCase(name.view(), "xmp");
  if (xmp && qualifier.empty()) {
    XmpPacket packet;
    // The packet serves only as a check here: the host's text is written as given, not as the
    // parser would print it. Checking first means that invalid text leaves the old stream in
    // place.
    VM_TRY(CheckXmp(value, packet));
    VM_TRY(WriteMetadataStream(value, false));
    SetModified();
    return Status::Ok();
  }
  if (xmp) {
    // Changing one value reads the whole stream, edits the parsed packet and writes all of it
    // back, so an existing packet that does not parse fails the call before anything changes.
    ByteString data;
    VM_TRY(ReadMetadataStream(false, data));
    XmpPacket packet;
    VM_TRY(CheckXmp(data.view(), packet));
    XmpNode* node = XmpPath(packet).Find(qualifier.view(), true);
    // A path that cannot be resolved, or a node that takes no value, is not an error: the call
    // answers Ok, the stream keeps its bytes and the document is not marked modified.
    if (!node || !WriteNode(*node, value)) return Status::Ok();
    ByteString text;
    if (const Status status = packet.Write(text); !status.ok()) {
      return SetError(status, packet.last_error_text().view());
    }
    VM_TRY(WriteMetadataStream(text.view(), false));
    SetModified();
    return Status::Ok();
  }
  if (EqualsNoCase(name.view(), "xmpstream") && qualifier.empty()) {
    // The hex is decoded here only for the check; WriteMetadataStream takes the hex itself and
    // decodes it again.
    ByteString bytes;
    bytes.AppendHexDecoded(value);
    XmpPacket packet;
    VM_TRY(CheckXmp(bytes.view(), packet));
    VM_TRY(WriteMetadataStream(value, true));
    SetModified();
  }
  return Status::Ok();
}

}  // namespace vellumark
