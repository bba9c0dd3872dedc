#pragma once

#include <string>
#include <vector>

#include "support/tools.h"

/// Pages drawn by MuPDF and compared pixel by pixel, to show that an edit of a document changed
/// the page only where it meant to.
namespace vellumark::test {

/// A page drawn at one pixel a point in grey levels, its rows from the top.
struct PageImage {
  int width = 0;
  int height = 0;
  std::string pixels;
};

/// Draws page `page` (from 1) of `file` in `dir`; a drawing that fails throws.
PageImage DrawPage(const TempDir& dir, const std::string& file, int page = 1);

/// A rectangle in points from the lower-left corner of the box that the page shows.
struct PageArea {
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
};

/// How many pixels of two drawings of one page differ by more than a trace of smoothing, outside
/// the areas, each widened by two pixels for the edges of what is drawn in it. Drawings of
/// different sizes differ in every pixel.
int ChangedPixelsOutside(const PageImage& before, const PageImage& after,
                         const std::vector<PageArea>& areas);

/// The same inside the areas only.
int ChangedPixelsInside(const PageImage& before, const PageImage& after,
                        const std::vector<PageArea>& areas);

}  // namespace vellumark::test
