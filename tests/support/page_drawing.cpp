/*
 * Has mutool render a page to an 8-bit grey map and counts the pixels whose level differs between
 * two such renderings. DrawPage leaves the image in the test's folder and returns its parsed
 * levels. Both public counters share ChangedPixels and differ only in which side of the areas they
 * look at.
 */
#include "support/page_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace vellumark::test {
namespace {

// In grey levels of 0 to 255: a difference of 24 still passes, 25 counts as a change.
constexpr int kSmoothing = 24;
constexpr double kEdge = 2;

bool InAny(const std::vector<PageArea>& areas, int height, int x, int y) {
  // The centre of pixel (x, y) in points from the lower-left corner.
  const double px = x + 0.5;
  // Rows run down but points run up: at height 800, row 0 lies at 799.5 and row 799 at 0.5.
  const double py = height - y - 0.5;
  for (const PageArea& area : areas) {
    // Corners may come in either order; x from 20 to 10 covers pixel columns 8 to 21.
    const double left = std::min(area.x1, area.x2) - kEdge;
    const double right = std::max(area.x1, area.x2) + kEdge;
    const double bottom = std::min(area.y1, area.y2) - kEdge;
    const double top = std::max(area.y1, area.y2) + kEdge;
    if (px >= left && px <= right && py >= bottom && py <= top) return true;
  }
  return false;
}

int ChangedPixels(const PageImage& before, const PageImage& after,
                  const std::vector<PageArea>& areas, bool inside) {
  // This holds for either side, even with no areas.
  if (before.width != after.width || before.height != after.height)
    return std::max(before.width * before.height, after.width * after.height);
  int changed = 0;
  for (int y = 0; y < before.height; ++y) {
    for (int x = 0; x < before.width; ++x) {
      if (InAny(areas, before.height, x, y) != inside) continue;
      const size_t at = static_cast<size_t>(y) * before.width + x;
      // Where char is signed, levels 127 and 128 would otherwise seem 255 apart.
      const int a = static_cast<unsigned char>(before.pixels[at]);
      const int b = static_cast<unsigned char>(after.pixels[at]);
      if (std::abs(a - b) > kSmoothing) ++changed;
    }
  }
  return changed;
}

}  // namespace

PageImage DrawPage(const TempDir& dir, const std::string& file, int page) {
  const std::string image = file + "-" + std::to_string(page) + ".pgm";
  // At 72 dpi one pixel is one point, which InAny relies on.
  const CommandResult draw = dir.Try("timeout 60 mutool draw -q -r 72 -F pgm -o " + Quote(image) +
                                     " " + Quote(file) + " " + std::to_string(page));
  if (draw.exit_code != 0) throw std::runtime_error("mutool cannot draw " + file + draw.err);
  const std::string data = dir.Read(image);
  // P5, width, height and the largest level, each followed by one blank, then the levels.
  std::istringstream header(data);
  std::string magic;
  int depth = 0;
  PageImage drawn;
  header >> magic >> drawn.width >> drawn.height >> depth;
  // For "P5\n612 792\n255\n" tellg gives 14, so the levels start at 15.
  const auto start = static_cast<size_t>(header.tellg()) + 1;
  const size_t size = static_cast<size_t>(drawn.width) * drawn.height;
  if (magic != "P5" || depth != 255 || data.size() < start + size)
    throw std::runtime_error("not a grey map: " + image);
  drawn.pixels = data.substr(start, size);
  return drawn;
}

int ChangedPixelsOutside(const PageImage& before, const PageImage& after,
                         const std::vector<PageArea>& areas) {
  return ChangedPixels(before, after, areas, false);
}

int ChangedPixelsInside(const PageImage& before, const PageImage& after,
                        const std::vector<PageArea>& areas) {
  return ChangedPixels(before, after, areas, true);
}

}  // namespace vellumark::test
