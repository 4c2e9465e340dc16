#ifndef VELQUIN_WIDGETTYPE_H
#define VELQUIN_WIDGETTYPE_H

#include "common.h"

// One entry of the widget catalogue: the pictures and geometry of one kind
// of instrument. Positions are pixel offsets from the widget's top-left
// corner in the scale of the type's own pictures; -1 marks a part as absent.
class WidgetType
{
public:
    WidgetType(const wxString& name, float minValue, float maxValue);

    void SetIndicator(const wxString& file, int x, int y, float minAngle, float maxAngle, float pivotX, float pivotY);
    void SetAlert(const wxString& fileOn, const wxString& fileOff, int x, int y);
    void SetVerticalBar(const wxString& colour, const wxString& file, int x, int y);

    wxString name;
    float minValue;
    float maxValue;
    wxString backgroundFile;
    wxImage background;
    wxString previewFile;
    wxString needleFile;
    wxImage needle;
    int needleX;
    int needleY;
    float minAngle;
    float maxAngle;
    float pivotX;
    float pivotY;
    wxString alertOnFile;
    wxString alertOffFile;
    wxImage alertOn;
    wxImage alertOff;
    int alertX;
    int alertY;
    int displayX;
    int displayY;
    int barX;
    int barY;
    wxString barColour;
    wxString barImageFile;
    wxImage barImage;
    int labelX;
    int labelY;
    wxString l_type;
    int l_x;
    int l_y1;
    int l_y2;
    int l_radius;
    float scaleCentreX;
    float scaleCentreY;
    int chartType;
};

#endif
