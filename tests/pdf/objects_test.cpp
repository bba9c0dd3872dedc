/*
 * Checks the object model piece by piece: how strings, names and numbers are decoded and written,
 * how containers compose their text, how references reach and mark their targets, and how the
 * lists and tables of numbered objects behave. Objects are made inside a PdfFile, which also
 * supplies the line break used in their text. Where an indirect object or a saved update matters,
 * a document comes from MakePdf, whose first extra body is object 4, and is read back through
 * LoadedPdf.
 */
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "pdf/objects/number_table.h"

namespace vellumark::test {
namespace {

using namespace std::string_view_literals;

TEST(PdfString, DecodesBothForms) {
  // A literal ends at the parenthesis that balances the first, so (a)b) gives only a. Octal
  // escapes take up to three digits: \1012 is A and 2, \18 is byte 1 and an 8, and \777 keeps its
  // low 8 bits, FF. An unknown escape loses its backslash, and a raw line break of any kind
  // becomes \n. An odd hex digit is filled up with 0, so 414 gives 41 40. Unterminated tokens and
  // dictionaries give an empty string.
  const std::pair<std::string_view, std::string_view> kCases[] = {
      {"(a(b)c)", "a(b)c"},
      {"(a)b)", "a"},
      {R"((\101\1012\18\777))", "AA2\0018\xFF"},
      {"(a\\\r\nb)", "ab"},
      {"(a\r\nb\rc)", "a\nb\nc"},
      {R"((\n\b\q\)))", "\n\bq)"},
      {"(abc", ""},
      {"(ab\\", ""},
      {"<414>", "A@"},
      {"<00fF>", "\0\xFF"sv},
      {"<41", ""},
      {"<<41>>", ""},
  };
  for (const auto& [token, bytes] : kCases) EXPECT_EQ(PdfString::Decode(token), bytes) << token;
}

TEST(PdfString, EncodesEveryByteReversibly) {
  EXPECT_EQ(PdfString::Encode("a(b)\n\x7F", StringForm::kLiteral), "(a\\(b\\)\\n\x7F)");
  EXPECT_EQ(PdfString::Encode("\x01~\xFF", StringForm::kOctal), "(\\001~\\377)");
  EXPECT_EQ(PdfString::Encode("A\xAB", StringForm::kHex), "<41AB>");
  // All 256 byte values go through each form, so a value that an encoder forgets to escape shows
  // up when it is decoded.
  ByteString all;
  for (int i = 0; i < 256; ++i) all.AppendChar(static_cast<char>(i));
  for (const StringForm form : {StringForm::kLiteral, StringForm::kHex, StringForm::kOctal}) {
    EXPECT_EQ(PdfString::Decode(PdfString::Encode(all, form)), all);
  }
}

TEST(PdfName, EscapesAndToleratesALoneNumberSign) {
  PdfFile file;
  EXPECT_EQ(PdfName::Create(file, "Name/With (#)").raw_text(), "/Name#2fWith#20#28#23#29");
  // Bytes that are no white space to a PDF lexer, but fall outside the printable range.
  EXPECT_EQ(PdfName::Create(file, "\x0b\x7f\x80\xff").raw_text(), "/#0b#7f#80#ff");
  PdfDictionary& dictionary = PdfDictionary::Create(file);
  dictionary.SetName(PdfName::DecodeText("/#0b").view(), "V");
  EXPECT_EQ(dictionary.Text(), "<<\n/#0b /V\n>>");
  // A number sign counts as an escape only with two hex digits behind it; otherwise it stays as it
  // is, as in A#2. An escaped zero byte ends the name, so A#00B reads as A.
  const std::pair<std::string_view, std::string_view> kCases[] = {
      {"/A#20B", "A B"}, {"/A#42", "AB"}, {"/A#2", "A#2"},
      {"/#zz#", "#zz#"}, {"/A#00B", "A"}, {"/", ""}};
  for (const auto& [token, name] : kCases) EXPECT_EQ(PdfName::DecodeText(token).view(), name);
}

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. A whole number outside the int
// range keeps its low 32 bits and does not count as an integer: 4294967292 is 2^32 - 4 and reads
// as -4. Malformed tokens give what was read up to the fault. SetValue leaves the old text in
// place when it refuses a value.
TEST(PdfNumber, RoundsAndKeepsTheLow32Bits) {
  const struct {
    const char* token;
    int value;
    bool is_integer;
  } kCases[] = {{"2.5", 3, false},
                {"-2.5", -3, false},
                {"2.4999", 2, false},
                {"+17", 17, true},
                {"-2147483648", INT32_MIN, true},
                {"4294967292", -4, false},
                {"--1", 0, false},
                {"12abc", 12, false}};
  PdfFile file;
  PdfNumber& number = PdfNumber::Create(file);
  for (const auto& c : kCases) {
    number.SetRawText(c.token);
    EXPECT_EQ(number.GetInteger(), c.value) << c.token;
    EXPECT_EQ(number.IsInteger(), c.is_integer) << c.token;
  }
  ASSERT_OK(number.SetValue(0.1));
  EXPECT_EQ(number.SetValue(1e20), error::kNumberTooLarge);
  EXPECT_EQ(number.raw_text(), "0.1");
}

TEST(Containers, ComposeTheirText) {
  PdfFile file;
  PdfDictionary& dictionary = PdfDictionary::Create(file);
  dictionary.SetName("Type", "Catalog");
  dictionary.SetReference("A B", {2, 0});
  ASSERT_OK(dictionary.SetRectangle("R", 0, 1.5, 2, 3));
  EXPECT_EQ(dictionary.Text(), "<<\n/Type /Catalog\n/A#20B 2 0 R\n/R [\n0\n1.5\n2\n3\n]>>");

  // Without a line break, a space appears only behind the numbers; strings and names follow each
  // other directly. SetSeparator then puts its character between all items. RemoveAt counts from
  // 0, so it takes out (a).
  file.set_line_break("");
  PdfArray& array = PdfArray::Create(file);
  array.AppendInteger(1);
  array.AppendString("a");
  array.AppendName("N");
  array.AppendString("A", StringForm::kHex);
  array.AppendInteger(2);
  array.Append(PdfNull::Create(file));
  EXPECT_EQ(array.Text(), "[1 (a)/N<41>2 null]");
  array.SetSeparator(' ');
  array.RemoveAt(1);
  EXPECT_EQ(array.Text(), "[1 /N <41> 2 null]");
}

TEST(PdfDictionary, FollowsReferencesAndTellsMissingFromUnreadable) {
  // Object 5 is a plain number, 99 does not exist, and 6 cannot be parsed. A missing target gives
  // the default with success, and so does a value of the wrong type, while Require reports either
  // kind of absence as kMissingEntry. Only the unreadable object is an error for Get, and Find
  // hides even that behind its default. `number` and `flag` start with other values so that the
  // defaults are seen to be written.
  LoadedPdf pdf(MakePdf({"<</N 5 0 R/Gone 99 0 R/Bad 6 0 R/S (true)>>", "123", "<</A 1 2>>"}));
  PdfDictionary& dictionary = *pdf.Get(4);
  int number = 0;
  bool flag = true;
  EXPECT_OK(dictionary.RequireInteger("N", number));
  EXPECT_EQ(number, 123);
  EXPECT_OK(dictionary.GetInteger("Gone", number, 7));
  EXPECT_EQ(number, 7);
  EXPECT_OK(dictionary.GetBoolean("S", flag));
  EXPECT_FALSE(flag);
  EXPECT_EQ(dictionary.RequireInteger("S", number), error::kMissingEntry);
  EXPECT_EQ(dictionary.GetInteger("Bad", number), error::kBadObject);
  EXPECT_EQ(dictionary.FindInteger("Bad", 8), 8);
}

TEST(PdfDictionary, SettersReplaceAndReachTheUpdateThroughAReference) {
  LoadedPdf pdf(MakePdf({"<</N 5 0 R/S (text)>>", "123"}));
  // S holds its value directly and gets a new one. N holds a reference, so the setter changes
  // object 5 and leaves "5 0 R" standing; the incremental save then has to contain object 5.
  pdf.Get(4)->SetName("S", "Name");
  pdf.Get(4)->SetInteger("N", 456);
  EXPECT_EQ(pdf.TextOf(4), "<</N 5 0 R/S /Name\n>>");
  EXPECT_EQ(LoadedPdf(pdf.Save(SaveMode::kIncremental)).TextOf(5), "456");
}

TEST(PdfDictionary, RemovesTheEntryThatHoldsTheVeryObject) {
  PdfFile file;
  file.set_line_break("");
  PdfDictionary& dictionary = PdfDictionary::Create(file);
  PdfNumber& shared = PdfNumber::Create(file, 1);
  dictionary.SetInteger("A", 1);
  dictionary.AddEntry("B", shared);
  dictionary.AddEntry("C", shared);
  PdfNull& absent = PdfNull::Create(file);

  // An equal value in another object stays; of two entries sharing the object, the first goes.
  dictionary.RemoveValue(&shared);
  EXPECT_EQ(dictionary.Text(), "<</A 1/C 1>>");
  dictionary.RemoveValue(&absent);
  dictionary.RemoveValue(nullptr);
  EXPECT_EQ(dictionary.Count(), 2);
  dictionary.RemoveValue(&shared);
  EXPECT_EQ(dictionary.Text(), "<</A 1>>");
}

// The change mark of an object decides what the next incremental update writes: the object, or a
// free entry in its place.
TEST(PdfReference, SetsAndClearsTheChangeMarkOfItsTarget) {
  // Reading leaves the mark alone, GetValueForUpdate sets it, and GetValueAndMarkUnchanged returns
  // the value one last time and clears it. The update then frees object 5, while object 6, which
  // was not touched, stays readable.
  LoadedPdf pdf(MakePdf({"<</N 5 0 R/O 6 0 R>>", "123", "(kept)"}));
  auto& n = *As<PdfReference>(pdf.Get(4)->FindEntry("N"));
  PdfObject* value = nullptr;
  ASSERT_OK(n.GetValue(value));
  EXPECT_FALSE(n.target()->IsChanged());
  ASSERT_OK(n.GetValueForUpdate(value));
  EXPECT_TRUE(n.target()->IsChanged());
  value = nullptr;
  ASSERT_OK(n.GetValueAndMarkUnchanged(value));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->Text(), "123");
  EXPECT_FALSE(n.target()->IsChanged());

  PdfReference& gone = PdfReference::Create(pdf.file, {99, 0});
  EXPECT_OK(gone.GetValueAndMarkUnchanged(value));
  EXPECT_EQ(value, nullptr);

  LoadedPdf saved(pdf.Save(SaveMode::kIncremental));
  // Starts as a pointer that is not null, so that the null expected below must come from Resolve.
  PdfObject* freed = &n;
  EXPECT_OK(saved.Resolve(5, freed));
  EXPECT_EQ(freed, nullptr);
  EXPECT_EQ(saved.TextOf(6), "(kept)");
}

TEST(PdfReference, PointsAtAnotherNumber) {
  LoadedPdf pdf(MakePdf({"<</N 5 0 R>>", "123", "(six)"}));
  auto& n = *As<PdfReference>(pdf.Get(4)->FindEntry("N"));
  PdfObject* value = nullptr;
  ASSERT_OK(n.GetValue(value));
  // Giving the reference a new number drops the target it had resolved; otherwise the next
  // GetValue would still answer with 123.
  n.SetNumber({6, 0});
  EXPECT_EQ(n.target(), nullptr);
  EXPECT_EQ(n.Text(), "6 0 R");
  ASSERT_OK(n.GetValue(value));
  EXPECT_EQ(value->Text(), "(six)");
  EXPECT_EQ(pdf.TextOf(4), "<</N 6 0 R>>");
}

TEST(PdfObject, DumpsOneLine) {
  PdfFile file;
  PdfDictionary& dictionary = PdfDictionary::Create(file);
  dictionary.SetInteger("A", 12);
  dictionary.SetString("B", "\xE9");
  // An integer is also listed as Real. The string counts its parentheses, hence size 3, and is
  // shown in hex because E9 is not printable: 28 and 29 are the parentheses.
  EXPECT_EQ(dictionary.Dump(), R"(A: "Type: Real, Size: 2, Offset: 0, Data: 12", )"
                               R"(B: "Type: String, Size: 3, Offset: 0, Raw data: 28e929")");
}

TEST(PdfFile, NumbersVersionsAndFindsItsObjects) {
  LoadedPdf pdf(MakePdf());
  // Raising to a lower version than the present 1.7 does nothing and does not ask for a rewrite.
  // The number is a hundred times the version read as a decimal, so 1.10 gives 110 and ranks below
  // 1.4 with 140.
  pdf.file.RaiseVersion(150, "1.5");
  EXPECT_EQ(pdf.file.version(), "1.7");
  EXPECT_FALSE(pdf.file.flags().needs_full_rewrite);
  for (const auto& [text, number] : {std::pair{"1.10", 110}, {"2", 200}, {"1.4", 140}, {"", 0}}) {
    pdf.file.SetVersion(text);
    EXPECT_EQ(pdf.file.GetVersionNumber(), number);
  }
  EXPECT_TRUE(pdf.file.flags().needs_full_rewrite);

  int index = 0;
  // Only an object that is the value of a numbered one has an index, 2 for the third. A value
  // inside it is reported by -1 and not by an error.
  EXPECT_OK(pdf.file.FindRootIndexOf(*pdf.Get(3), index));
  EXPECT_EQ(index, 2);
  EXPECT_OK(pdf.file.FindRootIndexOf(*pdf.Get(3)->FindEntry("Type"), index));
  EXPECT_EQ(index, -1);
  EXPECT_EQ(pdf.file.AddIndirectObject(
                PdfIndirectObject::Create(pdf.file, {3, 0}, PdfNull::Create(pdf.file))),
            error::kPdfInternal);
}

TEST(NumberTable, AgreesWithAMapOnNumbersNearAndFar) {
  // Dense runs, a hostile number far out, negatives, and removals that shrink the flat part.
  std::mt19937 random(7);
  const auto draw = [&random] {
    switch (random() % 4) {
      case 0:
        return static_cast<int>(random() % 64);
      case 1:
        return static_cast<int>(random() % 20'000);
      case 2:
        return -static_cast<int>(random() % 8);
      default:
        return static_cast<int>(2'000'000'000 - random() % 8);
    }
  };
  // Every step makes the same change to the table and to a std::map, then compares a random
  // lookup, the count and the highest number. Add must keep an existing value and return false, as
  // try_emplace does, while Replace overwrites. The step number is the value, so an outdated one
  // is noticed.
  NumberTable<int> table;
  std::map<int, int> model;
  for (int step = 0; step < 20'000; ++step) {
    const int number = draw();
    switch (random() % 4) {
      case 0:
        table.Remove(number);
        model.erase(number);
        break;
      case 1:
        table.Replace(number, step);
        model.insert_or_assign(number, step);
        break;
      default:
        EXPECT_EQ(table.Add(number, step), model.try_emplace(number, step).second);
    }
    const int probe = draw();
    const int* found = table.Find(probe);
    ASSERT_EQ(found != nullptr, model.contains(probe)) << probe;
    if (found) {
      EXPECT_EQ(*found, model.at(probe));
    }
    ASSERT_EQ(table.Count(), model.size());
    if (!model.empty()) {
      ASSERT_EQ(table.GetMaxNumber(), model.rbegin()->first);
    }
  }
  std::vector<std::pair<int, int>> listed;
  table.ForEach([&listed](int number, int value) { listed.emplace_back(number, value); });
  const std::vector<std::pair<int, int>> expected(model.begin(), model.end());
  // The order is compared too: ForEach has to go upwards through the numbers, negatives first, as
  // the map does.
  EXPECT_EQ(listed, expected);
}

TEST(RootObjectList, KeepsTwoGenerationsOfANumberApart) {
  PdfFile file;
  RootObjectList list(file);
  PdfReference& first = PdfReference::Create(file, {5, 0});
  PdfReference& second = PdfReference::Create(file, {5, 1});
  EXPECT_OK(list.Append(first));
  EXPECT_OK(list.Append(second));
  // A number may be listed once for each generation, so a second 5 1 is refused even though it is
  // another reference object. Removing 5 0 moves 5 1 down to index 0.
  EXPECT_EQ(list.Append(PdfReference::Create(file, {5, 1})), error::kPdfInternal);
  EXPECT_EQ(list.FindReference({5, 1}), &second);
  list.Remove({5, 0});
  EXPECT_EQ(list.FindReference({5, 0}), nullptr);
  EXPECT_EQ(list.FindReference({5, 1}), &second);
  EXPECT_EQ(list.FindIndex({5, 1}), 0);
}

TEST(RootObjectList, MakesAListedReferenceOnceWhenFirstAskedFor) {
  PdfFile file;
  RootObjectList list(file);
  // Appending an id lists the object without a reference, and GetItem makes that reference on the
  // first request. Both ways of appending share one check for duplicates. An index past the end
  // gives an empty id.
  EXPECT_OK(list.Append(ObjectId{3, 0}));
  EXPECT_OK(list.Append(ObjectId{3, 2}));
  EXPECT_EQ(list.Append(ObjectId{3, 0}), error::kPdfInternal);
  EXPECT_EQ(list.Append(PdfReference::Create(file, {3, 2})), error::kPdfInternal);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetId(1), (ObjectId{3, 2}));
  EXPECT_EQ(list.GetId(2), ObjectId{});

  PdfReference* made = list.GetItem(1);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->id(), (ObjectId{3, 2}));
  EXPECT_EQ(list.FindReference({3, 2}), made);
  EXPECT_EQ(list.FindIndex({3, 2}), 1);
  // The reference that was made keeps its address when an entry before it is removed; only its
  // index falls from 1 to 0.
  list.Remove({3, 0});
  EXPECT_FALSE(list.Contains({3, 0}));
  EXPECT_EQ(list.GetItem(0), made);
  EXPECT_EQ(list.FindIndex({3, 0}), -1);
}

}  // namespace
}  // namespace vellumark::test
