#include "WidgetType.h"

// Pictures are constructed afresh from their file rather than loaded into the
// old image: a file that will not load must leave the picture invalid, not
// keep whatever an earlier element of the same kind had loaded.

WidgetType::WidgetType(const wxString& typeName, float minimum, float maximum)
    : name(typeName), minValue(minimum), maxValue(maximum),
      needleX(-1), needleY(-1), minAngle(-1), maxAngle(-1), pivotX(-1), pivotY(-1),
      alertX(-1), alertY(-1), displayX(-1), displayY(-1), barX(-1), barY(-1),
      labelX(0), labelY(0), l_type(wxT("none")), l_x(-1), l_y1(-1), l_y2(-1), l_radius(-1),
      scaleCentreX(0), scaleCentreY(0), chartType(-1)
{
}

void WidgetType::SetIndicator(const wxString& file, int x, int y, float minimumAngle, float maximumAngle,
                              float pivotFractionX, float pivotFractionY)
{
    needleFile = file;
    if (!file.IsEmpty())
        needle = wxImage(file, wxBITMAP_TYPE_ANY);
    needleX = x;
    needleY = y;
    minAngle = minimumAngle;
    maxAngle = maximumAngle;
    pivotX = pivotFractionX;
    pivotY = pivotFractionY;
}

void WidgetType::SetAlert(const wxString& fileOn, const wxString& fileOff, int x, int y)
{
    alertOnFile = fileOn;
    alertOffFile = fileOff;
    if (!fileOn.IsEmpty())
        alertOn = wxImage(fileOn, wxBITMAP_TYPE_ANY);
    if (!fileOff.IsEmpty())
        alertOff = wxImage(fileOff, wxBITMAP_TYPE_ANY);
    alertX = x;
    alertY = y;
}

void WidgetType::SetVerticalBar(const wxString& colour, const wxString& file, int x, int y)
{
    barColour = colour;
    barImageFile = file;
    if (!file.IsEmpty())
        barImage = wxImage(file, wxBITMAP_TYPE_ANY);
    barX = x;
    barY = y;
}
