#include "WidgetFactory.h"
#include "CatalogueCipher.h"
#include "CatalogueNumbers.h"
#include "MessageBoxes.h"
#include "WidgetType.h"

#include <wx/log.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

namespace
{
// The catalogue singleton; empty until a load has succeeded.
WidgetFactory* catalogueInstance = NULL;

const wxString CatalogueFileName = wxT("types.dat");
const size_t CatalogueReadBlock = 512;

void ShowCriticalError(const wxString& message)
{
    ShowMessageBox(message, wxT("Critical Error"), wxOK | wxICON_ERROR);
}

void ShowMalformedCatalogue()
{
    ShowCriticalError(wxT("Malformed types.dat, please reinstall."));
}

// A missing attribute reads as the empty text, which every number reads as 0.
wxString Attribute(const wxXmlNode* node, const wxString& name)
{
    return node->GetAttribute(name, wxEmptyString);
}

int IntegerAttribute(const wxXmlNode* node, const wxString& name)
{
    return ParseCatalogueInteger(Attribute(node, name));
}

// The fields are floats: a decimal beyond their range saturates instead of
// being converted out of range.
float ToField(double value)
{
    return static_cast<float>(std::clamp(value, double(-FLT_MAX), double(FLT_MAX)));
}

float DecimalAttribute(const wxXmlNode* node, const wxString& name)
{
    return ToField(ParseCatalogueDecimal(Attribute(node, name)));
}

// A picture that will not load stays invalid: constructing afresh, rather than
// loading into the old image, keeps an earlier picture from surviving a
// failed replacement.
wxImage LoadPicture(const wxString& file)
{
    return wxImage(file, wxBITMAP_TYPE_ANY);
}

void ApplyTypePart(WidgetType* type, const wxXmlNode* part)
{
    const wxString& kind = part->GetName();
    if (kind == wxT("background"))
    {
        type->backgroundFile = Attribute(part, wxT("filename"));
        if (!type->backgroundFile.IsEmpty())
            type->background = LoadPicture(type->backgroundFile);
        type->previewFile = Attribute(part, wxT("preview"));
    }
    else if (kind == wxT("indicator"))
    {
        type->SetIndicator(Attribute(part, wxT("filename")), IntegerAttribute(part, wxT("x")),
                           IntegerAttribute(part, wxT("y")), DecimalAttribute(part, wxT("minAngle")),
                           DecimalAttribute(part, wxT("maxAngle")), DecimalAttribute(part, wxT("offsetX")),
                           DecimalAttribute(part, wxT("offsetY")));
    }
    else if (kind == wxT("display"))
    {
        type->displayX = IntegerAttribute(part, wxT("x"));
        type->displayY = IntegerAttribute(part, wxT("y"));
    }
    else if (kind == wxT("alert"))
    {
        type->SetAlert(Attribute(part, wxT("filenameOn")), Attribute(part, wxT("filenameOff")),
                       IntegerAttribute(part, wxT("x")), IntegerAttribute(part, wxT("y")));
    }
    else if (kind == wxT("verticalBar"))
    {
        type->SetVerticalBar(Attribute(part, wxT("color")), Attribute(part, wxT("image")),
                             IntegerAttribute(part, wxT("x")), IntegerAttribute(part, wxT("y")));
    }
    else if (kind == wxT("dynamicScale"))
    {
        type->l_type = Attribute(part, wxT("l_type"));
        type->l_x = IntegerAttribute(part, wxT("l_x"));
        type->l_y1 = IntegerAttribute(part, wxT("l_y1"));
        type->l_y2 = IntegerAttribute(part, wxT("l_y2"));
        type->l_radius = IntegerAttribute(part, wxT("l_radius"));
        type->scaleCentreX = DecimalAttribute(part, wxT("offsetX"));
        type->scaleCentreY = DecimalAttribute(part, wxT("offsetY"));
    }
    else if (kind == wxT("chart"))
    {
        // Only a missing attribute means "not a chart"; an empty one reads 0.
        type->chartType = ParseCatalogueInteger(part->GetAttribute(wxT("type"), wxT("-1")));
    }
}
}

WidgetFactory* WidgetFactory::GetInstance()
{
    if (catalogueInstance != NULL)
        return catalogueInstance;

    catalogueInstance = new WidgetFactory();
    if (catalogueInstance->Load())
    {
        // Nothing was added before the failure; the next call reads the file again.
        delete catalogueInstance;
        catalogueInstance = NULL;
    }
    return catalogueInstance;
}

WidgetType* WidgetFactory::GetType(const wxString& name)
{
    auto found = m_types.find(name);
    return found == m_types.end() ? NULL : found->second;
}

wxArrayString WidgetFactory::GetTypeNames()
{
    wxArrayString names;
    for (const auto& entry : m_types)
        names.Add(entry.first);
    return names;
}

WidgetFactory::~WidgetFactory()
{
    for (auto& entry : m_types)
        delete entry.second;
}

bool WidgetFactory::Load()
{
    std::FILE* file = std::fopen(CatalogueFileName.fn_str(), "rb");
    if (file == NULL)
    {
        ShowCriticalError(wxT("File types.dat not found, please reinstall."));
        return true;
    }

    // One byte more than the longest text, for the terminating zero.
    char text[CatalogueMaxTextBytes + 1];
    size_t textLength = 0;
    size_t keyPosition = 0;
    bool tooLong = false;
    unsigned char block[CatalogueReadBlock];
    size_t blockLength;
    while ((blockLength = std::fread(block, 1, sizeof(block), file)) > 0)
    {
        if (blockLength > CatalogueMaxTextBytes - textLength)
        {
            tooLong = true;
            break;
        }
        keyPosition = ScrambleCatalogueBytes(block, blockLength, keyPosition);
        std::memcpy(text + textLength, block, blockLength);
        textLength += blockLength;
    }
    std::fclose(file);
    // A longer file is no catalogue this program wrote: refuse it whole
    // rather than read a cut-off document.
    if (tooLong)
    {
        ShowMalformedCatalogue();
        return true;
    }
    text[textLength] = '\0';

    // Neither the parse nor the picture loads may raise boxes of their own.
    wxLogNull noLogging;

    // Text that is not valid UTF-8 decodes to nothing, which does not parse.
    wxString document = wxString::FromUTF8(text);
    wxStringInputStream stream(document);
    wxXmlDocument catalogue;
    if (!catalogue.Load(stream, wxT("UTF-8")) || catalogue.GetRoot() == NULL ||
        catalogue.GetRoot()->GetName() != wxT("root"))
    {
        ShowMalformedCatalogue();
        return true;
    }

    for (const wxXmlNode* entry = catalogue.GetRoot()->GetChildren(); entry != NULL; entry = entry->GetNext())
    {
        if (entry->GetType() != wxXML_ELEMENT_NODE || entry->GetName() != wxT("widget"))
            continue;

        wxString name = Attribute(entry, wxT("name"));
        if (m_types.find(name) != m_types.end())
            continue;

        WidgetType* type = new WidgetType(name, DecimalAttribute(entry, wxT("minValue")),
                                          DecimalAttribute(entry, wxT("maxValue")));
        type->labelX = IntegerAttribute(entry, wxT("labelX"));
        type->labelY = IntegerAttribute(entry, wxT("labelY"));

        for (const wxXmlNode* part = entry->GetChildren(); part != NULL; part = part->GetNext())
        {
            if (part->GetType() == wxXML_ELEMENT_NODE)
                ApplyTypePart(type, part);
        }
        m_types[name] = type;
    }
    return false;
}
