/*
 * Holds HTTP header fields in the order they came, and cookies that are merged by name, domain and
 * path. Parse cuts text into lines and hands them to HeaderList::Add, which starts a field or
 * extends the last one; Format writes the fields back. On the cookie side, AddFromHeader reads one
 * header value and stores it through HttpCookieList::Add, and CookieHeader builds the value to
 * send. Prune drops the cookies that are not marked to be kept.
 */
#include "http/header_list.h"

#include "core/string_util.h"

namespace vellumark {
namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The first colon that does not stand inside double quotes, or npos.
size_t NameEnd(std::string_view line) {
  // A quoted name may hold colons: in "a:b": c, quotes included, the name ends at index 5.
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) return i;
  }
  return std::string_view::npos;
}

}  // namespace

void HeaderList::Add(std::string_view name, std::string_view value) {
  // A field with a name is appended even when the name is already there, so repeated headers stay
  // separate.
  if (!name.empty()) {
    fields_.push_back({ByteString(name), ByteString(value)});
    return;
  }
  // Without a name the value continues the previous field, joined by one space. With no field
  // before it, it is dropped.
  if (value.empty() || fields_.empty()) return;
  ByteString& last = fields_.back().value;
  if (!last.empty()) last.AppendChar(' ');
  last.Append(value);
}

std::string_view HeaderList::Get(std::string_view name) const {
  // The first of several fields with the same name wins. A missing field and an empty one look
  // alike to the caller.
  for (const Field& field : fields_) {
    if (field.name.EqualsNoCase(name)) return field.value.view();
  }
  return {};
}

void HeaderList::Set(std::string_view name, std::string_view value) {
  // Replaces the first match only and keeps its place and the spelling of its name; later
  // duplicates stay as they are.
  for (Field& field : fields_) {
    if (field.name.EqualsNoCase(name)) {
      field.value.Assign(value);
      return;
    }
  }
  Add(name, value);
}

void HeaderList::Parse(std::string_view text) {
  while (!text.empty()) {
    size_t end = text.find("\r\n");
    if (end == 0) end = std::string_view::npos;
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
    // As a signed char, a byte from 0x80 up is negative, so a line that starts with one fails both
    // tests and is ignored.
    if (static_cast<signed char>(line[0]) >= 33) {
      const size_t colon = NameEnd(line);
      std::string_view value;
      if (colon != std::string_view::npos) {
        value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
          value.remove_prefix(1);
        }
      }
      // Without a colon, the whole line becomes the name and the value is empty.
      Add(TrimBlanks(line.substr(0, colon)), TrimBlanks(value));
    } else if (static_cast<uint8_t>(line[0]) <= ' ') {
      // A line that starts with a blank continues the one before: "X: a" followed by " b" gives "a
      // b".
      Add({}, TrimBlanks(line.substr(1)));
    }
  }
}

void HeaderList::Format(ByteString& out) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    // The break stands only between fields, so ending the last line is left to the caller.
    if (i > 0) out.Append("\r\n");
    out.Append(fields_[i].name);
    out.Append(": ");
    out.Append(fields_[i].value);
  }
}

void HttpCookieList::Add(HttpCookie cookie) {
  for (HttpCookie& stored : cookies_) {
    if (stored.name.EqualsNoCase(cookie.name) && stored.domain.EqualsNoCase(cookie.domain) &&
        stored.path.EqualsNoCase(cookie.path)) {
      // The stored cookie keeps its position and its keep mark; only these three members are taken
      // over.
      stored.expires = std::move(cookie.expires);
      stored.value = std::move(cookie.value);
      stored.secure = cookie.secure;
      return;
    }
  }
  cookies_.push_back(std::move(cookie));
}

const HttpCookie& HttpCookieList::AddFromHeader(std::string_view header_value) {
  HttpCookie cookie;
  std::string_view rest = header_value;
  const std::string_view pair = CutAtChar(rest, ';');
  std::string_view value = pair;
  cookie.name.Assign(CutAtChar(value, '='));
  // A name shorter than the pair shows that there was an equals sign: in "sid=7" it has 3 of 5
  // characters. Otherwise the value is left unset.
  if (cookie.name.size() < pair.size()) cookie.value.Assign(value);
  while (!rest.empty()) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    std::string_view attribute_value = CutAtChar(rest, ';');
    const std::string_view attribute = CutAtChar(attribute_value, '=');
    // Attributes other than these four are skipped.
    if (EqualsNoCase(attribute, "expires")) {
      cookie.expires.Assign(attribute_value);
    } else if (EqualsNoCase(attribute, "domain")) {
      cookie.domain.Assign(attribute_value);
    } else if (EqualsNoCase(attribute, "path")) {
      cookie.path.Assign(attribute_value);
    } else if (EqualsNoCase(attribute, "secure")) {
      cookie.secure = true;
    }
  }
  // Copied because the move below empties the cookie, and the search needs its key afterwards. Add
  // may have updated an older entry, so the last one is not necessarily the right one.
  const ByteString name = cookie.name;
  const ByteString domain = cookie.domain;
  const ByteString path = cookie.path;
  Add(std::move(cookie));
  for (const HttpCookie& stored : cookies_) {
    if (stored.name.EqualsNoCase(name) && stored.domain.EqualsNoCase(domain) &&
        stored.path.EqualsNoCase(path)) {
      // The reference points into the list itself, so it should not be held across later changes
      // to the list.
      return stored;
    }
  }
  return cookies_.back();
}

ByteString HttpCookieList::CookieHeader(bool secure_target) const {
  ByteString header;
  for (const HttpCookie& cookie : cookies_) {
    // A secure cookie is left out unless the target is secure; no other member is tested here.
    if (cookie.secure && !secure_target) continue;
    if (!header.empty()) header.Append("; ");
    header.Append(cookie.name);
    header.AppendChar('=');
    header.Append(cookie.value);
  }
  return header;
}

void HttpCookieList::Prune() {
  // The survivors are moved aside in order, so the list can be emptied and filled again through
  // Add.
  std::vector<HttpCookie> kept;
  for (HttpCookie& cookie : cookies_) {
    if (cookie.keep) kept.push_back(std::move(cookie));
  }
  cookies_.clear();
  for (HttpCookie& cookie : kept) Add(std::move(cookie));
}

}  // namespace vellumark
