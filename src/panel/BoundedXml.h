#ifndef VELQUIN_BOUNDEDXML_H
#define VELQUIN_BOUNDEDXML_H

#include "common.h"

#include <cstddef>
#include <string>

class wxXmlDocument;

// What a template or an input description may be. No real one comes near:
// the demo template is 4 KB, four levels deep and some fifty nodes. Beyond
// these the file is refused before any of it is built, so that a hostile
// file can neither exhaust the stack (the toolkit frees its XML tree
// recursively) nor take the memory and minutes of a tree nobody can use.
const std::size_t MaxXmlFileBytes = 4u * 1024u * 1024u;
const int MaxXmlDepth = 32;
const std::size_t MaxXmlNodes = 100000;

enum XmlReadResult
{
    XML_READ = 0,
    XML_UNREADABLE,  // missing, not a regular file, or not well-formed XML
    XML_REFUSED      // beyond one of the limits above; the reason says which
};

// Parses a whole file or byte string as XML into `document`, checking the
// limits while the tree is built. The parser is handed the whole text in one
// piece: handed over in small pieces, a long attribute is scanned again from
// its start at every piece, which made one 50 MB attribute take minutes.
// On XML_REFUSED `reason` (when given) says, in words for the user, which
// limit the file exceeds; the document is then left empty.
XmlReadResult ReadBoundedXmlFile(const wxString& path, wxXmlDocument& document, wxString* reason);
XmlReadResult ReadBoundedXmlBytes(const std::string& bytes, wxXmlDocument& document, wxString* reason);

#endif
