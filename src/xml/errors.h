/*
 * Gives each failure of the XML and JSON code a Status with a number of its own, grouped in bands,
 * so that callers can tell failures apart by comparing.
 */
#pragma once

#include "core/errors.h"

namespace vellumark::error {

// XmlDom::Load gives this for a wrong magic, a length above StringBase::kMaxSize or records that
// fail AreSound.
inline constexpr Status kXmlBadDomFile{-2};

inline constexpr Status kXmlBadAttributeIndex{101};
inline constexpr Status kXmlNoAttributes{102};
inline constexpr Status kXmlBadNamespaceIndex{103};
inline constexpr Status kXmlNoNamespaces{104};
inline constexpr Status kXmlBadElementIndex{105};
inline constexpr Status kXmlNoElements{106};

inline constexpr Status kXmlUnbalancedTag{201};
inline constexpr Status kXmlUnknownElementPrefix{202};
inline constexpr Status kXmlUnknownAttributePrefix{203};
inline constexpr Status kXmlInvalidMarkup{204};
inline constexpr Status kXmlInvalidEndState{205};
inline constexpr Status kXmlUnclosedElements{206};
// Also the answer to a child number below 1 or past the last, and to a missing next sibling.
inline constexpr Status kXmlInvalidXPath{207};
// XmlDom::MoveToParent gives this at the root even in an empty DOM, where the other moves give Ok.
inline constexpr Status kXmlNoSuchChild{208};
inline constexpr Status kXmlWrongTopElement{209};
inline constexpr Status kXmlNoDom{210};
inline constexpr Status kXmlManyRoots{211};
inline constexpr Status kXmlTextOutsideRoot{212};
inline constexpr Status kXmlNoSourceText{214};

inline constexpr Status kXmlCannotOpenFile{302};
inline constexpr Status kXmlUtf16Text{306};

inline constexpr Status kXmlWriterState{401};
inline constexpr Status kXmlInvalidName{402};

/// The containers nest deeper than kMaxJsonDepth, or the parser's memory cannot grow.
inline constexpr Status kJsonCannotGrow{10000};
inline constexpr Status kJsonInvalidMarkup{10232};
inline constexpr Status kJsonInvalidPath{10233};
inline constexpr Status kJsonNoDom{10234};

}  // namespace vellumark::error
