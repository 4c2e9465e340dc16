// Any bytes as a template: read into records, then rewritten in place and
// written out the way a save does.

#include "FuzzToolkit.h"
#include "TemplateDocument.h"

#include <wx/xml/xml.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartToolkitOnce();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    wxXmlDocument document;
    if (!LoadTemplateBytes(bytes, document))
        return 0;
    const TemplateContent content = ReadTemplateDocument(document);

    std::vector<TemplateWidgetRecord> widgets;
    for (const TemplateItem& item : content.items)
        widgets.insert(widgets.end(), item.widgets.begin(), item.widgets.end());
    TemplateState state;
    state.backgroundFile = wxT("icons/background.jpg");
    state.inputType = int(size % 6) - 1;
    UpdateTemplateDocument(document, state, [&widgets] { return widgets; });
    std::string saved;
    SerializeTemplate(document, saved);
    return 0;
}
