#include "WidgetDialog.h"
#include "DialogText.h"
#include "KorvoPanel.h"
// The widget editor is a child of the frame, not of a panel: it asks the main
// window's one instance for the panel open now, as the menu commands do.
#include "MainWindow.h"
#include "ThemeStyle.h"
#include "TextNumbers.h"
#include "WidgetFactory.h"
#include "WidgetType.h"

#include <wx/clrpicker.h>
#include <wx/combobox.h>
#include <wx/log.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/statline.h>

#include <algorithm>

namespace
{
const wxSize DIALOG_SIZE(400, 490);
const wxPoint PREVIEW_POSITION(250, 10);
const wxSize PREVIEW_SIZE(100, 100);
// Captions stand a little lower than their fields, so that the texts line up.
const int CAPTION_DROP = 3;
const int ROW_HEIGHT = 25;
const int BUTTON_ROW_HEIGHT = 30;
const int RIGHT_CAPTION_X = 200;
const int RIGHT_FIELD_X = 280;
const int SHORT_FIELD_X = 90;
const int LIST_X = 110;
const int NARROW_LIST_X = 140;
// Where the right-hand fields end: nothing of the form stands beyond.
const int FORM_RIGHT = RIGHT_FIELD_X + 80;
const int NARROW_LIST_WIDTH = 85;
const int CHART_LIST_WIDTH = 170;

// Longest texts the user may type into the limited fields.
const unsigned long LABEL_LENGTH = 25;
const unsigned long UNIT_LENGTH = 15;
const unsigned long FACTOR_LENGTH = 8;

const wxColour MARK_COLOUR(255, 32, 32);

wxArrayString Entries(std::initializer_list<const wxChar*> texts)
{
    wxArrayString entries;
    for (const wxChar* text : texts)
        entries.Add(text);
    return entries;
}

// The type's own pictures decide which rows make sense for it.
bool HasAlertLamps(const WidgetType* type)
{
    return type != NULL && !type->alertOnFile.IsEmpty() && !type->alertOffFile.IsEmpty();
}

// A needle, a dynamic scale or a bar shows the value within the widget's
// range, which must then run upward.
bool DrawsAgainstRange(const WidgetType* type)
{
    return !type->needleFile.IsEmpty() || type->l_type != wxT("none") || (type->barX >= 0 && type->barY >= 0);
}

// The theme's arrow and padding take some 50 pixels of a list: "Event
// dependent" needs more than 85 in all. The list takes what its entries need,
// from its given width up to roomEnd.
void WidenToEntries(wxComboBox* list, int givenWidth, int roomEnd)
{
    list->InvalidateBestSize();
    const int needed = list->GetBestSize().GetWidth();
    list->SetSize(wxSize(std::min(std::max(givenWidth, needed), roomEnd - list->GetPosition().x), wxDefaultCoord));
}

KorvoPanel* OpenPanel()
{
    return MainWindow::GetInstance()->m_panel;
}
}

WidgetDialog::WidgetDialog(GenericWidget* widget, wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos, const wxSize&, long style)
    : wxDialog(parent, id, title, pos, DIALOG_SIZE, style),
      m_widget(widget),
      m_x(10),
      m_y(20),
      m_preview(NULL),
      m_minAlert(-1.0f),
      m_maxAlert(-1.0f),
      m_panel(OpenPanel()),
      m_modifyMode(widget != NULL),
      m_startColourSet(false),
      m_startRedZones(0),
      m_startChartMode(CHART_NONE)
{
    // The fixed layout was drawn for a small dialog font; the desktop's
    // usual font would cut its captions and list entries.
    SetFont(FormFont());
    new wxStaticBox(this, wxID_ANY, wxEmptyString, PREVIEW_POSITION, PREVIEW_SIZE);
    AddHeading(this, m_modifyMode ? wxT("Modify Widget") : wxT("Add New Widget"), wxPoint(m_x, m_y));
    m_y += 35;

    WidgetFactory* catalogue = WidgetFactory::GetInstance();
    if (catalogue != NULL)
        m_typeNames = catalogue->GetTypeNames();

    // Start values: a new widget's, or the modified widget's own.
    int typePosition = 0;
    wxString label, unit, axisNameX, axisNameY;
    float scaleFactor = 1.0f, offsetFactor = 0.0f;
    float lower = -1.0f, higher = -1.0f, sensibility = -1.0f, textSensibility = -1.0f;
    int ledType = -1;
    wxColour colour;
    if (m_modifyMode)
    {
        const int found = m_typeNames.Index(widget->m_type != NULL ? widget->m_type->name : wxString(), true);
        typePosition = found == wxNOT_FOUND ? 0 : found;
        label = widget->m_label;
        unit = widget->m_unit;
        scaleFactor = widget->m_scaleFactor;
        offsetFactor = widget->m_offsetFactor;
        lower = widget->m_lower;
        higher = widget->m_higher;
        sensibility = widget->m_sensibility;
        textSensibility = widget->m_textSensibility;
        colour = widget->m_lineColour;
        m_startRedZones = widget->m_redZones;
        m_minAlert = widget->m_minAlert;
        m_maxAlert = widget->m_maxAlert;
        ledType = widget->m_ledType;
        m_startChartMode = widget->m_chartMode;
        axisNameX = widget->m_axisNameX;
        axisNameY = widget->m_axisNameY;
    }
    m_startColourSet = colour.IsOk();
    WidgetType* startType =
        catalogue != NULL && !m_typeNames.IsEmpty() ? catalogue->GetType(m_typeNames[typePosition]) : NULL;

    if (m_modifyMode)
        ShowPreview(startType);

    AddCaption(wxT("Type"), m_x, 50);
    m_typeCombo = AddList(m_typeNames, typePosition, LIST_X, 130, ID_WIDGET_TYPE);
    if (m_modifyMode)
        m_typeCombo->Disable();
    Bind(wxEVT_COMBOBOX, &WidgetDialog::OnTypeSelected, this, ID_WIDGET_TYPE);
    m_y += 35;

    // The signals are listed as the panel has them now; a later change of
    // the input type does not reach a form that is already open. A widget's
    // signal is a field id, so its form starts at the entry of that id (a
    // start by list position would show, and on OK store, another signal
    // whenever the ids are not 0, 1, 2, ... in order).
    wxArrayString signalEntries;
    int signalEntry = m_modifyMode ? wxNOT_FOUND : 0;
    if (m_panel)
        for (const InputField& field : m_panel->m_fields)
            if (field.id != -1)
            {
                if (m_modifyMode && signalEntry == wxNOT_FOUND && field.id == widget->m_signal)
                    signalEntry = int(signalEntries.GetCount());
                signalEntries.Add(wxString::Format(wxT("%d - "), int(field.id)) + field.name);
            }
    AddCaption(wxT("Variable"), m_x, 50);
    m_variableCombo = AddList(signalEntries, signalEntry, LIST_X, 130);
    // The list cannot grow into the preview; with the theme's padding of its
    // entry and arrow button a signal's name is cut after some 16 letters.
    AddThemeStyle(m_variableCombo, "entry { padding-left: 2px; padding-right: 0; min-width: 0; }"
                                   "button { padding-left: 0; padding-right: 0; min-width: 0; }"
                                   "arrow { min-width: 12px; }");
    m_y += 35;

    AddCaption(wxT("Label"), m_x);
    m_labelText = AddField(label, LIST_X, 170, LABEL_LENGTH);
    m_y += 35;

    AddCaption(wxT("Measurement unit"), m_x);
    m_unitText = AddField(unit, LIST_X, 170, UNIT_LENGTH);
    m_y += 30;

    new wxStaticLine(this, wxID_ANY, wxPoint(0, m_y), wxSize(400, wxDefaultCoord), wxLI_HORIZONTAL);
    m_y += 10;

    AddCaption(wxT("Scale Factor"), m_x);
    m_scaleText = AddField(wxString::Format(wxT("%0.6f"), scaleFactor), SHORT_FIELD_X, 80, FACTOR_LENGTH);
    AddCaption(wxT("Offset Factor"), RIGHT_CAPTION_X);
    m_offsetText = AddField(wxString::Format(wxT("%0.6f"), offsetFactor), RIGHT_FIELD_X, 80, FACTOR_LENGTH);
    m_y += 30;

    new wxStaticLine(this, wxID_ANY, wxPoint(0, m_y), wxSize(400, wxDefaultCoord), wxLI_HORIZONTAL);
    m_y += 10;

    m_minLabel = AddCaption(wxT("Min value"), m_x);
    m_minText = AddField(wxString::Format(wxT("%0.2f"), lower), SHORT_FIELD_X);
    m_maxLabel = AddCaption(wxT("Max value"), RIGHT_CAPTION_X);
    m_maxText = AddField(wxString::Format(wxT("%0.2f"), higher), RIGHT_FIELD_X);
    m_labelXLabel = AddCaption(wxT("X label"), m_x);
    m_labelXText = AddField(axisNameX, SHORT_FIELD_X);
    m_labelYLabel = AddCaption(wxT("Y label"), RIGHT_CAPTION_X);
    m_labelYText = AddField(axisNameY, RIGHT_FIELD_X);
    m_y += 35;

    m_precisionLabel = AddCaption(wxT("Precision"), m_x);
    m_precisionText = AddField(wxString::Format(wxT("%0.2f"), sensibility), SHORT_FIELD_X);
    m_textPrecisionLabel = AddCaption(wxT("Text precision"), RIGHT_CAPTION_X);
    m_textPrecisionText = AddField(wxString::Format(wxT("%0.2f"), textSensibility), RIGHT_FIELD_X);
    m_chartLabel = AddCaption(wxT("Chart Type"), m_x);
    // Shown only while the value rows to its right are hidden, the list
    // has the row to itself. It is as wide as the text fields above it: the
    // theme measures "Event dependent" at some 145 pixels once the list is
    // on the screen, which a list first made hidden cannot know.
    m_chartCombo = AddList(Entries({wxT("Time dependent"), wxT("Event dependent")}),
                           m_startChartMode == CHART_NONE ? 0 : m_startChartMode, LIST_X, CHART_LIST_WIDTH, wxID_ANY,
                           FORM_RIGHT);
    m_y += 35;

    // A widget read from a template may carry a chart mode that its type,
    // having no chart, cannot use. OK reads the value rows for such a type,
    // so those are the rows it gets, like any widget of a chartless type.
    const bool valueRows = m_startChartMode == CHART_NONE || (startType != NULL && startType->chartType == -1);
    ShowValueRows(valueRows);

    AddCaption(wxT("Line color"), m_x, 50);
    m_colourPicker = new wxColourPickerCtrl(this, wxID_ANY, *wxBLACK, wxPoint(SHORT_FIELD_X, m_y), wxSize(80, ROW_HEIGHT));
    if (colour.IsOk())
        m_colourPicker->SetColour(colour);
    m_y += 25;

    // The row is made for every widget, so that OK always has a red-lines
    // choice to read; a chart widget's form leaves it hidden and out of the
    // way.
    m_linesRedLabel = AddCaption(wxT("Lines red highlighted on"), m_x, 130);
    m_linesRedCombo = AddList(Entries({wxT("None"), wxT("Start"), wxT("End"), wxT("Both")}), m_startRedZones,
                              NARROW_LIST_X, NARROW_LIST_WIDTH, wxID_ANY, FORM_RIGHT);
    m_linesRedLabel->Show(valueRows);
    m_linesRedCombo->Show(valueRows);
    if (valueRows)
        m_y += 35;
    else
        m_y += 10;

    m_x += 70;
    // The theme's own button height (34 pixels under GTK) would reach over
    // the alert row 30 pixels below; the buttons take the row's height, in
    // which their labels still stand whole.
    const wxSize buttonSize(120, BUTTON_ROW_HEIGHT);
    new wxButton(this, wxID_OK, m_modifyMode ? _("Modify") : _("Add"), wxPoint(m_x + 130, m_y), buttonSize);
    new wxButton(this, wxID_CANCEL, _("Cancel"), wxPoint(m_x, m_y), buttonSize);
    m_y += BUTTON_ROW_HEIGHT;

    m_minAlertLabel = AddCaption(wxT("Min Alert"), 10, 50);
    m_minAlertText = AddField(wxString::Format(wxT("%0.2f"), m_minAlert), SHORT_FIELD_X);
    m_maxAlertLabel = AddCaption(wxT("Max Alert"), RIGHT_CAPTION_X, 50);
    m_maxAlertText = AddField(wxString::Format(wxT("%0.2f"), m_maxAlert), RIGHT_FIELD_X);
    m_y += 30;

    m_ledLabel = AddCaption(wxT("LED Type"), 10, 50);
    const bool alertRows = HasAlertLamps(startType);
    m_ledCombo = AddList(Entries({wxT("blink"), wxT("fixed")}), alertRows && ledType == 1 ? 1 : 0, NARROW_LIST_X,
                         NARROW_LIST_WIDTH, wxID_ANY, FORM_RIGHT);
    ShowAlertRows(alertRows);

    // The form belongs to the panel it edits: when that panel goes, so does
    // the form.
    if (m_panel)
        m_panel->Bind(wxEVT_DESTROY, &WidgetDialog::OnPanelDestroyed, this);

    Bind(wxEVT_BUTTON, &WidgetDialog::OnOK, this, wxID_OK);
    // Without a caption the window manager has no title to place the form
    // by, and may put it in the screen's corner, away from the panel it edits.
    CentreOnParent();
    Show();
    // Once shown, the lists have the theme's final measure, a few pixels
    // more than before.
    WidenToEntries(m_chartCombo, CHART_LIST_WIDTH, FORM_RIGHT);
    for (wxComboBox* list : {m_linesRedCombo, m_ledCombo})
        WidenToEntries(list, NARROW_LIST_WIDTH, FORM_RIGHT);
}

WidgetDialog::~WidgetDialog()
{
    if (m_panel)
        m_panel->Unbind(wxEVT_DESTROY, &WidgetDialog::OnPanelDestroyed, this);
}

wxStaticText* WidgetDialog::AddCaption(const wxString& text, int x, int width)
{
    wxStaticText* caption =
        new wxStaticText(this, wxID_ANY, text, wxPoint(x, m_y + CAPTION_DROP), wxSize(width, ROW_HEIGHT));
    // The toolkit measures a natural caption in the desktop's font, wider
    // than the form's; so measured, "Measurement unit" would reach under
    // its field.
    if (width == wxDefaultCoord)
        caption->SetSize(wxSize(caption->GetTextExtent(text).GetWidth(), ROW_HEIGHT));
    return caption;
}

wxTextCtrl* WidgetDialog::AddField(const wxString& text, int x, int width, unsigned long maxLength)
{
    wxTextCtrl* field = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxPoint(x, m_y), wxSize(width, ROW_HEIGHT));
    // The limit keeps what the user types short; a longer start value (a
    // large factor, a label from a hand-written template) is shown whole
    // rather than cut, so that OK without a change keeps it as it was.
    if (maxLength > 0)
        field->SetMaxLength(std::max<unsigned long>(maxLength, text.length()));
    field->ChangeValue(text);
    return field;
}

wxComboBox* WidgetDialog::AddList(const wxArrayString& entries, int selection, int x, int width, wxWindowID id,
                                  int roomEnd)
{
    wxComboBox* list = new wxComboBox(this, id, wxEmptyString, wxPoint(x, m_y), wxSize(width, wxDefaultCoord),
                                      entries, wxCB_READONLY);
    if (roomEnd > x + width)
        WidenToEntries(list, width, roomEnd);
    // A start value that names no entry leaves the list without a choice.
    if (selection >= 0 && selection < int(entries.GetCount()))
        list->SetSelection(selection);
    else
        list->SetSelection(wxNOT_FOUND);
    return list;
}

void WidgetDialog::ShowPreview(const WidgetType* type)
{
    if (m_preview != NULL)
    {
        m_preview->Destroy();
        m_preview = NULL;
    }
    if (type == NULL || type->previewFile.IsEmpty())
        return;
    wxImage picture;
    {
        wxLogNull quiet;
        if (!wxFileExists(type->previewFile) || !picture.LoadFile(type->previewFile, wxBITMAP_TYPE_ANY))
            return;
    }
    m_preview = new wxStaticBitmap(this, wxID_ANY, wxBitmap(picture), PREVIEW_POSITION, PREVIEW_SIZE);
}

void WidgetDialog::ShowValueRows(bool valueRows)
{
    for (wxWindow* control : {static_cast<wxWindow*>(m_minLabel), static_cast<wxWindow*>(m_minText),
                              static_cast<wxWindow*>(m_maxLabel), static_cast<wxWindow*>(m_maxText),
                              static_cast<wxWindow*>(m_precisionLabel), static_cast<wxWindow*>(m_precisionText),
                              static_cast<wxWindow*>(m_textPrecisionLabel),
                              static_cast<wxWindow*>(m_textPrecisionText)})
        control->Show(valueRows);
    for (wxWindow* control : {static_cast<wxWindow*>(m_labelXLabel), static_cast<wxWindow*>(m_labelXText),
                              static_cast<wxWindow*>(m_labelYLabel), static_cast<wxWindow*>(m_labelYText),
                              static_cast<wxWindow*>(m_chartLabel), static_cast<wxWindow*>(m_chartCombo)})
        control->Show(!valueRows);
}

void WidgetDialog::ShowAlertRows(bool shown)
{
    for (wxWindow* control : {static_cast<wxWindow*>(m_minAlertLabel), static_cast<wxWindow*>(m_minAlertText),
                              static_cast<wxWindow*>(m_maxAlertLabel), static_cast<wxWindow*>(m_maxAlertText),
                              static_cast<wxWindow*>(m_ledLabel), static_cast<wxWindow*>(m_ledCombo)})
        control->Show(shown);
}

void WidgetDialog::OnTypeSelected(wxCommandEvent&)
{
    const int position = m_typeCombo->GetSelection();
    WidgetFactory* catalogue = WidgetFactory::GetInstance();
    if (catalogue == NULL || position < 0 || position >= int(m_typeNames.GetCount()))
        return;
    const WidgetType* type = catalogue->GetType(m_typeNames[position]);
    if (type == NULL)
        return;

    ShowPreview(type);
    ShowAlertRows(HasAlertLamps(type));
    const bool valueRows = type->chartType < 0;
    ShowValueRows(valueRows);
    m_linesRedLabel->Show(valueRows);
    m_linesRedCombo->Show(valueRows);
    // A list the form kept hidden until now gets the theme's final measure
    // once it is on the screen.
    CallAfter([this] {
        WidenToEntries(m_chartCombo, CHART_LIST_WIDTH, FORM_RIGHT);
        for (wxComboBox* list : {m_linesRedCombo, m_ledCombo})
            WidenToEntries(list, NARROW_LIST_WIDTH, FORM_RIGHT);
    });
}

void WidgetDialog::Mark(wxTextCtrl* field, bool red)
{
    field->SetBackgroundColour(red ? MARK_COLOUR : wxNullColour);
    field->Refresh();
}

void WidgetDialog::OnOK(wxCommandEvent&)
{
    const bool noSignal = m_variableCombo->GetValue().IsEmpty();

    WidgetFactory* catalogue = WidgetFactory::GetInstance();
    const int typePosition = m_typeCombo->GetSelection();
    if (catalogue == NULL || typePosition < 0 || typePosition >= int(m_typeNames.GetCount()))
        return;
    const wxString typeName = m_typeNames[typePosition];
    const WidgetType* type = catalogue->GetType(typeName);
    if (type == NULL)
        return;

    bool precisionFailed = false;
    if (type->l_type != wxT("none") && type->chartType == -1)
    {
        if (ParseDecimalDouble(m_precisionText->GetValue()) <= 0)
        {
            Mark(m_precisionText, true);
            precisionFailed = true;
        }
        else if (ParseDecimalDouble(m_textPrecisionText->GetValue()) <= 0)
        {
            Mark(m_textPrecisionText, true);
            Mark(m_precisionText, false);
            precisionFailed = true;
        }
        else
        {
            Mark(m_precisionText, false);
            Mark(m_textPrecisionText, false);
        }
    }

    if (DrawsAgainstRange(type) && type->chartType == -1)
    {
        // Written so that a range with an end that is no number fails too.
        if (!(ParseDecimalDouble(m_minText->GetValue()) < ParseDecimalDouble(m_maxText->GetValue())))
        {
            Mark(m_minText, true);
            Mark(m_maxText, true);
            return;
        }
        Mark(m_minText, false);
        Mark(m_maxText, false);
    }

    if (noSignal || precisionFailed)
        return;

    Hide();

    // The panel or the widget this form was made for may have gone while it
    // was open; the settings then have nowhere to go.
    KorvoPanel* panel = OpenPanel();
    if (!m_panel || panel != m_panel.get() || (m_modifyMode && !m_widget))
    {
        Destroy();
        return;
    }

    float minAlert = -1.0f, maxAlert = -1.0f;
    if (!m_minAlertText->GetValue().IsEmpty() && !m_maxAlertText->GetValue().IsEmpty())
    {
        minAlert = float(ParseDecimalDouble(m_minAlertText->GetValue()));
        maxAlert = float(ParseDecimalDouble(m_maxAlertText->GetValue()));
    }
    const int ledType = m_ledCombo->GetSelection();

    float lower = 0, higher = 0, sensibility = 0, textSensibility = 0;
    int redZones = 0;
    int chartMode = CHART_NONE;
    wxString axisNameX, axisNameY;
    if (type->chartType == -1)
    {
        lower = float(ParseDecimalDouble(m_minText->GetValue()));
        higher = float(ParseDecimalDouble(m_maxText->GetValue()));
        sensibility = float(ParseDecimalDouble(m_precisionText->GetValue()));
        textSensibility = float(ParseDecimalDouble(m_textPrecisionText->GetValue()));
        // A start value the list could not show stays as it was.
        redZones = m_linesRedCombo->GetSelection() != wxNOT_FOUND ? m_linesRedCombo->GetSelection() : m_startRedZones;
    }
    else
    {
        axisNameX = m_labelXText->GetValue();
        axisNameY = m_labelYText->GetValue();
        chartMode = m_chartCombo->GetSelection() != wxNOT_FOUND ? m_chartCombo->GetSelection() : m_startChartMode;
    }

    // Unless the user picked one, a new widget gets no line colour at all,
    // not the black the picker shows.
    wxColour colour = m_colourPicker->GetColour();
    if (!m_startColourSet && colour == *wxBLACK)
        colour = wxColour();

    panel->AddOrUpdateWidget(m_widget.get(), typeName, ParseDecimalInt(m_variableCombo->GetValue()),
                             m_labelText->GetValue(), m_unitText->GetValue(),
                             float(ParseDecimalDouble(m_scaleText->GetValue())),
                             float(ParseDecimalDouble(m_offsetText->GetValue())), lower, higher, sensibility,
                             textSensibility, colour, redZones, minAlert, maxAlert, ledType, axisNameX, axisNameY,
                             chartMode);
    Destroy();
}

void WidgetDialog::OnPanelDestroyed(wxWindowDestroyEvent& event)
{
    event.Skip();
    // The event also comes up from the panel's own children as they go.
    if (event.GetEventObject() != static_cast<wxObject*>(m_panel.get()))
        return;
    m_panel->Unbind(wxEVT_DESTROY, &WidgetDialog::OnPanelDestroyed, this);
    m_panel = NULL;
    Destroy();
}
