/*
 * Checks signing from the first save to the removal of signatures, mostly by saving through an
 * Engine and opening the result in another. The Signing tests cover appending against rewriting,
 * temporary files, fields, widget placement, deferred values and the digest taken while writing.
 * The Coverage tests patch a signed file without changing its length, so that its offsets still
 * hold, and ask whether a signature still covers it. The Unsigning test removes signatures, either
 * all of them or one of two. Validity is mostly judged by pdfsig, and structure by qpdf.
 */
#include "document/fixtures.h"
#include "document/signature_value.h"

namespace vellumark::test {
namespace {

std::string Signed(std::string_view pdf) {
  Engine engine(pdf);
  engine.Sign();
  return engine.Save();
}

// The call must succeed even when the answer is no; starting from false, an answer that was not
// set counts as not covered.
bool IsCovered(const SignatureDictionary& signature) {
  bool covered = false;
  EXPECT_OK(signature.IsWholeDocumentCovered(covered));
  return covered;
}

bool IsIntact(const SignatureDictionary& signature) {
  bool valid = false;
  EXPECT_OK(signature.Verify(false, valid));
  return valid;
}

// Covers plain cross-reference tables, object streams and linearized files, each with the working
// copy in memory and in a folder.
TEST(Signing, ExtendsEveryKindOfFile) {
  for (const std::string options : {"", "--object-streams=generate", "--linearize"}) {
    for (const bool use_files : {false, true}) {
      SCOPED_TRACE(options + (use_files ? " with TempPath" : ""));
      const TempDir folder;
      const std::string plain = Judge("qpdf " + options + " in.pdf -", OnePage()).out;
      const std::string once = Signed(plain);
      // An appended revision leaves the old bytes untouched, which is what keeps earlier
      // signatures valid.
      EXPECT_TRUE(once.starts_with(plain));

      Engine engine(once);
      if (use_files) engine.document.settings().temp_path = folder.path();
      // Two signatures and an attachment are queued for one save; with the signature already in
      // the file that makes three.
      engine.Sign().invisible = true;
      engine.Sign();
      engine.Attach("note.txt", "in a revision of its own");
      const std::string thrice = engine.Save();
      EXPECT_TRUE(thrice.starts_with(once));
      EXPECT_EQ(ValidSignatures(thrice), 3);
      EXPECT_TRUE(IsSound(thrice));
      // The flag converts to 1 or 0: one working file with TempPath and none without it. Closing
      // the document must remove it, hence the second listing below.
      EXPECT_EQ(ListFiles(folder.path()).size(), use_files);
      engine.document.Close();
      EXPECT_TRUE(ListFiles(folder.path()).empty());

      Engine reader(thrice);
      ASSERT_EQ(reader.document.GetSignatureCount(), 3);
      EXPECT_EQ(reader.document.GetSignature(2)->field_name, "Signature3");
      // Index 1 is not the last signature, and still counts as covering: a later signature does
      // not take that away from an earlier one.
      EXPECT_TRUE(IsCovered(*reader.document.GetSignature(1)));
      reader.output.OpenMemory();
      EXPECT_OK(reader.document.GetSignature(0)->CopySignedRevision(reader.output));
      // The first signature's revision is the file as it was before the second save, byte for
      // byte.
      EXPECT_EQ(reader.output.data(), once);
    }
  }
}

TEST(Signing, RewritesOnlyAnUnsignedFileFirst) {
  const std::string once = Signed(OnePage());
  const struct {
    std::string input;
    // With a full rewrite requested, only the unsigned input may lose its original bytes. The
    // third input has a misspelled key of the same length: its signature cannot be read, but
    // rewriting would still destroy it, so the file must be kept.
    bool kept;
  } kCases[] = {{OnePage(), false}, {once, true}, {Replaced(once, "/Filter", "/Fi1ter"), true}};
  for (const auto& c : kCases) {
    Engine engine(c.input);
    engine.document.file().flags().needs_full_rewrite = true;
    engine.Sign();
    EXPECT_EQ(engine.Save().starts_with(c.input), c.kept);
  }
  Engine unreadable(kCases[2].input);
  EXPECT_TRUE(unreadable.log.starts_with("Ignore invalid signature: \n"));
  // The signature value shows only its beginning and its length.
  const size_t contents = kCases[2].input.find("/Contents <") + 10;
  const size_t end = kCases[2].input.find('>', contents);
  const std::string value = kCases[2].input.substr(contents, end + 1 - contents);
  ASSERT_GT(value.size(), 1000u);
  EXPECT_EQ(unreadable.log.find(value), std::string::npos);
  // The first 65 characters are the bracket and 64 hexadecimal digits, or 32 bytes of the value.
  EXPECT_NE(unreadable.log.find(value.substr(0, 65) + "... (" + std::to_string(value.size()) +
                                " characters)"),
            std::string::npos);
  EXPECT_TRUE(unreadable.Save().starts_with(kCases[2].input));
}

// A rewrite needs a working file. It goes to TempPath when that is set, and otherwise to the
// folder passed to Save.
TEST(Signing, RewritesIntoTheFolderOfTheSave) {
  for (const bool with_temp_path : {false, true}) {
    SCOPED_TRACE(with_temp_path ? "with TempPath" : "without TempPath");
    const TempDir beside_output, temp_path;
    Engine engine(OnePage());
    if (with_temp_path) engine.document.settings().temp_path = temp_path.path();
    engine.document.file().flags().needs_full_rewrite = true;
    engine.Sign();
    // Saves directly, because the Engine's own Save passes no folder.
    engine.output.OpenMemory();
    ASSERT_OK(engine.document.Save(engine.output, beside_output.path())) << engine.error_text();
    EXPECT_EQ(ValidSignatures(std::string(engine.output.data())), 1);
    // The rewritten document is the working copy until the document is closed.
    EXPECT_EQ(ListFiles(beside_output.path()).size(), !with_temp_path);
    EXPECT_EQ(ListFiles(temp_path.path()).size(), with_temp_path);
    engine.document.Close();
    EXPECT_TRUE(ListFiles(beside_output.path()).empty());
    EXPECT_TRUE(ListFiles(temp_path.path()).empty());
  }
}

TEST(Signing, CanBeRepeatedAfterFailureAndSuccess) {
  Engine engine(OnePage());
  SignatureDictionary& signature = engine.Sign();
  // 1500 bytes asked for by the handler minus 1500 leaves no room, so the finished signature
  // cannot fit.
  signature.extra_space = -OpensslHandler::kWindow;
  EXPECT_EQ(engine.TrySave(), error::kSignatureTooLarge);
  // The failed save leaves the signature queued, so correcting the same object and saving again is
  // enough.
  signature.extra_space = 0;
  EXPECT_EQ(ValidSignatures(engine.Save()), 1);

  engine.Sign();
  // The target already holds 100000 other bytes. Ending in %%EOF shows that nothing of them is
  // left behind the new document.
  const std::string path = Tools().Write("out.pdf", std::string(100000, 'x'));
  ASSERT_OK(engine.output.OpenFile(path, OpenMode::kUpdate));
  ASSERT_OK(engine.document.Save(engine.output));
  const std::string pdf = ReadFile(path);
  EXPECT_TRUE(pdf.ends_with("%%EOF\r\n"));
  EXPECT_EQ(ValidSignatures(pdf), 2);
  // Two signatures and two byte ranges: the failed attempt left no third one in the file.
  EXPECT_EQ(CountOf(pdf, "/ByteRange"), 2);
  // Each widget must be listed once, also after saving twice from the same document.
  EXPECT_EQ(Engine(pdf).document.pages()[0].dictionary()->Find<PdfArray>("Annots")->Count(), 2);
}

// An invisible widget joins its page's Annots only when the signature options ask for it.
TEST(Signing, ListsAnInvisibleWidgetInItsPageOnRequest) {
  // The signature has to be valid in both cases; only the page's list of annotations may differ.
  for (const int options : {0, kSignatureAnnotateInvisible}) {
    SCOPED_TRACE(options);
    Engine engine(OnePage());
    SignatureDictionary& signature = engine.Sign();
    signature.invisible = true;
    signature.options = options;
    const std::string pdf = engine.Save();
    EXPECT_EQ(ValidSignatures(pdf), 1);
    // qpdf follows the widget from the page, independently of how the library lists it.
    const std::string listed = Judge("qpdf --show-object=3 in.pdf", pdf).out;
    EXPECT_EQ(listed.find("/Annots") != std::string::npos, options != 0) << listed;
  }
}

TEST(Signing, CertifiesAndReadsItAllBack) {
  // Object 5 serves both as the form's default resources and as the page's resources, and the
  // field list starts empty.
  Engine engine(OnePage("/AcroForm<</Fields[]/DR 5 0 R>>", "/Annots[4 0 R]/Resources 5 0 R",
                        {"<</Type/Annot/Subtype/Text/Rect[0 0 9 9]>>", "<</ProcSet[/PDF]>>"}));
  engine.document.settings().assembly_options = kAssemblyFormResources;
  SignatureDictionary& made = engine.Sign();
  made.reference_kind = ReferenceKind::kCertification;
  made.doc_mdp_permission = LockPermission::kFillForms;
  made.signer_name = "Zoë";
  // Milliseconds since 1970: 1704153600 seconds is the start of 2 January 2024, and the remaining
  // 11045 are 3 hours, 4 minutes and 5 seconds. This gives the date string expected below.
  made.signing_time = {1704164645000};
  // The explicit length keeps the zero byte; built from the literal alone, the string would end
  // after "a".
  made.attached_data = std::string("a\0b", 3);
  made.build_properties.app.r_ex = "1.0";
  made.build_properties.filter.pre_release = false;
  const std::string pdf = engine.Save();
  EXPECT_EQ(ValidSignatures(pdf), 1);
  EXPECT_TRUE(IsSound(pdf));
  EXPECT_EQ(CountOf(pdf, "(D:20240102030405Z)"), 1);
  EXPECT_EQ(CountOf(pdf, "/NM"), 1);
  // The input names /ProcSet once, so two leaves room for just one further copy of the shared
  // resources.
  EXPECT_EQ(CountOf(pdf, "/ProcSet"), 2);

  Engine reader(pdf);
  const SignatureDictionary& read = *reader.document.GetSignature(0);
  EXPECT_TRUE(IsIntact(read));
  // The catalog must point to the signature dictionary itself, not to an equal copy.
  EXPECT_EQ(reader.Catalog().Find<PdfDictionary>("Perms")->Find("DocMDP"), read.dictionary_object);
  EXPECT_EQ(read.reference_kind, ReferenceKind::kCertification);
  EXPECT_EQ(read.doc_mdp_permission, LockPermission::kFillForms);
  EXPECT_EQ(read.signer_name, "Zoë");
  EXPECT_EQ(read.attached_data, made.attached_data);
  EXPECT_EQ(read.build_properties.app, made.build_properties.app);
  EXPECT_EQ(read.build_properties.filter, made.build_properties.filter);
  ASSERT_EQ(read.references.size(), 2);
  const SignatureReference& lock = read.references[1];
  EXPECT_EQ(lock.fields, StringArray{"Signature1"});
  // The recorded place must cut exactly the string out of the file: the 16 bytes of the handler's
  // constant digest are 32 hexadecimal digits, plus two brackets.
  EXPECT_EQ(pdf.substr(lock.digest_location_offset, lock.digest_location_length),
            "<7369787465656E2062797465732E2E2E>");

  // A document takes one certification. The second is accepted when queued and refused by the
  // save.
  reader.Sign().reference_kind = ReferenceKind::kCertification;
  EXPECT_EQ(reader.TrySave(), error::kSecondCertification);
}

TEST(Signing, FillsAnExistingFieldAndKeepsItsLock) {
  // The input is awkward on purpose: Annots holds a null and a reference to an object that does
  // not exist, the Rect names its right corner first, and one of its numbers is the indirect
  // object 6.
  Engine engine(OnePage("/AcroForm<</Fields[4 0 R]>>", "/Annots[null 5 0 R 99 0 R]",
                        {"<</FT/Sig/T(form)/Kids[5 0 R]>>",
                         "<</Parent 4 0 R/T(boss)/Subtype/Widget/Rect[200 6 0 R 50 20]/AP<<>>"
                         "/SV<</Ff 513/DigestMethod[/SHA256/MD5]>>"
                         "/Lock<</Action/Include/Fields[<FEFF00C4>]>>>>",
                         "100"}));
  ASSERT_EQ(engine.document.GetSignatureFieldCount(), 1);
  const SignatureField* field = nullptr;
  // Index 1 equals the count, so it is the first one out of range.
  EXPECT_EQ(engine.document.GetSignatureField(1, field), error::kIndexOutOfBounds);
  ASSERT_OK(engine.document.GetSignatureField(0, field));
  EXPECT_EQ(field->full_name, "form.boss");
  // Object 6 is 100, so the Rect reads [200 100 50 20]. Put in order, its left is 50 and its
  // bottom 20, with a width of 200 - 50 = 150 and a height of 100 - 20 = 80.
  EXPECT_EQ(std::tuple(field->page, field->left, field->bottom, field->width, field->height),
            std::tuple(0, 50, 20, 150, 80));
  // 513 is 512 + 1, and only the 1 is kept; likewise MD5 is dropped from the digest methods below.
  EXPECT_EQ(field->seed.flags, 1);
  EXPECT_EQ(field->seed.digest_methods, StringArray{"SHA256"});

  // Queues a new field without a signature beside the one that fills "form.boss", so the result
  // has one valid signature.
  engine.Sign().empty_field = true;
  ASSERT_OK(engine.document.ApplySignatureField(0, engine.Sign()));
  const std::string pdf = engine.Save();
  EXPECT_EQ(ValidSignatures(pdf), 1);

  Engine reader(pdf);
  // One field again, but not the same one: the filled field is no longer counted, and the new
  // empty one is.
  EXPECT_EQ(reader.document.GetSignatureFieldCount(), 1);
  const SignatureDictionary& read = *reader.document.GetSignature(0);
  EXPECT_EQ(read.full_field_name, "form.boss");
  EXPECT_EQ(read.appearance.width, 150);
  // The lock names the field as <FEFF00C4>, which is UTF-16 with a byte order mark and decodes to
  // "Ä".
  EXPECT_EQ(read.lock_fields, StringArray{"Ä"});
  // The Lock dictionary has no permission entry, so this is the value read in its absence.
  EXPECT_EQ(read.lock_permission, LockPermission::kFillFormsAndAnnotate);
}

TEST(Signing, PlacesTheWidgetAsThePageIsDisplayed) {
  using enum PositionAnchor;
  // Offsets count from the anchor corner as the reader sees the page, and rect is in unrotated
  // page units. Bottom right at 0 degrees ends at 612 - 10 = 602 and starts 200 before that, at
  // 402. Bottom left at 90 degrees swaps the sides: 50 wide from 612 - 20 - 50 = 542, and 200 high
  // from 10. Without an anchor the default appearance applies, a square of 70.
  const struct {
    int page_rotation;
    std::optional<PositionAnchor> anchor;
    PdfRectangle rect;
  } kCases[] = {
      {0, {}, {487, 677, 557, 747}},          {90, {}, {45, 667, 115, 737}},
      {0, kNone, {10, 20, 210, 70}},          {0, kBottomRight, {402, 20, 602, 70}},
      {90, kBottomLeft, {542, 10, 592, 210}}, {180, kTopLeft, {402, 20, 602, 70}},
      {-90, kTopRight, {542, 10, 592, 210}},  {90, kCenter, {261, 306, 311, 506}},
  };
  for (const auto& c : kCases) {
    Engine engine(OnePage("", "/Rotate " + std::to_string(c.page_rotation)));
    SignatureDictionary& signature = engine.Sign();
    signature.empty_field = true;
    if (c.anchor) {
      signature.appearance = {.width = 200,
                              .height = 50,
                              .offset_x = 10,
                              .offset_y = 20,
                              .position_anchor = *c.anchor,
                              .auto_size = false,
                              .auto_position = false};
    }
    engine.Save();
    // The reference from Sign is still good after the save, which has by then filled in
    // dictionary_object.
    EXPECT_EQ(PdfRectangle::Read(signature.dictionary_object->Find<PdfArray>("Rect")), c.rect)
        << c.page_rotation;
    // 132 is 128 + 4, the PDF annotation flags Locked and Print.
    EXPECT_EQ(signature.dictionary_object->FindInteger("F"), 132);
  }
}

TEST(Signing, LeavesPagesAloneThatShareTheAnnotations) {
  // The three pages refer to one array, object 6. Adding a widget to that array in place would
  // show it on all of them.
  const std::string page = "<</Type/Page/Parent 2 0 R/Annots 6 0 R>>";
  for (const std::vector<int>& pages : {std::vector{0}, std::vector{0, 2, 2}}) {
    Engine engine(AssemblePdf({"<</Type/Catalog/Pages 2 0 R>>",
                               "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3>>", page, page, page,
                               "[<</Subtype/Text>>]"}));
    engine.Sign().appearance.pages = pages;
    Engine reader(engine.Save());
    std::vector<int> counts;
    for (const PageRecord& record : reader.document.pages()) {
      counts.push_back(record.dictionary()->Find<PdfArray>("Annots")->Count());
    }
    // Page 1 is not asked for and keeps its single annotation. Page 2 is named twice in the second
    // case but gains one widget, not two.
    EXPECT_EQ(counts, (std::vector{2, 1, pages.size() > 1 ? 2 : 1}));
  }
}

TEST(Signing, CompletesAndReplacesAValueInPlace) {
  Engine engine(OnePage());
  // The handler belongs to the Engine's list, so this reference outlives the reopening below, and
  // with it the digested bytes that are signed later.
  auto& handler = static_cast<OpensslHandler&>(*engine.Sign().handler);
  handler.set_deferred_mode(DeferredMode::kWholeCms);
  const std::string waiting = engine.Save();
  // The saved file has its window, but no signature in it yet.
  EXPECT_EQ(ValidSignatures(waiting), 0);

  ASSERT_OK(engine.Open(waiting));
  // One byte more than the handler's window. The value is turned down, and a fitting one can still
  // be set afterwards.
  engine.document.SetRemoteSignatureValue(std::string(OpensslHandler::kWindow + 1, 'x'));
  EXPECT_EQ(engine.TrySave(), error::kNoRemoteSignature);
  engine.document.SetRemoteSignatureValue(SignWithOpenssl(handler.data()));
  const std::string complete = engine.Save();
  // The value is written into the window already there, so no revision is added and the size stays
  // the same.
  EXPECT_EQ(complete.size(), waiting.size());
  EXPECT_EQ(ValidSignatures(complete), 1);

  ASSERT_OK(engine.Open(complete));
  // The window no longer holds only zeros, so DetectDeferredMode does not mark the signature as
  // waiting.
  EXPECT_EQ(engine.document.FindDeferredSignature(), nullptr);
  ASSERT_TRUE(IsIntact(*engine.document.GetSignature(0)));
  ASSERT_OK(engine.document.GetSignature(0)->UpdateSignatureValue());
  // Once a value has been updated in place, removing its signature is refused until the change is
  // saved.
  EXPECT_EQ(engine.document.QueueUnsign(0, UnsignKind::kRemoveField), error::kSignatureUpdated);
  const std::string replaced = engine.Save();
  // ECDSA draws a fresh random number for each signature, so the same bytes signed again give a
  // different value.
  EXPECT_NE(replaced, complete);
  EXPECT_EQ(ValidSignatures(replaced), 1);
}

// The handler's digest is the data itself, so a byte that is missing, doubled or out of date shows
// up in the comparison.
TEST(Signing, DigestsWhatTheOutputHoldsWhateverTheOrderOfItsWrites) {
  struct Write {
    int64_t offset;
    std::string_view bytes;
  };
  const struct {
    std::string_view name;
    // Bytes below this offset are digested as they are written. The copy in pieces crosses it at
    // 10 within its second write, so reading goes on from 10. Going back to write at 5 makes what
    // was digested outdated, and a first write at 2 leaves a gap, so both start again from 0.
    // Writing at 6 with a limit of 4 does no harm.
    int64_t limit;
    std::vector<Write> writes;
    int64_t end;
    /// Where the digest goes on after the writes: 0 when it has to read all.
    int64_t from;
  } cases[] = {
      {"a copy, then the objects", 10, {{0, "0123456789"}, {10, "abcdef"}}, 13, 10},
      {"a copy in pieces", 10, {{0, "0123"}, {4, "456789ab"}}, 12, 10},
      {"a window filled after the copy", 4, {{0, "0123456789"}, {6, "X"}}, 8, 4},
      {"a copy overwritten", 10, {{0, "0123456789"}, {10, "abc"}, {5, "X"}}, 12, 0},
      {"a gap before the first write", 10, {{2, "23456789ab"}}, 12, 0},
      {"a range shorter than the copy", 10, {{0, "0123456789"}}, 6, 0},
      {"nothing watched", 0, {{0, "0123456789"}}, 8, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigurableObject owner;
    OpensslHandler handler(&owner);
    PdfDataStream out(&owner);
    out.OpenMemory();
    // No case expects -1, so a Resume that leaves the value alone is noticed.
    int64_t from = -1;
    {
      SigningDigest digest(handler, out, c.limit);
      for (const Write& write : c.writes) {
        ASSERT_OK(out.Seek(write.offset));
        ASSERT_OK(out.Write(write.bytes));
      }
      ASSERT_OK(digest.Resume(c.end, from));
      // Written while the digest object still exists: after Resume, further output must not reach
      // the handler.
      ASSERT_OK(out.Write("after the digest"));
    }
    EXPECT_EQ(from, c.from);
    // Adds the rest to what the handler already has. In the first case 10 bytes are there and the
    // range {10, 3} completes the 13.
    ASSERT_OK(DigestFileRange(out, handler, {from, c.end - from}));
    ByteString digested;
    ASSERT_OK(handler.FinishDigest(digested));
    EXPECT_EQ(digested.view(), out.data().substr(0, static_cast<size_t>(c.end)));
  }
}

TEST(Coverage, AllowsNothingButTheHexStringInTheGap) {
  const std::string pdf = Signed(OnePage());
  // The ranges are copied out, because the Engine is a temporary that ends with this statement.
  const std::vector<ByteRange> ranges = Engine(pdf).document.GetSignature(0)->byte_ranges;
  // The gap runs from the end of the first range, at the "<", to the start of the second, just
  // behind the ">".
  const auto first = static_cast<size_t>(ranges[0].length);
  const auto second = static_cast<size_t>(ranges[1].offset);
  // Replaces as many bytes as the text has, so no offset in the file moves.
  const auto patched = [&](size_t at, std::string_view text) {
    return std::string(pdf).replace(at, text.size(), text);
  };
  const auto with_ranges = [&](const auto&... numbers) {
    ByteString text = Concat('[', Concat(numbers, ' ')..., ']');
    // Padding to 46 characters overwrites the old array in place. The text must not be longer than
    // that, or the subtraction goes below zero.
    text.AppendRepeated(46 - text.size(), ' ');
    return patched(pdf.find("[0 ", second), text);
  };
  const size_t rest = pdf.size() - second;
  // Each case must still be read as a signature and then fail the coverage test. ">/X<00>" has 7
  // characters and is put 7 before the end of the gap, so the string closes early and a foreign
  // entry fills the space up to the second range.
  const struct {
    const char* name;
    std::string pdf;
  } kCases[] = {
      {"foreign bytes in the string", patched(second - 20, "9 0 obj")},
      {"an entry behind a short string", patched(second - 7, ">/X<00>")},
      {"a literal string", patched(first, "(").replace(second - 1, 1, ")")},
      {"a range that skips the header", with_ranges(9, first - 9, second, rest)},
      {"a wider gap", with_ranges(0, first, second + 1, rest - 1)},
      {"a range that stops before the end", with_ranges(0, first, second, rest - 20)},
      {"three ranges", with_ranges(0, first, second, rest, 0, 0)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Engine engine(c.pdf);
    ASSERT_EQ(engine.document.GetSignatureCount(), 1);
    // The file chooses its kind, so no kind may lift the test.
    engine.document.GetSignature(0)->reference_kind = ReferenceKind::kUsageRights;
    EXPECT_FALSE(IsCovered(*engine.document.GetSignature(0)));
  }
  // The unchanged numbers written the same way still cover the file, so the failures above come
  // from the numbers and not from the patching.
  EXPECT_TRUE(IsCovered(*Engine(with_ranges(0, first, second, rest)).document.GetSignature(0)));
  // Offset 7 is the last digit of the version in the header, a signed byte that can change without
  // harm to the structure.
  EXPECT_FALSE(IsIntact(*Engine(patched(7, "6")).document.GetSignature(0)));
  // A date that cannot be parsed leaves the default time, and the signature is still read.
  EXPECT_EQ(Engine(Replaced(pdf, "(D:", "(?:")).document.GetSignature(0)->signing_time, DateTime());
}

// A signed file may hold 2 GiB and more, so every offset and length is read in 64 bits: here they
// pass the end of the file, and the signature is read, but neither covers the file nor is valid.
TEST(Coverage, ReadsEveryOffsetAndLengthInSixtyFourBits) {
  const std::string pdf = Signed(OnePage());
  const size_t at = pdf.find("[0 ", pdf.find("/ByteRange"));
  const auto with_ranges = [&](std::string_view numbers) {
    std::string text = "[" + std::string(numbers) + "]";
    // Pads the array like the helper in the test before, but would cut off a longer text instead.
    text.resize(46, ' ');
    return std::string(pdf).replace(at, text.size(), text);
  };
  constexpr int64_t k2To31 = int64_t{1} << 31;
  constexpr int64_t k2To32 = int64_t{1} << 32;
  // Cut to 32 bits, 4294967306 would become 10, just where the first range ends, and 4294967296
  // would become 0. The fraction .5 rounds up to the next whole number.
  const struct {
    const char* numbers;
    ByteRange second;
  } kRead[] = {
      {"0 10 20 2147483648", {20, k2To31}},
      {"0 10 4294967296 30", {k2To32, 30}},
      {"0 10 4294967306 4294967296", {k2To32 + 10, k2To32}},
      {"0 10 20 4294967296.5", {20, k2To32 + 1}},
      {"0 10 20 999999999999999999", {20, 999'999'999'999'999'999}},
  };
  for (const auto& c : kRead) {
    SCOPED_TRACE(c.numbers);
    Engine engine(with_ranges(c.numbers));
    ASSERT_EQ(engine.document.GetSignatureCount(), 1);
    const SignatureDictionary& signature = *engine.document.GetSignature(0);
    ASSERT_EQ(signature.byte_ranges.size(), 2U);
    EXPECT_EQ(signature.byte_ranges[0].length, 10);
    EXPECT_EQ(signature.byte_ranges[1].offset, c.second.offset);
    EXPECT_EQ(signature.byte_ranges[1].length, c.second.length);
    EXPECT_FALSE(IsCovered(signature));
    EXPECT_FALSE(IsIntact(signature));
  }
  // Numbers that no file can hold, or none: "Invalid signature information.", and no signature.
  for (const char* numbers :
       {"0 10 20 -1", "0 10 20 99999999999999999999", "0 10 20 1e9", "0 10 20 /Big", "0 10 20"}) {
    SCOPED_TRACE(numbers);
    Engine engine(with_ranges(numbers));
    EXPECT_FALSE(engine.document.HasSignatures());
    EXPECT_NE(engine.log.find("Invalid signature information."), std::string::npos);
  }
}

// Both widgets are children of one field and share the appearance in object 7; the structure tree
// refers to the first. Removal has to follow each of these links.
TEST(Unsigning, RemovesSiblingsAndEveryReferenceToThem) {
  const std::string widget =
      "<</Type/Annot/Subtype/Widget/Parent 4 0 R/Rect[0 0 9 9]/AP<</N 7 0 R>>";
  Engine signer(
      OnePage("/AcroForm<</Fields[4 0 R]>>/StructTreeRoot<</K[<</Type/OBJR/Obj 5 0 R>>]>>",
              "/Annots[5 0 R 6 0 R]",
              {"<</FT/Sig/T(all)/Kids[5 0 R 6 0 R]>>", widget + "/T(a)>>", widget + "/T(b)>>",
               "<</Length 0>>stream\nendstream"}));
  // Filling field 0 does not move field 1 before the save, so the indexes can be counted up.
  for (int i = 0; i < 2; ++i) ASSERT_OK(signer.document.ApplySignatureField(i, signer.Sign()));
  signer.document.GetSignature(0)->reference_kind = ReferenceKind::kCertification;
  const std::string pdf = signer.Save();
  ASSERT_EQ(ValidSignatures(pdf), 2);

  using enum UnsignKind;
  for (const UnsignKind kind : {kRemoveField, kKeepField, kKeepAppearance}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // Index 0 is queued each time, because a queued signature leaves the list and the next one
    // moves up.
    Engine engine(pdf);
    while (engine.document.HasSignatures()) ASSERT_OK(engine.document.QueueUnsign(0, kind));
    const std::string plain = engine.Save();
    EXPECT_TRUE(IsSound(plain));
    // An appended revision would still contain the old keys, so their absence shows that the file
    // was rewritten.
    for (const char* gone : {"/ByteRange", "/V ", "/DocMDP"}) EXPECT_EQ(CountOf(plain, gone), 0);
    EXPECT_EQ(CountOf(plain, "/Widget"), kind == kRemoveField ? 0 : 2);
    // The structure tree's reference must go together with its widget, or it would point to
    // nothing.
    EXPECT_EQ(CountOf(plain, "/OBJR"), kind != kRemoveField);
    // The shared appearance is the only stream in the input, and it survives only when appearances
    // are kept.
    EXPECT_EQ(CountOf(plain, "endstream"), kind == kKeepAppearance);
  }

  // The first one stays, with the appearance that both shared.
  Engine engine(pdf);
  ASSERT_OK(engine.document.QueueUnsign(1, kRemoveField));
  engine.Attach("first.txt", "a revision before the unsigning");
  const std::string rest = engine.Save();
  // With one signature staying, the file may only be extended, unlike the complete removal above.
  EXPECT_TRUE(rest.starts_with(pdf));
  EXPECT_EQ(ValidSignatures(rest), 1);
  Engine reader(rest);
  ASSERT_EQ(reader.document.GetSignatureCount(), 1);
  EXPECT_TRUE(IsCovered(*reader.document.GetSignature(0)));
  // Object 7 must outlive the removed widget, since the remaining one still draws with it.
  EXPECT_TRUE(PdfReference::Create(reader.document.file(), {7, 0}).IsResolvable());
}

}  // namespace
}  // namespace vellumark::test
