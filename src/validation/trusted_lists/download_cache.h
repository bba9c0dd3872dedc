#pragma once

#include <mutex>
#include <string_view>

#include "core/containers.h"

namespace vellumark {

class ConfigurableObject;

/// Downloaded trusted lists by URL, so that a process fetches each once. They are kept as they
/// came: whoever takes one out checks its signature and its dates. Safe to use from any thread.
class DownloadCache {
 public:
  static DownloadCache& Shared();

  /// Keeps `data` up to its first NUL, as the last entry, in place of any other for the URL.
  void Add(std::string_view url, std::string_view data);
  /// Forgets the URL's entry, if there is one.
  void Remove(std::string_view url);
  /// The position of the URL's entry in the order of export, compared byte for byte, or -1.
  int IndexOf(std::string_view url) const;
  /// Empty when the URL is not cached.
  ByteString Get(std::string_view url) const;

  /// Two lines an entry: the URL, and the document in base64.
  ByteString ExportText() const;
  /// Replaces all entries by those of an exported text, in which other lines are ignored. Bad
  /// base64 gives kFailed, with a text on `owner` if there is one; the entries before it stay.
  Status ImportText(std::string_view text, ConfigurableObject* owner);

 private:
  struct Entry {
    ByteString url;
    ByteString data;
  };

  /// Add, for a caller that holds the lock.
  void Store(std::string_view url, std::string_view data);

  mutable std::mutex mutex_;
  ObjectArray<Entry> entries_;
};

}  // namespace vellumark
