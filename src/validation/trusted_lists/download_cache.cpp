/*
 * Keeps downloaded data in memory, one entry for each URL, and writes the whole to text and back.
 * The text has two lines for an entry: the URL, then the data in base64. Store takes no lock
 * itself, since Add and ImportText call it with the mutex held.
 */
#include "validation/trusted_lists/download_cache.h"

#include <algorithm>

#include "core/number_util.h"
#include "core/owned_object.h"
#include "core/string_util.h"
#include "core/tokenizer.h"

namespace vellumark {

DownloadCache& DownloadCache::Shared() {
  static DownloadCache cache;
  return cache;
}

void DownloadCache::Add(std::string_view url, std::string_view data) {
  const std::lock_guard lock(mutex_);
  Store(url, data);
}

void DownloadCache::Store(std::string_view url, std::string_view data) {
  // A replaced entry moves to the end: storing A again in [A, B] gives [B, A], and the index of A
  // goes from 0 to 1.
  std::erase_if(entries_, [url](const Entry& entry) { return entry.url == url; });
  entries_.push_back({url, StringUtil::UpToNul(data)});
}

void DownloadCache::Remove(std::string_view url) {
  const std::lock_guard lock(mutex_);
  std::erase_if(entries_, [url](const Entry& entry) { return entry.url == url; });
}

// The lock ends with the call, so the index holds only until the next change.
int DownloadCache::IndexOf(std::string_view url) const {
  const std::lock_guard lock(mutex_);
  const auto found =
      std::ranges::find(entries_, url, [](const Entry& entry) { return entry.url.view(); });
  return found == entries_.end() ? -1 : static_cast<int>(found - entries_.begin());
}

ByteString DownloadCache::Get(std::string_view url) const {
  const std::lock_guard lock(mutex_);
  for (const Entry& entry : entries_) {
    if (entry.url == url) return entry.data;
  }
  // An unknown URL looks the same as an entry with empty data; IndexOf tells them apart.
  return {};
}

ByteString DownloadCache::ExportText() const {
  const std::lock_guard lock(mutex_);
  ByteString text;
  for (const Entry& entry : entries_) {
    text.Append(entry.url);
    text.AppendChar('\n');
    text.AppendBase64(entry.data);
    text.AppendChar('\n');
  }
  return text;
}

Status DownloadCache::ImportText(std::string_view text, ConfigurableObject* owner) {
  const std::lock_guard lock(mutex_);
  // The import replaces the old entries. If it fails later, the entries read before the bad one
  // remain.
  entries_.clear();
  for (Tokenizer lines(text, "\n"); !lines.AtEnd();) {
    const std::string_view url = StringUtil::Trim(lines.Next(), "\r\n ");
    // Skips this one line only, so the next line is again tried as a URL.
    if (!StartsWithNoCase(url, "http")) continue;
    ByteString data;
    if (const Status status = NumberUtil::Base64Decode(lines.Next(), data); !status.ok()) {
      return ReportError(owner, status, Concat("Invalid base64 data for ", url));
    }
    Store(url, data);
  }
  return Status::Ok();
}

}  // namespace vellumark
