// swift-tools-version:5.9
// The Swift binding of Vellumark. It links libvellumark.so: build the library first, and pass its
// folder to the linker, as in `swift build -Xlinker -L../../build/release`.
import PackageDescription

let package = Package(
  name: "Vellumark",
  products: [.library(name: "Vellumark", targets: ["Vellumark"])],
  targets: [
    .systemLibrary(name: "CVellumark", path: "Sources/CVellumark"),
    .target(name: "Vellumark", dependencies: ["CVellumark"]),
    .testTarget(name: "VellumarkTests", dependencies: ["Vellumark"]),
  ]
)
