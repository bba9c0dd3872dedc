/*
 * Pins the cache's text format and its handling of URLs. Entries go in through Add or ImportText,
 * and IndexOf, Get and ExportText show what is held and in which order.
 */
#include "validation/trusted_lists/download_cache.h"

#include "support/expect.h"

namespace vellumark {
namespace {

TEST(DownloadCache, ExportsTheLatestCopyOfEachUrlInOrderOfArrival) {
  DownloadCache cache;
  EXPECT_EQ(cache.ExportText(), "");
  cache.Add("http://a", "old");
  cache.Add("http://b", "fo");
  cache.Add("http://a", "foobar");
  // Adding a again drops its old copy and puts the new one last, so b now leads. Each entry takes
  // two lines, the URL and its data in Base64: "fo" gives Zm8=.
  EXPECT_EQ(cache.ExportText(), "http://b\nZm8=\nhttp://a\nZm9vYmFy\n");
  EXPECT_EQ(cache.Get("http://a"), "foobar");
  EXPECT_EQ(cache.Get("http://A"), "");
}

TEST(DownloadCache, RemovesAndFindsEntriesByTheExactUrl) {
  DownloadCache cache;
  cache.Add("http://a", "1");
  cache.Add("http://b", "2");
  cache.Add("http://c", "3");
  EXPECT_EQ(cache.IndexOf("http://a"), 0);
  EXPECT_EQ(cache.IndexOf("http://c"), 2);
  EXPECT_EQ(cache.IndexOf("http://B"), -1);
  EXPECT_EQ(cache.IndexOf("http://b/"), -1);

  cache.Remove("http://b");
  cache.Remove("http://none");
  EXPECT_EQ(cache.IndexOf("http://b"), -1);
  // Removing b moves c from index 2 to 1, so an index does not outlive a removal.
  EXPECT_EQ(cache.IndexOf("http://c"), 1);
  EXPECT_EQ(cache.Get("http://b"), "");
  EXPECT_EQ(cache.ExportText(), "http://a\nMQ==\nhttp://c\nMw==\n");
  cache.Add("http://a", "4");
  EXPECT_EQ(cache.IndexOf("http://a"), 1);
}

TEST(DownloadCache, ImportReplacesEverything) {
  const struct {
    const char* text;
    Status status;
    const char* exported;
  } kCases[] = {
      {"", Status::Ok(), ""},
      {"# note\r\n\n  HTTPS://a \r\nZm9v YmFy\r\n", Status::Ok(), "HTTPS://a\nZm9vYmFy\n"},
      {"http://a", Status::Ok(), "http://a\n\n"},
      {"http://a\nZm8=\nhttp://b\nhttp://c\n", error::kFailed, "http://a\nZm8=\n"},
      {"http://a\nZm8\n", error::kFailed, ""},
  };
  // Rows two to five: notes, blank lines and stray spaces are dropped; a URL without a data line
  // gets empty data; a bad data line fails but keeps the entries before it; missing padding fails.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    DownloadCache cache;
    cache.Add("http://earlier", "data");
    EXPECT_EQ(cache.ImportText(c.text, nullptr), c.status);
    EXPECT_EQ(cache.ExportText(), c.exported);
  }
}

}  // namespace
}  // namespace vellumark
