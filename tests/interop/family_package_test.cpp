#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/tools.h"

// The message and archive components as a C++ host meets them: installed, and found by CMake or
// by pkg-config.
namespace vellumark::test {
namespace {

/// A prefix beside the build, holding what cmake --install puts there.
class FamilyPackage : public testing::Test {
 protected:
  FamilyPackage() {
    folder_.Run("cmake --install " + Quote(VELLUMARK_BINARY_DIR) + " --prefix prefix");
    folder_.Write("sample.pdf", ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf"));
  }

  /// Runs the example on the sample into a new folder, and judges what it wrote with programs of
  /// other hands.
  void RunExample(const std::string& program, const std::string& out) {
    SCOPED_TRACE(program);
    folder_.Run("mkdir " + out);
    const std::string said = folder_.Run(program + " sample.pdf " + out);
    EXPECT_NE(said.find("message: multipart/mixed with 2 parts"), std::string::npos) << said;
    // The lines of MIME's base64 end in CR LF (RFC 2045 section 6.8), which base64 does not expect.
    EXPECT_EQ(
        folder_.Try("tr -d '\\r' <" + out + "/file.b64 | base64 -d | cmp - sample.pdf").exit_code,
        0);
    EXPECT_EQ(folder_.Try("gzip -dc " + out + "/file.gz | cmp - sample.pdf").exit_code, 0);
    EXPECT_EQ(
        folder_.Python("import email, email.policy, sys\n"
                       "message = email.message_from_binary_file(open('" +
                       out +
                       "/message.eml', 'rb'), policy=email.policy.default)\n"
                       "parts = list(message.iter_parts())\n"
                       "attached = parts[1].get_content() == open('sample.pdf', 'rb').read()\n"
                       "print(parts[0].get_content().strip(), parts[1].get_filename(),"
                       " attached)"),
        "The file is attached. sample.pdf True\n");
  }

  const TempDir folder_{VELLUMARK_BINARY_DIR};
};

TEST_F(FamilyPackage, HasHeadersThatCompileAloneAndExportsOnlyTheirClassesOnceInstalled) {
  const std::string headers = folder_.Run("cd prefix/include && ls vellumark/family/*.h");
  EXPECT_EQ(headers,
            "vellumark/family/encoder.h\nvellumark/family/gzip_archive.h\n"
            "vellumark/family/mime.h\nvellumark/family/smime.h\nvellumark/family/stream.h\n");
  std::istringstream lines(headers);
  for (std::string header; std::getline(lines, header);) {
    SCOPED_TRACE(header);
    // Only the installed folder is searched: a header that needed one of the library's own, which
    // are not installed, would fail.
    const CommandResult compiled =
        folder_.Try("echo '#include <" + header +
                    ">' | c++ -std=c++17 -pedantic -Wall -Wextra -Werror "
                    "-fsyntax-only -Iprefix/include -x c++ -");
    EXPECT_EQ(compiled.exit_code, 0) << compiled.err;
  }
  const std::string foreign = folder_.Run(
      "nm -D --defined-only -C prefix/lib*/libvellumark-family.so | grep -v ' vellumark::family::'"
      " || true");
  EXPECT_EQ(foreign, "");
}

TEST_F(FamilyPackage, RunsTheExampleBuiltWithCMakeAndWithPkgConfigOnceInstalled) {
  folder_.Run("cp " + Quote(VELLUMARK_SOURCE_DIR "/examples/messages.cpp") + " .");
  folder_.Write("CMakeLists.txt", R"(cmake_minimum_required(VERSION 3.25)
project(Host CXX)
find_package(Vellumark 0.1 REQUIRED)
add_executable(messages messages.cpp)
target_link_libraries(messages Vellumark::family)
)");
  // The sanitizers of the build, if any: a word without blanks.
  const std::string flags = VELLUMARK_HOST_FLAGS;
  folder_.Run("cmake -G Ninja -B out -DCMAKE_PREFIX_PATH=$PWD/prefix -DCMAKE_CXX_FLAGS=" + flags +
              " && cmake --build out");
  RunExample("out/messages", "cmake");

  folder_.Run("c++ " + flags + " -o messages messages.cpp -Wl,-rpath,$PWD/prefix/lib $(" +
              "PKG_CONFIG_PATH=$(echo prefix/lib*/pkgconfig) pkg-config --cflags --libs " +
              "vellumark-family)");
  RunExample("./messages", "pkg-config");
}

}  // namespace
}  // namespace vellumark::test
