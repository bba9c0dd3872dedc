#pragma once

/// The version of the interface, in the forms in which hosts ask for it.
namespace vellumark::version {

inline constexpr char kProduct[] = "Vellumark";
inline constexpr char kMajor[] = "24";
inline constexpr char kBuild[] = "9536";
inline constexpr char kBuildInfo[] = "24.0.9536";
inline constexpr char kMarker[] = "VELLUMARK_VERSION_24_0_9536";

}  // namespace vellumark::version
