// swift-tools-version:5.9
// An application that uses the Vellumark package: copy this folder, and point the path below at
// bindings/swift of a Vellumark checkout. It links the libvellumark.so that `make install` put in
// /usr/local/lib.
import PackageDescription

let package = Package(
  name: "SignAndVerify",
  dependencies: [.package(name: "Vellumark", path: "..")],
  targets: [
    .executableTarget(
      name: "SignAndVerify", dependencies: [.product(name: "Vellumark", package: "Vellumark")])
  ]
)
