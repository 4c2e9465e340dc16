/*
 * Maps type names to owned WidgetType objects: lookup by name, listing the names, and deleting
 * every type on destruction.
 */
#include "WidgetFactory.h"
#include "WidgetType.h"

// Placeholder until the catalogue reader lands: no catalogue yet.
WidgetFactory* WidgetFactory::GetInstance()
{
    // Always NULL, so callers must check it before use.
    return NULL;
}

WidgetType* WidgetFactory::GetType(const wxString& name)
{
    auto found = m_types.find(name);
    // An unknown name gives NULL.
    return found == m_types.end() ? NULL : found->second;
}

wxArrayString WidgetFactory::GetTypeNames()
{
    wxArrayString names;
    // Names come out in the map's iteration order.
    for (const auto& entry : m_types)
        names.Add(entry.first);
    return names;
}

WidgetFactory::~WidgetFactory()
{
    // The factory owns every stored type; deleting a type elsewhere too would free it twice.
    for (auto& entry : m_types)
        delete entry.second;
}

bool WidgetFactory::Load()
{
    // Reports success without reading anything.
    return true;
}
