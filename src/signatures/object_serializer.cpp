/*
 * Turns PDF objects into the tagged byte form that is hashed for object digests. DigestObject
 * writes simple values straight into the parent and hands containers to DigestContainer, which
 * recurses through arrays, dictionaries, streams and pages. Each container is hashed separately
 * and adds only its digest to the parent. Three pieces of state steer the walk: the path of open
 * objects breaks cycles, the cache spares repeated work on dictionaries, and the depth and visit
 * counters stop excessive input. After an error the path is not unwound, so the serializer must
 * then be dropped.
 */
#include "signatures/object_serializer.h"

#include <algorithm>

#include "core/string_util.h"

namespace vellumark {
namespace {

// The values are written into the digest, from 0 for kNull to 8 for kStream, so the order must not
// change.
enum Tag : char { kNull, kInteger, kReal, kBoolean, kName, kString, kDictionary, kArray, kStream };

// Takes the place of the item count and the items' digest in a container that is still open
// further up.
constexpr std::string_view kOnPathMarker = "\xFF\xFF\xFF\xFF";
constexpr int kMaxDepth = 200;
/// Arrays and streams are digested at each meeting, so a small file can describe endless work.
constexpr int64_t kMaxVisits = 10'000'000;

void AddByte(Digest& digest, char byte) { digest.Update({&byte, 1}); }

// Writes the low 32 bits, highest byte first: 258 becomes 00 00 01 02, and -1 becomes FF FF FF FF.
void AddNumber(Digest& digest, size_t value) {
  char bytes[4];
  StoreBe(bytes, static_cast<uint32_t>(value));
  digest.Update({bytes, sizeof bytes});
}

// The length before the text keeps neighbours apart: "AB" with "C" and "A" with "BC" give
// different bytes. The name "Dest" is written as 04 00 00 00 04 and its four characters.
void AddText(Digest& digest, Tag tag, std::string_view text) {
  AddByte(digest, tag);
  AddNumber(digest, text.size());
  digest.Update(text);
}

}  // namespace

bool ObjectSerializer::SortsBefore(std::string_view a, std::string_view b) {
  // Bytes from 0x80 up count as negative, so "\xE9" (-23) comes before "A" (65). A plain string
  // comparison would order such keys differently and change the digest.
  return std::ranges::lexicographical_compare(a, b, [](int8_t x, int8_t y) { return x < y; });
}

PointerList<const PdfDictionary> ObjectSerializer::Lineage(const PdfDictionary* dictionary) {
  PointerList<const PdfDictionary> lineage;
  // The `seen` set ends the walk when a Parent chain loops, and a null dictionary gives an empty
  // list.
  for (std::unordered_set<const PdfDictionary*> seen; dictionary && seen.insert(dictionary).second;
       dictionary = dictionary->Find<PdfDictionary>("Parent")) {
    lineage.push_back(dictionary);
  }
  return lineage;
}

PdfObject* ObjectSerializer::FindInheritedValue(const PdfDictionary* dictionary,
                                                std::string_view key) {
  for (const PdfDictionary* level : Lineage(dictionary)) {
    if (PdfObject* value = level->FindEntry(key)) return value;
  }
  return nullptr;
}

void ObjectSerializer::DigestInteger(Digest& parent, int value) {
  AddByte(parent, kInteger);
  AddNumber(parent, value);
}

// A null pointer adds nothing, whereas a PDF null adds its tag. Stripping applies only to `object`
// itself and is not passed on to strings inside a container.
Status ObjectSerializer::DigestObject(Digest& parent, PdfObject* object, bool strip_whitespace) {
  VM_TRY(FollowReference(object));
  if (As<PdfNull>(object)) {
    AddByte(parent, kNull);
  } else if (const auto* boolean = As<PdfBoolean>(object)) {
    AddByte(parent, kBoolean);
    AddByte(parent, boolean->IsTrue());
  } else if (const auto* number = As<PdfNumber>(object)) {
    AddByte(parent, number->IsInteger() ? kInteger : kReal);
    // A real adds only its GetInteger value under its own tag, so reals that share that value are
    // digested alike.
    AddNumber(parent, number->GetInteger());
  } else if (const auto* name = As<PdfName>(object)) {
    AddText(parent, kName, name->GetText());
  } else if (const auto* string = As<PdfString>(object)) {
    ByteString bytes = string->GetValue();
    if (strip_whitespace)
      bytes.Resize(std::remove_if(bytes.begin(), bytes.end(), IsBlank) - bytes.begin());
    // An empty string leaves no trace, not even a tag, and so does one that stripping has emptied.
    if (!bytes.empty()) AddText(parent, kString, bytes);
  } else if (object) {
    return DigestContainer(parent, *object);
  }
  return Status::Ok();
}

Status ObjectSerializer::DigestContainer(Digest& parent, PdfObject& object) {
  // The lookup comes before the limits, so a dictionary that is met again costs no visit and no
  // descent.
  if (const auto cached = cache_.find(&object); cached != cache_.end()) {
    parent.Update(cached->second);
    return Status::Ok();
  }
  if (depth_ >= kMaxDepth || ++visits_ > kMaxVisits) {
    return object.SetError(error::kBadObject, "The objects are nested too deeply.");
  }
  ++depth_;
  Status status;
  if (const auto* array = As<PdfArray>(&object)) {
    status = DigestArray(parent, *array);
  } else if (auto* stream = As<PdfStream>(&object)) {
    status = DigestStream(parent, *stream);
  } else if (const auto* dictionary = As<PdfDictionary>(&object)) {
    // DigestPage does not check the path itself. A page that is still open therefore goes to
    // DigestDictionary, which writes the marker and ends the cycle.
    const bool is_page = dictionary->FindName("Type") == "Page" && !path_.contains(dictionary);
    status = is_page ? DigestPage(parent, *dictionary) : DigestDictionary(parent, *dictionary);
  }
  --depth_;
  return status;
}

// The form is the tag, the count and the digest of all items. For [1 2] the items are 01 00000001
// 01 00000002, and the array is 07 00000002 followed by their digest.
Status ObjectSerializer::DigestArray(Digest& parent, const PdfArray& array) {
  Digest own = NewDigest(), items = NewDigest();
  AddByte(own, kArray);
  if (path_.contains(&array)) {
    own.Update(kOnPathMarker);
  } else {
    Enter(array);
    for (PdfObject* item : array.items()) VM_TRY(DigestObject(items, item));
    Leave(array);
    AddNumber(own, array.Count());
    own.Update(items.Final());
  }
  parent.Update(own.Final());
  return Status::Ok();
}

Status ObjectSerializer::DigestDictionary(Digest& parent, const PdfDictionary& dictionary) {
  Digest own = NewDigest(), items = NewDigest();
  AddByte(own, kDictionary);
  if (path_.contains(&dictionary)) {
    own.Update(kOnPathMarker);
  } else {
    std::vector<PdfDictionaryEntry> entries = dictionary.entries();
    // Sorting a copy makes the digest independent of the stored order. As the sort is stable, the
    // first stored entry of a repeated key survives the removal below, and the count covers only
    // what remains.
    std::ranges::stable_sort(entries, SortsBefore, &PdfDictionaryEntry::key);
    const auto same_key = [](const auto& a, const auto& b) { return a.key() == b.key(); };
    entries.erase(std::unique(entries.begin(), entries.end(), same_key), entries.end());
    Enter(dictionary);
    for (const PdfDictionaryEntry& entry : entries) {
      AddText(items, kName, entry.key());
      VM_TRY(DigestObject(items, &entry.value()));
    }
    Leave(dictionary);
    AddNumber(own, entries.size());
    own.Update(items.Final());
  }
  // The short form with the marker is cached too. If DigestDictionary or DigestPage opened the
  // dictionary, its full digest replaces that entry at the end. What a nested dictionary adds can
  // thus depend on where it was first met, so the order of the walk matters.
  parent.Update(cache_[&dictionary] = own.Final());
  return Status::Ok();
}

Status ObjectSerializer::DigestStream(Digest& parent, PdfStream& stream) {
  Digest own = NewDigest(), entries = NewDigest();
  AddByte(own, kStream);
  if (path_.contains(&stream)) {
    own.Update(kOnPathMarker);
    parent.Update(own.Final());
    return Status::Ok();
  }

  Enter(stream);
  size_t count = 0;
  // Only these four entries count, in this order. A stream that has just Filter and Length gets a
  // count of 2.
  for (const std::string_view key : {"F", "FFilter", "Filter", "Length"}) {
    PdfObject* value = stream.dictionary().FindEntry(key);
    if (!value) continue;
    ++count;
    AddText(entries, kName, key);
    VM_TRY(DigestObject(entries, value));
  }
  AddNumber(own, count);
  own.Update(entries.Final());

  // The length is that of the plain data, and the bytes are the stored ones.
  ByteString data;
  VM_TRY(stream.GetRawData(data));
  AddNumber(own, data.size());
  VM_TRY(stream.GetEncryptedData(data));
  own.Update(data);
  Leave(stream);
  parent.Update(own.Final());
  // Resources go into the parent, after the stream's own digest and once the stream has left the
  // path. If they lead back to the stream it is digested again, and the walk ends at the resource
  // dictionary, which is open by then.
  return DigestEntryValue(parent, &stream.dictionary(), "Resources");
}

Status ObjectSerializer::DigestEntryValue(Digest& parent, const PdfDictionary* dictionary,
                                          std::string_view key, EntryRule rule) {
  PdfObject* value = rule.inherit ? FindInheritedValue(dictionary, key)
                     : dictionary ? dictionary->FindEntry(key)
                                  : nullptr;
  // The marker equals the bytes of an explicit PDF null. Without it a missing entry adds nothing,
  // and as the key is never written, the caller's order of keys alone gives the values their
  // place.
  if (!value && rule.absent_marker) AddByte(parent, kNull);
  return DigestObject(parent, value, rule.strip_whitespace);
}

Status ObjectSerializer::DigestEntryValues(Digest& parent, const PdfDictionary* dictionary,
                                           std::initializer_list<std::string_view> keys,
                                           EntryRule rule) {
  for (const std::string_view key : keys) VM_TRY(DigestEntryValue(parent, dictionary, key, rule));
  return Status::Ok();
}

// Must not be called for a page that is already on the path. Parent and Annots are not read, so
// the walk does not climb the page tree from here.
Status ObjectSerializer::DigestPage(Digest& parent, const PdfDictionary& page) {
  Digest own = NewDigest();
  Enter(page);
  // Without a CropBox on the page or above it, the MediaBox is digested twice.
  const std::string_view crop_box = FindInheritedValue(&page, "CropBox") ? "CropBox" : "MediaBox";
  VM_TRY(DigestEntryValues(own, &page, {"MediaBox", crop_box}, {.inherit = true}));
  if (!page.HasKey("Resources") && FindInheritedValue(&page, "Resources")) {
    // Inherited resources are represented by zero bytes only, so their content does not count. The
    // null marker below is left for pages that have none at all.
    own.Update(ShortString(own.size(), '\0'));
  } else {
    VM_TRY(DigestEntryValue(own, &page, "Resources", {.absent_marker = true}));
  }
  VM_TRY(DigestEntryValue(own, &page, "Contents", {.absent_marker = true}));
  VM_TRY(DigestEntryValue(own, &page, "Rotate", {.inherit = true, .absent_marker = true}));
  VM_TRY(DigestEntryValue(own, &page, "AA"));
  Leave(page);
  parent.Update(cache_[&page] = own.Final());
  return Status::Ok();
}

}  // namespace vellumark
