#pragma once

namespace vellumark::test {

/// Makes operator new fail on this thread, in the library too, until the end of the scope.
class ScarceMemory {
 public:
  enum Kind { kOnce, kForGood };

  /// The first `granted` allocations succeed.
  ScarceMemory(Kind kind, int granted);
  ScarceMemory(const ScarceMemory&) = delete;
  ScarceMemory& operator=(const ScarceMemory&) = delete;
  ~ScarceMemory();

  /// How many allocations were asked for in the latest scope.
  static int requests();
};

}  // namespace vellumark::test
