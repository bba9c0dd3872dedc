#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

/// A document larger than 2 GiB that costs a few kilobytes of disk.
namespace vellumark::test {

/// Past 2^31, so that every offset after it needs more than 31 bits.
inline constexpr int64_t kSparseHoleSize = 2'200'000'000;
inline constexpr std::string_view kSparsePageText = "Beyond the hole";

/// Writes at `path` a one-page document whose object 4 is an unfiltered stream of
/// kSparseHoleSize zeros, left as a hole of the file. The page, its contents and the classic
/// cross-reference table lie after the hole; the table's offsets have ten digits. Returns the
/// offset of the table.
inline int64_t WriteSparsePdf(const std::string& path) {
  const std::string font = "/Font<</F1<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>>>";
  const std::string content = "BT /F1 12 Tf 72 700 Td (" + std::string(kSparsePageText) + ") Tj ET";
  const std::string head = "%PDF-1.7\n";
  const std::string catalog = "1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n";
  const std::string pages = "2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n";
  const std::string hole_head =
      "4 0 obj\n<</Length " + std::to_string(kSparseHoleSize) + ">>\nstream\n";
  const std::string tail_objects[] = {
      "\nendstream\nendobj\n",
      "3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<<" + font +
          ">>/Contents 5 0 R>>\nendobj\n",
      "5 0 obj\n<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content +
          "\nendstream\nendobj\n"};

  int64_t offsets[6] = {};
  std::string front = head;
  offsets[1] = static_cast<int64_t>(front.size());
  front += catalog;
  offsets[2] = static_cast<int64_t>(front.size());
  front += pages;
  offsets[4] = static_cast<int64_t>(front.size());
  front += hole_head;
  const int64_t hole_end = static_cast<int64_t>(front.size()) + kSparseHoleSize;

  std::string back = tail_objects[0];
  offsets[3] = hole_end + static_cast<int64_t>(back.size());
  back += tail_objects[1];
  offsets[5] = hole_end + static_cast<int64_t>(back.size());
  back += tail_objects[2];
  const int64_t xref = hole_end + static_cast<int64_t>(back.size());
  back += "xref\n0 6\n0000000000 65535 f\r\n";
  for (int number = 1; number <= 5; ++number) {
    const std::string digits = std::to_string(offsets[number]);
    back += std::string(10 - digits.size(), '0') + digits + " 00000 n\r\n";
  }
  back += "trailer\n<</Size 6/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  const bool written =
      ::pwrite(fd, front.data(), front.size(), 0) == static_cast<ssize_t>(front.size()) &&
      ::pwrite(fd, back.data(), back.size(), hole_end) == static_cast<ssize_t>(back.size());
  ::close(fd);
  if (!written) throw std::runtime_error("cannot write " + path);
  return xref;
}

}  // namespace vellumark::test
