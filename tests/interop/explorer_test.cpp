// PDFExplorer, judged by pikepdf and qpdf.

#include <algorithm>
#include <sstream>

#include "interop/host.h"
#include "support/tools.h"

namespace vellumark::test {
namespace {

// The separator is added only once there is text before it, so "a" and "b" give "a b", and an
// empty list gives an empty string.
std::string Join(const std::vector<std::string>& items, const std::string& separator) {
  std::string joined;
  for (const std::string& item : items) joined += (joined.empty() ? "" : separator) + item;
  return joined;
}

/// The sample with an Info dictionary, text strings, a stream whose rows went through a PNG
/// predictor before they were deflated, and a name of no meaning in the catalog, which a test may
/// change (qpdf 12 warns of a catalog whose /Type it changed).
constexpr char kMakeFixture[] = R"(
import pikepdf, sys, zlib
pdf = pikepdf.open(sys.argv[1])
pdf.trailer.Info = pdf.make_indirect(pikepdf.Dictionary(
    Title=pikepdf.String('abc'), Subject=pikepdf.String('\u03a9t'),
    Author=pikepdf.String('\u00e9t\u00e9'),
    Count=7, Ratio=pikepdf.Object.parse(b'2.5'), Flag=True,
    Nesting=pikepdf.Array([pikepdf.Array([1, 2]), pikepdf.Array([pikepdf.Array([3])])])))
rows = b'\x00ABCD\x00EFGH'
data = pikepdf.Stream(pdf, zlib.compress(rows))
data.Filter = pikepdf.Name.FlateDecode
data.DecodeParms = pikepdf.Dictionary(Predictor=12, Columns=4)
pdf.Root.Data = pdf.make_indirect(data)
pdf.Root.Mark = pikepdf.Name.First
pdf.save(sys.argv[2])
)";

// Each test gets a directory, a fixture document and a component of its own. Documents are opened
// from memory, and edits reach a file only through SaveAndAsk, where pikepdf and qpdf judge them.
class Explorer : public ::testing::Test {
 protected:
  Explorer() {
    dir_.Write("sample.pdf", Sample());
    // The script takes its input and output names from sys.argv, so sample.pdf has to be written
    // first.
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeFixture) + " sample.pdf fixture.pdf");
    fixture_ = dir_.Read("fixture.pdf");
  }

  void Open(const std::string& document) {
    explorer_.Set(VM_EXPLORER_INPUT_DATA, document);
    ASSERT_DONE(explorer_, VM_EXPLORER_DO_OPEN);
  }
  int Selected() { return explorer_.Int(VM_EXPLORER_SELECTED_OBJECT_COUNT); }
  // The field is an offset such as VM_OBJECT_PATH, added to the base of the selected objects; the
  // index picks the node. Root objects take the same offsets on a base of their own.
  std::string SelectedText(int field, int index = 0) {
    return explorer_.Text(VM_EXPLORER_SELECTED_OBJECT + field, index);
  }
  int SelectedInt(int field, int index = 0) {
    return explorer_.Int(VM_EXPLORER_SELECTED_OBJECT + field, index);
  }
  // The 1 clears the earlier selection first, so node 0 is the first match of this path. Tests
  // that want to append pass 0 themselves.
  void Select(const std::string& path) {
    ASSERT_EQ(explorer_.Do(VM_EXPLORER_DO_SELECT, {path, 1}), 0) << path << explorer_.error();
  }
  // The result is copied by its length, because object data may hold zero bytes. A failure is only
  // recorded here, since a function that returns a value cannot use ASSERT.
  std::string Data(const std::string& path) {
    EXPECT_EQ(explorer_.Do(VM_EXPLORER_DO_GET_OBJECT_DATA, {path}), 0) << explorer_.error();
    return std::string(static_cast<const char*>(explorer_.result), explorer_.result_length);
  }
  /// Saves, and answers what pikepdf prints of the saved file.
  std::string SaveAndAsk(const std::string& script) {
    explorer_.Set(VM_EXPLORER_OUTPUT_FILE, dir_.Path("out.pdf"));
    explorer_.Set(VM_EXPLORER_OVERWRITE, 1);
    // Closing is what writes out.pdf, and it also commits node values that are still pending, so
    // tests call this after their last edit.
    EXPECT_EQ(explorer_.Do(VM_EXPLORER_DO_CLOSE), 0) << explorer_.error();
    // qpdf exits with 3 for mere warnings, so expecting 0 refuses those as well as errors.
    EXPECT_EQ(dir_.Try("qpdf --check out.pdf").exit_code, 0)
        << dir_.Try("qpdf --check out.pdf").out;
    // The script finds the saved document already open as pdf, and its printed output comes back
    // with the final newline.
    return dir_.Python("import pikepdf\npdf = pikepdf.open('out.pdf')\n" + script);
  }

  TempDir dir_;
  std::string fixture_;
  Component explorer_{kPdfExplorer};
};

TEST_F(Explorer, ShowsTheTrailerAsRootObjects) {
  Open(fixture_);
  // The script prints three lines that are read in this order below: the trailer's keys, the
  // catalog's object number and the catalog's keys.
  std::istringstream expected(dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('fixture.pdf')
print(' '.join(sorted(pdf.trailer.keys())))
print(pdf.Root.objgen[0])
print(' '.join(sorted(pdf.Root.keys())))
)"));
  std::string keys, catalog_number;
  std::getline(expected, keys);
  std::getline(expected, catalog_number);
  // pikepdf sorts the keys.
  std::vector<std::string> paths;
  // Stays -1 when no root object is /Root, and the ASSERT below then stops the test before the
  // value is used as an index.
  int root = -1;
  for (int i = 0; i < explorer_.Int(VM_EXPLORER_ROOT_OBJECT_COUNT); ++i) {
    paths.push_back(explorer_.Text(VM_EXPLORER_ROOT_OBJECT + VM_OBJECT_PATH, i));
    if (paths.back() == "/Root") root = i;
  }
  std::ranges::sort(paths);
  EXPECT_EQ(Join(paths, " "), keys);
  ASSERT_GE(root, 0);
  const auto field = [&](int offset) {
    return explorer_.Int(VM_EXPLORER_ROOT_OBJECT + offset, root);
  };
  EXPECT_EQ(field(VM_OBJECT_OBJECT_TYPE), otDictionary);
  EXPECT_EQ(field(VM_OBJECT_CONTAINER), 1);
  // The catalog reached by way of the trailer has disposition 1; an object addressed by its number
  // has 2, as WalksPaths checks.
  EXPECT_EQ(field(VM_OBJECT_DISPOSITION), 1);
  EXPECT_EQ(std::to_string(field(VM_OBJECT_OBJECT_NUMBER)), catalog_number);
  std::string catalog_keys;
  std::getline(expected, catalog_keys);
  std::vector<std::string> found;
  // The keys come as one text with a key on each line and without the slash, so "Type" becomes
  // "/Type" to match what pikepdf prints.
  std::istringstream listed(explorer_.Text(VM_EXPLORER_ROOT_OBJECT + VM_OBJECT_KEYS, root));
  for (std::string key; std::getline(listed, key);) {
    // getline splits at the line feed only, so a carriage return before it would stay on the key.
    if (key.ends_with('\r')) key.pop_back();
    found.push_back("/" + key);
  }
  std::ranges::sort(found);
  EXPECT_EQ(Join(found, " "), catalog_keys);
  EXPECT_EQ(field(VM_OBJECT_ELEMENT_COUNT), static_cast<int>(found.size()));
}

TEST_F(Explorer, WalksPaths) {
  Open(fixture_);
  // Handed-out paths are normalised: "Root//Pages/./Kids[last()]" comes back as
  // "/Root/Pages/Kids[0]", because empty and "." steps drop out and last() is 0 with a single
  // page. An index of -2 also gives Kids[0], -1 gives the array itself, and an index that is not a
  // number counts as 0. Names are case-sensitive, so "/root" finds nothing. A well-formed path
  // without a match is no error, only an empty selection.
  const struct {
    const char* path;
    int count;
    const char* first_path;
    int type;
  } kCases[] = {
      {"", 1, "/", otDictionary},
      {"///", 1, "/", otDictionary},
      {"Root//Pages/./Kids[last()]", 1, "/Root/Pages/Kids[0]", otDictionary},
      {"/Root/Pages/Kids[0]/Parent", 1, "/Root/Pages", otDictionary},
      {"/Root/Pages/Kids[-2]", 1, "/Root/Pages/Kids[0]", otDictionary},
      {"/Root/Pages/Kids[-1]", 1, "/Root/Pages/Kids", otArray},
      {"/Root/Pages/Kids[abc]", 1, "/Root/Pages/Kids[0]", otDictionary},
      {"/Root/Pages/Kids[1]", 0, "", 0},
      {"/Root/*/Type", 1, "/Root/Type", otName},
      {"/Root/Pages/..", 1, "/Root", otDictionary},
      {"/Root/Pages/Kids[0]/MediaBox/*", 4, "/Root/Pages/Kids[0]/MediaBox[0]", otInteger},
      {"/root", 0, "", 0},
      {"..", 0, "", 0},
      {"/Info/Ratio", 1, "/Info/Ratio", otReal},
      {"/Info/Flag", 1, "/Info/Flag", otBoolean},
      // Arrays in arrays: a path as handed out, with one index after the other, reads back.
      {"/Info/Nesting[1]/*", 1, "/Info/Nesting[1][0]", otArray},
      {"/Info/Nesting[1][0]/*", 1, "/Info/Nesting[1][0][0]", otInteger},
      {"/Info/Nesting[1][0][0]", 1, "/Info/Nesting[1][0][0]", otInteger},
      {"/Info/Nesting[0][last()]", 1, "/Info/Nesting[0][1]", otInteger},
      {"/Info/Nesting[0][2]", 0, "", 0},
      {"/Root/Data", 1, "/Root/Data", otStream},
      {"/Root/Data/DecodeParms/Columns", 1, "/Root/Data/DecodeParms/Columns", otInteger},
      {"1 0 obj/Type", 1, "1 0 obj/Type", otName},
      {"999 0 obj", 0, "", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    Select(c.path);
    // ASSERT ends the test on a wrong count, since the checks below read node 0.
    ASSERT_EQ(Selected(), c.count);
    if (!c.count) continue;
    EXPECT_EQ(SelectedText(VM_OBJECT_PATH), c.first_path);
    EXPECT_EQ(SelectedInt(VM_OBJECT_OBJECT_TYPE), c.type);
  }

  Select("1 0 obj");
  EXPECT_EQ(SelectedInt(VM_OBJECT_DISPOSITION), 2);
  // The star selects the numbered objects and then the trailer, which is why the last path is "/".
  Select("*");
  EXPECT_EQ(SelectedText(VM_OBJECT_PATH, Selected() - 1), "/");
  EXPECT_EQ(SelectedText(VM_OBJECT_PATH), "1 0 obj");

  // A path that cannot be parsed is an error, unlike one that merely matches nothing.
  for (const char* bad : {"5 obj", "/Root/Pages/Kids[0"}) {
    EXPECT_EQ(explorer_.Do(VM_EXPLORER_DO_SELECT, {bad, 1}), 1301) << bad;
    EXPECT_EQ(explorer_.error(), "Invalid path.");
  }
  // Without clearing, a select appends, also the same object.
  Select("/Root/Pages/Kids[0]");
  // The 0 keeps the selection, and the same object is then listed twice instead of being merged.
  ASSERT_EQ(explorer_.Do(VM_EXPLORER_DO_SELECT, {"/Root/Pages/Kids[0]", 0}), 0);
  EXPECT_EQ(Selected(), 2);
}

TEST_F(Explorer, ShowsStringsInTheChosenEncoding) {
  Open(fixture_);
  // UTF-16 is shown as UTF-8, and other bytes as they are: PDFDocEncoding here.
  const struct {
    const char* encoding;
    const char* title;
    const char* subject;
    const char* author;
  } kCases[] = {
      {"Auto", "abc", "hex:FEFF03A90074", "hex:E974E9"},
      {"hex", "hex:616263", "hex:FEFF03A90074", "hex:E974E9"},
      {"Binary", "abc", "\xCE\xA9t", "\xE9t\xE9"},
  };
  // The three strings are selected once, before the loop, in the order of the indexes 0 to 2. Each
  // change of the encoding therefore has to show in nodes that are already selected.
  Select("/Info/Title");
  ASSERT_DONE(explorer_, VM_EXPLORER_DO_SELECT, {"/Info/Subject", 0});
  ASSERT_DONE(explorer_, VM_EXPLORER_DO_SELECT, {"/Info/Author", 0});
  // The subject is stored as UTF-16 with a byte order mark, FE FF 03 A9 00 74. Auto and hex show
  // those bytes as they are, while Binary turns them into UTF-8, CE A9 74. Auto differs from hex
  // only for the title, which is plain ASCII.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.encoding);
    explorer_.Config(std::string("StringEncoding=") + c.encoding);
    EXPECT_EQ(SelectedText(VM_OBJECT_VALUE, 0), c.title);
    EXPECT_EQ(SelectedText(VM_OBJECT_VALUE, 1), c.subject);
    EXPECT_EQ(SelectedText(VM_OBJECT_VALUE, 2), c.author);
  }
  EXPECT_EQ(explorer_.Config("StringEncoding"), "Binary");
  // An unknown value is not refused and does not keep the current one; the setting falls back to
  // Auto.
  explorer_.Config("StringEncoding=whatever");
  EXPECT_EQ(explorer_.Config("StringEncoding"), "Auto");
}

TEST_F(Explorer, ReadsAndWritesObjectData) {
  Open(fixture_);
  // The predictor is undone too.
  EXPECT_EQ(Data("/Root/Data"), "ABCDEFGH");
  // String data is the raw bytes with the byte order mark, not the text a node shows. The length 6
  // is given because of the zero byte.
  EXPECT_EQ(Data("/Info/Subject"), std::string("\xFE\xFF\x03\xA9\x00t", 6));

  const std::string bytes("new\0data", 8);
  ASSERT_DONE(explorer_, VM_EXPLORER_DO_SET_OBJECT_DATA, {"/Root/Data", bytes});
  EXPECT_EQ(Data("/Root/Data"), bytes);
  ASSERT_DONE(explorer_, VM_EXPLORER_DO_SET_OBJECT_DATA, {"/Info/Title", std::string("x\0y", 3)});

  // Several matches and no match share the code 1301, and only the message tells them apart.
  EXPECT_EQ(explorer_.Do(VM_EXPLORER_DO_GET_OBJECT_DATA, {"*"}), 1301);
  EXPECT_EQ(explorer_.error(), "Invalid path (more than one object).");
  EXPECT_EQ(explorer_.Do(VM_EXPLORER_DO_GET_OBJECT_DATA, {"/Nothing"}), 1301);
  EXPECT_EQ(explorer_.error(), "Invalid path.");
  // A name, an integer, a dictionary and an array: only strings and streams have data to read or
  // replace.
  for (const char* other : {"/Root/Type", "/Size", "/Root", "/Root/Pages/Kids"}) {
    EXPECT_EQ(explorer_.Do(VM_EXPLORER_DO_GET_OBJECT_DATA, {other}), 1302) << other;
    EXPECT_EQ(explorer_.Do(VM_EXPLORER_DO_SET_OBJECT_DATA, {other, "x"}), 1302) << other;
  }
  // The new data is deflated but not run through the predictor, so the old /DecodeParms must go.
  // Left in place, it would make a reader treat the eight new bytes as rows of the predictor.
  EXPECT_EQ(
      SaveAndAsk("print(repr(pdf.Root.Data.read_bytes()), repr(bytes(pdf.trailer.Info.Title)),"
                 " pdf.Root.Data.Filter, '/DecodeParms' in pdf.Root.Data)"),
      "b'new\\x00data' b'x\\x00y' /FlateDecode False\n");
}

TEST_F(Explorer, CommitsNodeValuesOnceAtSelectAndSave) {
  Open(fixture_);
  Select("/Info/*");
  // Nodes are looked up by path, so the test does not depend on the order in which the star lists
  // the entries. The value is set only on the node; the object keeps its old one until the commit.
  const auto set = [&](const std::string& key, const std::string& value) {
    for (int i = 0; i < Selected(); ++i) {
      if (SelectedText(VM_OBJECT_PATH, i) == "/Info/" + key)
        explorer_.Set(VM_EXPLORER_SELECTED_OBJECT + VM_OBJECT_VALUE, value, i);
    }
  };
  set("Title", " HEX:41 ");
  set("Subject", "\xC3\xBC");
  set("Count", "-3.25");
  set("Ratio", "no number");
  set("Flag", "YES");
  // Nothing reaches the objects before the next select.
  EXPECT_EQ(Data("/Info/Title"), "abc");
  // The committed nodes stay in the selection.
  ASSERT_DONE(explorer_, VM_EXPLORER_DO_SELECT, {"/Root/Mark", 0});
  // The value was " HEX:41 ": the prefix is taken in any case and with spaces around it, and the
  // byte 41 is "A".
  EXPECT_EQ(Data("/Info/Title"), "A");
  // Mark was appended last, so it is the last node. No select follows, so this value can only be
  // committed by the save.
  explorer_.Set(VM_EXPLORER_SELECTED_OBJECT + VM_OBJECT_VALUE, "Other", Selected() - 1);

  // A committed node must not write its value again over a later change.
  ASSERT_DONE(explorer_, VM_EXPLORER_DO_SET_OBJECT_DATA, {"/Info/Title", "later"});
  // Title reads "later" because its node, still selected with the old value, was not committed a
  // second time. The integer Count has become a real, text that is no number gives 0 for Ratio,
  // and "Other" became a name, as Mark was one before.
  EXPECT_EQ(
      SaveAndAsk("i = pdf.trailer.Info\n"
                 "print(str(i.Title), str(i.Subject), i.Count, i.Ratio, i.Flag, pdf.Root.Mark)"),
      "later \xC3\xBC -3.25 0 True /Other\n");
}

TEST_F(Explorer, AddsAndRemovesObjects) {
  Open(fixture_);
  // Answers the path of the new object, or an empty string when the component gave no result.
  const auto add = [&](int method, const std::vector<Component::Argument>& arguments) {
    EXPECT_EQ(explorer_.Do(method, arguments), 0) << explorer_.error();
    return explorer_.result ? std::string(static_cast<const char*>(explorer_.result)) : "";
  };
  // The text alone decides the type: true and false in any case are booleans, a leading slash
  // makes a name and "hex:" a string of bytes. "1e5" becomes a string, since PDF numbers have no
  // exponents.
  const struct {
    const char* name;
    const char* value;
  } kPrimitives[] = {{"B1", "true"}, {"B2", "FALSE"},   {"N", "/Name"}, {"I", "12"},
                     {"R", "-1.5"},  {"H", "hex:4142"}, {"S", "Hello"}, {"E", "1e5"}};
  for (const auto& p : kPrimitives)
    EXPECT_EQ(add(VM_EXPLORER_DO_ADD_PRIMITIVE, {"/Info", p.name, p.value}),
              std::string("/Info/") + p.name);
  EXPECT_EQ(add(VM_EXPLORER_DO_ADD_PRIMITIVE, {"/", "Extra", "1"}), "/Extra");
  // A third argument of 0 gives an array, as the indexes of the additions below show.
  EXPECT_EQ(add(VM_EXPLORER_DO_ADD_CONTAINER, {"/Root", "List", 0, 0}), "/Root/List");
  // An array element has no key, so the name argument has no effect and the object goes to the
  // end.
  EXPECT_EQ(add(VM_EXPLORER_DO_ADD_OBJECT, {"/Root/List", otName, "ignored", "A B", 0}),
            "/Root/List[0]");
  // The text is taken as PDF syntax, so the element is a dictionary and not a string.
  EXPECT_EQ(add(VM_EXPLORER_DO_ADD_OPAQUE, {"/Root/List", "", "<< /Raw 1 >>"}), "/Root/List[1]");
  const std::string stream =
      add(VM_EXPLORER_DO_ADD_STREAM, {"/Root", "Blob", std::string("a\0b", 3)});
  // /Size is one more than the highest object number in the file, so it is the number the first
  // new object gets. The stream takes it, and the container added last gets the one after.
  const int last = std::stoi(
      dir_.Python("import pikepdf\npdf = pikepdf.open('fixture.pdf')\nprint(pdf.trailer.Size)"));
  EXPECT_EQ(stream, std::to_string(last) + " 0 obj");
  EXPECT_EQ(add(VM_EXPLORER_DO_ADD_REFERENCE, {"/Root/List", "", "/Root/Blob"}), "/Root/List[2]");
  // With no parent and a last argument of 1 the container stands alone and is answered by its
  // number; an empty parent with 0 is refused below.
  EXPECT_EQ(add(VM_EXPLORER_DO_ADD_CONTAINER, {"", "", 1, 1}), std::to_string(last + 1) + " 0 obj");

  // The codes separate the reasons: 1307 and 1308 for a missing parent, 1301 for a parent that is
  // not found, 1302 for an object or type that does not fit, and 1304 for a key that is already
  // there. A path of one space counts as missing.
  const struct {
    int method;
    std::vector<Component::Argument> arguments;
    int code;
  } kRefused[] = {
      {VM_EXPLORER_DO_ADD_PRIMITIVE, {"", "X", "1"}, 1307},
      {VM_EXPLORER_DO_ADD_OPAQUE, {" ", "X", "1"}, 1307},
      {VM_EXPLORER_DO_ADD_CONTAINER, {"", "X", 1, 0}, 1307},
      {VM_EXPLORER_DO_ADD_REFERENCE, {"", "X", "/Root"}, 1308},
      {VM_EXPLORER_DO_ADD_REFERENCE, {"/Info", "X", "/Size"}, 1302},
      {VM_EXPLORER_DO_ADD_PRIMITIVE, {"/Info", "Title", "1"}, 1304},
      {VM_EXPLORER_DO_ADD_OBJECT, {"/Info", 0, "X", "", 0}, 1302},
      {VM_EXPLORER_DO_ADD_OBJECT, {"/Info", 10, "X", "", 0}, 1302},
      {VM_EXPLORER_DO_ADD_PRIMITIVE, {"/Size", "X", "1"}, 1302},
      {VM_EXPLORER_DO_ADD_PRIMITIVE, {"/Nothing", "X", "1"}, 1301},
      {VM_EXPLORER_DO_REMOVE_OBJECT, {"/"}, 1302},
  };
  for (const auto& c : kRefused) EXPECT_EQ(explorer_.Do(c.method, c.arguments), c.code) << c.method;

  ASSERT_DONE(explorer_, VM_EXPLORER_DO_REMOVE_OBJECT, {"/Info/Flag"});
  // The later elements move down: the dictionary becomes List[0] and the reference List[1], as the
  // saved file is expected to show.
  ASSERT_DONE(explorer_, VM_EXPLORER_DO_REMOVE_OBJECT, {"/Root/List[0]"});
  ASSERT_DONE(explorer_, VM_EXPLORER_DO_REMOVE_OBJECT, {"/Extra"});
  EXPECT_EQ(SaveAndAsk(R"(
i = pdf.trailer.Info
print(i.B1, i.B2, i.N, i.I, i.R, bytes(i.H), str(i.S), str(i.E), '/Flag' in i, '/Extra' in pdf.trailer)
l = pdf.Root.List
print(len(l), repr(l[0]), repr(l[1].read_bytes()), l[1].objgen == pdf.Root.Blob.objgen)
)"),
            "True False /Name 12 -1.5 b'AB' Hello 1e5 False False\n"
            "2 pikepdf.Dictionary({\n  \"/Raw\": 1\n}) b'a\\x00b' True\n");
}

// A signed document can only be extended, so an edit reaches the file only through an object that
// is marked changed.
TEST_F(Explorer, EditsOfASignedDocumentReachTheUpdate) {
  Pki pki;
  pki.Issue("signer");
  Signer signer(pki, "signer");
  Open(signer.Sign(fixture_));
  // Each change is in an indirect object of its own: the contents, Info, the page, the catalog.
  ASSERT_DONE(explorer_, VM_EXPLORER_DO_SET_OBJECT_DATA, {"/Root/Pages/Kids[0]/Contents", "BT ET"});
  Select("/Info/Count");
  // The value is left on the node, so it is the save that has to commit it and mark Info as
  // changed.
  explorer_.Set(VM_EXPLORER_SELECTED_OBJECT + VM_OBJECT_VALUE, "8");
  ASSERT_DONE(explorer_, VM_EXPLORER_DO_ADD_PRIMITIVE, {"/Root/Pages/Kids[0]", "Mark", "/M"});
  ASSERT_DONE(explorer_, VM_EXPLORER_DO_REMOVE_OBJECT, {"/Root/Data"});
  EXPECT_EQ(SaveAndAsk("p = pdf.pages[0]\n"
                       "print(p.Contents.read_bytes(), pdf.trailer.Info.Count, p.Mark,"
                       " '/Data' in pdf.Root)"),
            "b'BT ET' 8 /M False\n");
  // One entry that is true: the document still has its single signature, and pdfsig accepts it
  // after the update.
  EXPECT_EQ(AskPdfsig(dir_, "out.pdf"), std::vector<bool>{true});
}

TEST_F(Explorer, AnswersTheInterfaceAsDocumented) {
  // The setting belongs to the encrypter, and the explorer refuses a name it does not know instead
  // of ignoring it.
  EXPECT_EQ(explorer_.Do(VM_EXPLORER_DO_CONFIG, {"OwnerPassword=x"}), -1);
  EXPECT_EQ(explorer_.error(), "Unknown config setting.");
  EXPECT_EQ(explorer_.Do(VM_EXPLORER_DO_CONFIG, {"EnforcePDFA"}), -1);
  // Both the answer and the stored error code must be 0, so the failure of the Config calls above
  // may not linger.
  for (int method : {12, 19}) {
    EXPECT_EQ(explorer_.Do(method), 0);
    EXPECT_EQ(explorer_.api.last_error_code(explorer_.handle), 0);
  }
  // Without a document the trailer is a node without an object.
  Select("/");
  EXPECT_EQ(Selected(), 1);
  EXPECT_EQ(SelectedInt(VM_OBJECT_OBJECT_TYPE), otNone);

  Open(fixture_);
  Select("/Root");
  // A marker value: the call with index -1 below gets its address and must leave it alone.
  int64_t untouched = 77;
  // One node is selected, so 1 is the first index out of bounds. The answer must be an empty
  // string and not null, with the failure visible only in the last error.
  const auto* empty = static_cast<const char*>(explorer_.api.get(
      explorer_.handle, VM_EXPLORER_SELECTED_OBJECT + VM_OBJECT_PATH, 1, nullptr, nullptr));
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  EXPECT_EQ(explorer_.api.last_error_code(explorer_.handle), 432);
  EXPECT_EQ(explorer_.error(), "Invalid RootObjectIndex, (out of bounds).");
  explorer_.api.get(explorer_.handle, VM_EXPLORER_ROOT_OBJECT + VM_OBJECT_OFFSET, -1, nullptr,
                    &untouched);
  EXPECT_EQ(untouched, 77);
  // Checking the same bad index ahead of time gives 280, not the 432 that reading it leaves
  // behind.
  EXPECT_EQ(
      explorer_.api.check_index(explorer_.handle, VM_EXPLORER_SELECTED_OBJECT + VM_OBJECT_VALUE, 1),
      280);
  // The count is a single value, so the index 9 is ignored.
  EXPECT_EQ(explorer_.api.check_index(explorer_.handle, VM_EXPLORER_SELECTED_OBJECT_COUNT, 9), 0);
  // The path of a node can only be read.
  EXPECT_EQ(
      explorer_.api.set(explorer_.handle, VM_EXPLORER_ROOT_OBJECT + VM_OBJECT_PATH, 0, "x", 1), -1);

  ASSERT_DONE(explorer_, VM_EXPLORER_DO_RESET);
  EXPECT_EQ(explorer_.Int(VM_EXPLORER_ROOT_OBJECT_COUNT), 0);
  ASSERT_DONE(explorer_, VM_EXPLORER_DO_CREATE_NEW);
  // A new document already has three entries in its trailer, whereas the reset before it leaves
  // none.
  EXPECT_EQ(explorer_.Int(VM_EXPLORER_ROOT_OBJECT_COUNT), 3);
}

// The entry that a path names goes, also where another entry holds the same object; an integer
// keeps its 64 bits, and one past them is refused rather than cut.
TEST_F(Explorer, RemovesTheEntryItsPathNames) {
  // A and B refer to the same stream, and the array holds the name a twice, so a removal that
  // searched by object or value could hit the wrong entry.
  dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('fixture.pdf')
data = pdf.Root.Data
pdf.Root.Pair = pikepdf.Dictionary(A=data, B=data)
a, b = pikepdf.Name.a, pikepdf.Name.b
pdf.Root.Arr = pikepdf.Array([a, b, a, 7])
pdf.save('pair.pdf')
)");
  Open(dir_.Read("pair.pdf"));
  ASSERT_DONE(explorer_, VM_EXPLORER_DO_REMOVE_OBJECT, {"/Root/Pair/B"});
  // The second a has to go, leaving a, b, 7; removing the first equal element would leave b, a, 7.
  ASSERT_DONE(explorer_, VM_EXPLORER_DO_REMOVE_OBJECT, {"/Root/Arr[2]"});
  // 12345678901234 is above 2147483647, and the -9000000000 below is under -2147483648, so both
  // would be damaged by 32-bit storage.
  ASSERT_EQ(
      explorer_.Do(VM_EXPLORER_DO_ADD_OBJECT, {"/Root", otInteger, "Big", "12345678901234", 0}), 0)
      << explorer_.error();
  ASSERT_EQ(explorer_.Do(VM_EXPLORER_DO_ADD_OBJECT, {"/Root", otInteger, "Low", "-9000000000", 0}),
            0)
      << explorer_.error();
  // Thirty digits exceed the 64-bit maximum of 9223372036854775807, and the refusal must leave no
  // entry behind, which the saved file confirms.
  EXPECT_EQ(explorer_.Do(VM_EXPLORER_DO_ADD_OBJECT,
                         {"/Root", otInteger, "Huge", "123456789012345678901234567890", 0}),
            202);
  EXPECT_EQ(explorer_.error(), "Integer value is out of range.");
  EXPECT_EQ(SaveAndAsk("r = pdf.Root\n"
                       "print(sorted(r.Pair.keys()), r.Pair.A.objgen == r.Data.objgen)\n"
                       "print([str(x) for x in r.Arr], int(r.Big), int(r.Low), '/Huge' in r)"),
            "['/A'] True\n['/a', '/b', '7'] 12345678901234 -9000000000 False\n");
}

}  // namespace
}  // namespace vellumark::test
