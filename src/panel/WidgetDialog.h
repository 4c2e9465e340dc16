#ifndef VELQUIN_WIDGETDIALOG_H
#define VELQUIN_WIDGETDIALOG_H

#include "common.h"
#include "GenericWidget.h"
#include "KorvoPanel.h"

#include <wx/weakref.h>

class WidgetType;
class wxColourPickerCtrl;
class wxComboBox;
class wxStaticBitmap;

// Id of the editor's type list.
enum
{
    ID_WIDGET_TYPE = 1234
};

// The widget editor: a modeless form that adds a widget to the open editor
// panel, or changes the settings of one of its widgets. A valid OK hands
// every setting to the panel and closes the form; Cancel and Escape only
// hide it.
class WidgetDialog : public wxDialog
{
public:
    // The size argument is not used: the form has one fixed layout.
    WidgetDialog(GenericWidget* widget, wxWindow* parent, wxWindowID id, const wxString& title,
                 const wxPoint& pos, const wxSize& size, long style);
    virtual ~WidgetDialog();

    void OnTypeSelected(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);

    // Null in add mode, and also once the widget being modified is deleted
    // while the form is open.
    wxWeakRef<GenericWidget> m_widget;
    int m_x;
    int m_y;
    wxComboBox* m_typeCombo;
    wxComboBox* m_variableCombo;
    wxTextCtrl* m_labelText;
    wxTextCtrl* m_unitText;
    wxTextCtrl* m_scaleText;
    wxTextCtrl* m_offsetText;
    wxTextCtrl* m_minText;
    wxTextCtrl* m_maxText;
    wxTextCtrl* m_precisionText;
    wxTextCtrl* m_textPrecisionText;
    wxStaticText* m_minLabel;
    wxStaticText* m_maxLabel;
    wxStaticText* m_precisionLabel;
    wxStaticText* m_textPrecisionLabel;
    wxColourPickerCtrl* m_colourPicker;
    wxTextCtrl* m_labelXText;
    wxTextCtrl* m_labelYText;
    wxStaticText* m_labelXLabel;
    wxStaticText* m_labelYLabel;
    wxComboBox* m_chartCombo;
    wxStaticText* m_chartLabel;
    wxComboBox* m_linesRedCombo;
    wxStaticText* m_linesRedLabel;
    wxStaticText* m_ledLabel;
    wxComboBox* m_ledCombo;
    wxStaticText* m_minAlertLabel;
    wxTextCtrl* m_minAlertText;
    wxStaticText* m_maxAlertLabel;
    wxTextCtrl* m_maxAlertText;
    wxStaticBitmap* m_preview;
    float m_minAlert;
    float m_maxAlert;
    wxArrayString m_typeNames;

private:
    // Where the form's settings go: the panel open when it was made, and,
    // in modify mode, the widget it was made for. Either may go away while
    // the form is open; the form then closes without touching them.
    wxWeakRef<KorvoPanel> m_panel;
    bool m_modifyMode;
    // A new widget has no line colour until the user picks one.
    bool m_startColourSet;
    int m_startRedZones;
    int m_startChartMode;

    wxStaticText* AddCaption(const wxString& text, int x, int width = wxDefaultCoord);
    wxTextCtrl* AddField(const wxString& text, int x, int width = 80, unsigned long maxLength = 0);
    // A list may grow from its width up to roomEnd (an x of the form) when
    // the theme needs more for its longest entry; by default it may not.
    wxComboBox* AddList(const wxArrayString& entries, int selection, int x, int width, wxWindowID id = wxID_ANY,
                        int roomEnd = wxDefaultCoord);
    void ShowPreview(const WidgetType* type);
    void ShowValueRows(bool valueRows);
    void ShowAlertRows(bool shown);
    void Mark(wxTextCtrl* field, bool red);
    void OnPanelDestroyed(wxWindowDestroyEvent& event);
};

#endif
