/*
 * Works out which Unicode character each code of a simple font stands for, from the font's
 * encoding dictionary. ReadSimpleEncoding first has ReadBase fill the whole table, then lets the
 * Differences array overwrite single codes. CharacterOfName turns the glyph names found there into
 * characters, from the two name tables or from the hexadecimal digits in the name. A 0 in the
 * table means that no character is known.
 */
#include "content/edit/simple_encoding.h"

#include <charconv>
#include <string_view>

#include "core/string_util.h"
#include "core/unicode.h"
#include "pdf/objects/array.h"
#include "pdf/objects/dictionary.h"
#include "pdf/objects/scalars.h"

namespace vellumark {
namespace {

/// The glyph names of WinAnsiEncoding from code 32 on, one a code (ISO 32000-1, annex D.2); "-"
/// for a code that it leaves out.
constexpr std::string_view kWinAnsiNames =
    "space exclam quotedbl numbersign dollar percent ampersand quotesingle parenleft parenright "
    "asterisk plus comma hyphen period slash zero one two three four five six seven eight nine "
    "colon semicolon less equal greater question at A B C D E F G H I J K L M N O P Q R S T U V W "
    "X Y Z bracketleft backslash bracketright asciicircum underscore grave a b c d e f g h i j k l "
    "m n o p q r s t u v w x y z braceleft bar braceright asciitilde bullet Euro bullet "
    "quotesinglbase florin quotedblbase ellipsis dagger daggerdbl circumflex perthousand Scaron "
    "guilsinglleft OE bullet Zcaron bullet bullet quoteleft quoteright quotedblleft quotedblright "
    "bullet endash emdash tilde trademark scaron guilsinglright oe bullet zcaron Ydieresis space "
    "exclamdown cent sterling currency yen brokenbar section dieresis copyright ordfeminine "
    "guillemotleft logicalnot hyphen registered macron degree plusminus twosuperior threesuperior "
    "acute mu paragraph periodcentered cedilla onesuperior ordmasculine guillemotright onequarter "
    "onehalf threequarters questiondown Agrave Aacute Acircumflex Atilde Adieresis Aring AE "
    "Ccedilla Egrave Eacute Ecircumflex Edieresis Igrave Iacute Icircumflex Idieresis Eth Ntilde "
    "Ograve Oacute Ocircumflex Otilde Odieresis multiply Oslash Ugrave Uacute Ucircumflex "
    "Udieresis Yacute Thorn germandbls agrave aacute acircumflex atilde adieresis aring ae "
    "ccedilla egrave eacute ecircumflex edieresis igrave iacute icircumflex idieresis eth ntilde "
    "ograve oacute ocircumflex otilde odieresis divide oslash ugrave uacute ucircumflex udieresis "
    "yacute thorn ydieresis";

/// Names of the standard Latin character set that WinAnsiEncoding does not give (annex D.2).
constexpr std::pair<std::string_view, char32_t> kOtherNames[] = {
    {"breve", 0x02D8},  {"caron", 0x02C7},      {"dotaccent", 0x02D9}, {"hungarumlaut", 0x02DD},
    {"ogonek", 0x02DB}, {"ring", 0x02DA},       {"dotlessi", 0x0131},  {"Lslash", 0x0141},
    {"lslash", 0x0142}, {"fi", 0xFB01},         {"fl", 0xFB02},        {"fraction", 0x2044},
    {"minus", 0x2212},  {"quoteright", 0x2019}, {"quoteleft", 0x2018}, {"bullet", 0x2022},
};

/// The character of WinAnsiEncoding's code: a bullet where code page 1252 gives none.
char32_t WinAnsiCharacter(unsigned code) {
  ByteString byte(1, static_cast<char>(code));
  byte.ConvertToUtf8(1252);
  std::string_view text = byte.view();
  const char32_t character = TakeUtf8(text).value_or(0);
  constexpr char32_t kBullet = 0x2022;
  // Codes such as 0x81 have no character in code page 1252. Whether the conversion gives a control
  // character or the replacement character for them, they become bullets, as does code 127.
  return (character >= 0x7F && character <= 0x9F) || character == kReplacementCharacter ? kBullet
                                                                                        : character;
}

/// A name of the form uniXXXX or uXXXX to uXXXXXX.
char32_t UnicodeName(std::string_view name) {
  // Gives 0 for a name of any other form. "uni20AC" gives 0x20AC, and "u1F600" gives 0x1F600.
  std::string_view digits;
  if (name.starts_with("uni") && name.size() == 7) {
    digits = name.substr(3);
  } else if (name.starts_with("u") && name.size() >= 5 && name.size() <= 7) {
    digits = name.substr(1);
  } else {
    return 0;
  }
  uint32_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  // All the digits must be read, or an ordinary name that starts with u would pass: in "ubreve"
  // the b is a hexadecimal digit, but reading stops at the r. Surrogates and values above 0x10FFFF
  // are no characters.
  return error == std::errc() && end == digits.data() + digits.size() && !surrogate &&
                 value <= 0x10FFFF
             ? value
             : 0;
}

// The exact names come first, and the uniXXXX forms are tried only when both tables fail. A name
// that none of them knows gives 0.
char32_t CharacterOfName(std::string_view name) {
  for (const auto& [known, character] : kOtherNames)
    if (known == name) return character;
  unsigned code = 32;
  // The place in the list gives the code: "A" is the 34th name, so its code is 65. The first match
  // counts, so "space" gives 32 and not 160. An entry added or removed in the middle would shift
  // every code after it.
  for (std::string_view rest = kWinAnsiNames; !rest.empty(); ++code)
    if (CutAtChar(rest, ' ') == name) return WinAnsiCharacter(code);
  return UnicodeName(name);
}

void ReadBase(std::string_view base, SimpleEncoding& out) {
  // Clears what the caller's table held, so codes below 32 stay 0 unless Differences sets them.
  out.fill(0);
  // Any other name takes the path of the standard encoding, marked by 0.
  const int code_page = base == "WinAnsiEncoding" ? 1252 : (base == "MacRomanEncoding" ? 10000 : 0);
  for (unsigned code = 32; code < 256; ++code) {
    if (code_page == 0) {
      // The standard encoding: ASCII but for its two quotes; its upper half is left to the
      // Differences, which fonts that use it give.
      if (code < 127) out[code] = code == 39 ? 0x2019 : (code == 96 ? 0x2018 : code);
      continue;
    }
    if (code_page == 1252) {
      out[code] = WinAnsiCharacter(code);
      continue;
    }
    ByteString byte(1, static_cast<char>(code));
    byte.ConvertToUtf8(code_page);
    std::string_view text = byte.view();
    // A code whose conversion yields no readable UTF-8 is left without a character.
    out[code] = TakeUtf8(text).value_or(0);
  }
}

}  // namespace

Status ReadSimpleEncoding(const PdfDictionary& encoding, SimpleEncoding& out) {
  // The base has to come first, as it resets the whole table. It stays in `out` when reading the
  // Differences fails.
  ReadBase(encoding.FindName("BaseEncoding"), out);
  PdfArray* differences = nullptr;
  VM_TRY(encoding.GetArray("Differences", differences));
  if (!differences) return Status::Ok();
  // A number gives the code of the name after it, each name the next code (9.6.6.1).
  int64_t code = -1;
  // [65 /B /C] sets code 65 to B and 66 to C. Items that are neither numbers nor names are passed
  // over and do not move the code.
  for (int i = 0; i < differences->Count(); ++i) {
    PdfObject* item = nullptr;
    VM_TRY(differences->GetItem(i, item));
    if (const auto* number = As<PdfNumber>(item)) {
      code = number->GetInteger64();
    } else if (const auto* name = As<PdfName>(item)) {
      // A name before the first number, or after a negative one, has no code and is skipped. From
      // 256 on, codes are counted but not stored. An unknown name stores 0 and so removes the
      // character of the base encoding.
      if (code >= 0 && code < 256) out[code] = CharacterOfName(name->GetText());
      if (code >= 0) ++code;
    }
  }
  return Status::Ok();
}

}  // namespace vellumark
