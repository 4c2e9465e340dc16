#ifndef VELQUIN_WIDGETFACTORY_H
#define VELQUIN_WIDGETFACTORY_H

#include "common.h"

#include <map>

class WidgetType;

// Orders type names the way wxString::Cmp does: by character code, case-sensitive.
struct WidgetTypeNameLess
{
    bool operator()(const wxString& a, const wxString& b) const { return a.Cmp(b) < 0; }
};

// The widget catalogue, read from the scrambled types.dat on first use.
class WidgetFactory
{
public:
    static WidgetFactory* GetInstance();

    WidgetType* GetType(const wxString& name);
    wxArrayString GetTypeNames();

    virtual ~WidgetFactory();

private:
    WidgetFactory() = default;
    bool Load();

    std::map<wxString, WidgetType*, WidgetTypeNameLess> m_types;
};

#endif
