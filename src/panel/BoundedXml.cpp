/*
 * Reads a template or description as XML into a wxXmlDocument with expat, building the tree from
 * the parser's callbacks so that nodes and depth are counted as they arrive and the parse stops at
 * the first limit exceeded. ReadBoundedXmlFile checks that the path is a regular file within the
 * byte limit, reads it whole and passes it to ReadBoundedXmlBytes. That function sets
 * TreeBuilder's static handlers on a fresh parser and parses the text in one call. The document
 * gets the tree only when no limit was hit and the parse succeeded. TreeBuilder keeps a stack of
 * open elements, each with its last child, plus text that waits until another event arrives.
 */
#include "BoundedXml.h"

#include <wx/log.h>
#include <wx/strconv.h>
#include <wx/xml/xml.h>

#include <expat.h>

#include <cstdio>
#include <memory>
#include <vector>
#include <sys/stat.h>

namespace
{
// Builds the toolkit's tree from the parser's callbacks. Every node is put
// after the last child of its parent, so building stays linear however many
// children or attributes an element has.
class TreeBuilder
{
public:
    explicit TreeBuilder(XML_Parser parser)
        : m_parser(parser), m_document(new wxXmlNode(wxXML_DOCUMENT_NODE, wxEmptyString))
    {
        // The document node stays at the bottom of the stack, so the root element and any comments
        // or instructions outside it become its children.
        m_open.push_back(Level{m_document.get(), NULL});
    }

    // The whole tree, or nothing once a limit was hit.
    wxXmlNode* TakeDocument()
    {
        // release hands the tree to the caller; after a refusal the partial tree is freed with the
        // builder.
        return m_refused.empty() ? m_document.release() : NULL;
    }

    const wxString& Refusal() const
    {
        return m_refused;
    }

    // Once refused, the parser may still report an event or two before it
    // stops; they are ignored.
    static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes)
    {
        TreeBuilder* builder = static_cast<TreeBuilder*>(self);
        if (builder->m_refused.empty())
            builder->Start(name, attributes);
    }
    static void XMLCALL OnEnd(void* self, const XML_Char*)
    {
        TreeBuilder* builder = static_cast<TreeBuilder*>(self);
        if (!builder->m_refused.empty())
            return;
        builder->FlushText();
        // Each end pops the level its start pushed; an element refused for depth pushed nothing,
        // but by then m_refused is set and this is never reached.
        builder->m_open.pop_back();
    }
    static void XMLCALL OnText(void* self, const XML_Char* text, int length)
    {
        TreeBuilder* builder = static_cast<TreeBuilder*>(self);
        if (builder->m_refused.empty())
            builder->m_text.append(text, std::size_t(length));
    }
    static void XMLCALL OnCdataStart(void* self)
    {
        TreeBuilder* builder = static_cast<TreeBuilder*>(self);
        if (!builder->m_refused.empty())
            return;
        builder->FlushText();
        builder->m_inCdata = true;
    }
    static void XMLCALL OnCdataEnd(void* self)
    {
        TreeBuilder* builder = static_cast<TreeBuilder*>(self);
        if (!builder->m_refused.empty())
            return;
        builder->FlushText();
        builder->m_inCdata = false;
    }
    static void XMLCALL OnComment(void* self, const XML_Char* text)
    {
        TreeBuilder* builder = static_cast<TreeBuilder*>(self);
        if (!builder->m_refused.empty())
            return;
        builder->FlushText();
        builder->Append(new wxXmlNode(wxXML_COMMENT_NODE, wxT("comment"), wxString::FromUTF8(text)));
    }
    static void XMLCALL OnInstruction(void* self, const XML_Char* target, const XML_Char* data)
    {
        TreeBuilder* builder = static_cast<TreeBuilder*>(self);
        if (!builder->m_refused.empty())
            return;
        builder->FlushText();
        builder->Append(new wxXmlNode(wxXML_PI_NODE, wxString::FromUTF8(target), wxString::FromUTF8(data)));
    }

private:
    struct Level
    {
        wxXmlNode* node;
        wxXmlNode* lastChild;
    };

    bool Count()
    {
        // Every appended node counts: elements, text, CDATA, comments and instructions, but not
        // attributes. The 100001st node is refused.
        if (++m_nodes <= MaxXmlNodes)
            return true;
        Refuse(wxString::Format(wxT("it holds more than %lu XML nodes"), (unsigned long)MaxXmlNodes));
        return false;
    }

    void Refuse(const wxString& reason)
    {
        // Only the first reason is kept; the stop cannot be resumed, so XML_Parse returns a
        // failure that the caller reads after the refusal.
        if (m_refused.empty())
            m_refused = reason;
        XML_StopParser(m_parser, XML_FALSE);
    }

    void Append(wxXmlNode* node)
    {
        if (!Count())
        {
            // A node that could not be counted never entered the tree, so it is deleted here.
            delete node;
            return;
        }
        Level& parent = m_open.back();
        // With a NULL last child the node goes first; otherwise it goes straight after the
        // remembered one, so no sibling list is walked.
        parent.node->InsertChildAfter(node, parent.lastChild);
        parent.lastChild = node;
    }

    void Start(const XML_Char* name, const XML_Char** attributes)
    {
        FlushText();
        // The document node is level 0, the root element level 1.
        if (int(m_open.size()) > MaxXmlDepth)
        {
            Refuse(wxString::Format(wxT("its elements are nested deeper than %d levels"), MaxXmlDepth));
            return;
        }
        wxXmlNode* element = new wxXmlNode(wxXML_ELEMENT_NODE, wxString::FromUTF8(name), wxEmptyString,
                                           int(XML_GetCurrentLineNumber(m_parser)));
        wxXmlAttribute* last = NULL;
        // Expat passes attributes as a NULL-terminated array of name and value pairs, hence the
        // step of two.
        for (const XML_Char** pair = attributes; pair[0] != NULL; pair += 2)
        {
            wxXmlAttribute* attribute = new wxXmlAttribute(wxString::FromUTF8(pair[0]), wxString::FromUTF8(pair[1]));
            if (last == NULL)
                element->SetAttributes(attribute);
            else
                last->SetNext(attribute);
            last = attribute;
        }
        Append(element);
        // A refused element was deleted by Append, so it must not become the parent of what
        // follows.
        if (m_refused.empty())
            m_open.push_back(Level{element, NULL});
    }

    // Text arrives in pieces; a run of it becomes one node once something
    // else begins. Runs of white space only are layout, as the toolkit's own
    // loader treats them.
    void FlushText()
    {
        if (m_text.empty())
            return;
        // CDATA is kept even when it is only white space; plain text of only spaces, tabs and line
        // ends is dropped.
        const bool layout = !m_inCdata && m_text.find_first_not_of(" \t\r\n") == std::string::npos;
        if (!layout)
            Append(new wxXmlNode(m_inCdata ? wxXML_CDATA_SECTION_NODE : wxXML_TEXT_NODE,
                                 m_inCdata ? wxT("cdata") : wxT("text"), wxString::FromUTF8(m_text)));
        m_text.clear();
    }

    XML_Parser m_parser;
    std::unique_ptr<wxXmlNode> m_document;
    std::vector<Level> m_open;
    std::string m_text;
    bool m_inCdata = false;
    std::size_t m_nodes = 0;
    wxString m_refused;
};

// Single-byte encodings that the parser does not know itself are mapped
// through the toolkit's converters, as the toolkit's own loader does.
int XMLCALL OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info)
{
    wxCSConv converter(wxString::FromUTF8(name));
    if (!converter.IsOk())
        return XML_STATUS_ERROR;
    // Byte 0 maps to 0. Every other byte is converted alone, with the terminating zero counted in
    // the lengths. A result of 2 therefore means the byte gave exactly one character; anything
    // else maps it to -1, which expat treats as an invalid byte.
    info->map[0] = 0;
    for (int byte = 1; byte < 256; ++byte)
    {
        const char in[2] = {char(byte), '\0'};
        wchar_t out[2] = {0, 0};
        info->map[byte] = converter.ToWChar(out, 2, in, 2) == 2 ? int(out[0]) : -1;
    }
    // With no convert callback, expat decodes each byte through map alone.
    info->data = NULL;
    info->convert = NULL;
    info->release = NULL;
    return XML_STATUS_OK;
}

wxString SizeRefusal()
{
    // Integer division of the 4 MiB limit gives "larger than 4 MB".
    return wxString::Format(wxT("it is larger than %lu MB"), (unsigned long)(MaxXmlFileBytes / (1024u * 1024u)));
}

struct ParserDeleter
{
    void operator()(XML_ParserStruct* parser) const
    {
        XML_ParserFree(parser);
    }
};
}

XmlReadResult ReadBoundedXmlBytes(const std::string& bytes, wxXmlDocument& document, wxString* reason)
{
    // An encoding the toolkit cannot convert must not raise a log box.
    wxLogNull quiet;
    // Cleared first, so every result but XML_READ leaves the document empty.
    document.SetDocumentNode(NULL);
    if (bytes.size() > MaxXmlFileBytes)
    {
        if (reason)
            *reason = SizeRefusal();
        return XML_REFUSED;
    }

    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(NULL));
    // No reason is given: this is not one of the limits.
    if (!parser)
        return XML_UNREADABLE;
    TreeBuilder builder(parser.get());
    XML_SetUserData(parser.get(), &builder);
    XML_SetElementHandler(parser.get(), TreeBuilder::OnStart, TreeBuilder::OnEnd);
    XML_SetCharacterDataHandler(parser.get(), TreeBuilder::OnText);
    XML_SetCdataSectionHandler(parser.get(), TreeBuilder::OnCdataStart, TreeBuilder::OnCdataEnd);
    XML_SetCommentHandler(parser.get(), TreeBuilder::OnComment);
    XML_SetProcessingInstructionHandler(parser.get(), TreeBuilder::OnInstruction);
    XML_SetUnknownEncodingHandler(parser.get(), OnUnknownEncoding, NULL);

    // Below the limit the size fits the parser's int.
    const XML_Status status = XML_Parse(parser.get(), bytes.data(), int(bytes.size()), XML_TRUE);
    // Checked before the status, because a stopped parser also reports failure, and the caller
    // must learn which limit was hit.
    if (!builder.Refusal().empty())
    {
        if (reason)
            *reason = builder.Refusal();
        return XML_REFUSED;
    }
    if (status != XML_STATUS_OK)
        return XML_UNREADABLE;
    document.SetDocumentNode(builder.TakeDocument());
    // Text holding no element, such as comments alone, parses but yields no root and counts as
    // unreadable.
    return document.GetRoot() != NULL ? XML_READ : XML_UNREADABLE;
}

XmlReadResult ReadBoundedXmlFile(const wxString& path, wxXmlDocument& document, wxString* reason)
{
    document.SetDocumentNode(NULL);
    FILE* file = std::fopen(path.fn_str(), "rb");
    if (file == NULL)
        return XML_UNREADABLE;
    struct stat status;
    // A directory, device or pipe is refused before anything is read from it.
    if (::fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode))
    {
        std::fclose(file);
        return XML_UNREADABLE;
    }
    // A file that is too large is refused before any read, with the same words as the byte check.
    if (std::size_t(status.st_size) > MaxXmlFileBytes)
    {
        std::fclose(file);
        if (reason)
            *reason = SizeRefusal();
        return XML_REFUSED;
    }

    // One byte past the limit tells a file that grew since the stat.
    std::string bytes;
    bytes.reserve(std::size_t(status.st_size));
    char block[65536];
    std::size_t step;
    // The loop stops after the block that passes the limit, so at most the limit plus 64 KiB is
    // held. ReadBoundedXmlBytes then refuses it by size.
    while ((step = std::fread(block, 1, sizeof(block), file)) > 0)
    {
        bytes.append(block, step);
        if (bytes.size() > MaxXmlFileBytes)
            break;
    }
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return XML_UNREADABLE;
    return ReadBoundedXmlBytes(bytes, document, reason);
}
