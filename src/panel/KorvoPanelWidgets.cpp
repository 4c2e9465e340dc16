#include "KorvoPanel.h"
#include "DeviceList.h"
#include "GenericWidget.h"
#include "GenericWidgetMath.h"
#include "InputTypeDialog.h"
// The editor's dialogs belong to the frame, not to the panel they serve, and
// the frame is reached through the main window's one instance.
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "TemplateDocument.h"
#include "WidgetDialog.h"
#include "WidgetFactory.h"
#include "WidgetType.h"

#include <wx/bmpbuttn.h>
#include <wx/combobox.h>
#include <wx/log.h>

#include <algorithm>

namespace
{
// Size and position of the panel's device chooser, from the panel's own
// layout references.
const int DEVICE_COMBO_LEFT_OFFSET = 120;
const int DEVICE_COMBO_TOP_OFFSET = 3;
const int DEVICE_COMBO_WIDTH = 270;
const int DEVICE_COMBO_HEIGHT = 25;

// The editor forms have no title bar: minimise box, tiny caption, floating
// over their parent, no task-bar button, and no caption or close box.
const long EDITOR_FORM_STYLE = wxMINIMIZE_BOX | wxTINY_CAPTION | wxFRAME_FLOAT_ON_PARENT | wxFRAME_NO_TASKBAR;

// The widget editor needs at least one widget type to offer. A catalogue
// that cannot be read has said so in its own box already.
bool CatalogueOffersTypes()
{
    WidgetFactory* catalogue = WidgetFactory::GetInstance();
    if (catalogue == NULL)
        return false;
    if (catalogue->GetTypeNames().IsEmpty())
    {
        ShowMessageBox(wxT("The widget catalogue types.dat holds no widget type."), wxT("Error"),
                       wxOK | wxICON_ERROR);
        return false;
    }
    return true;
}

// Widget ids 100 or more apart give controls of two widgets the same id
// (the close button of widget 200 and the edit button of widget 0 both
// carry 330), and every handler bound to that id hears the click. The
// widget of a handler is the one whose control of the handler's kind sent
// the event; the handler passes an event from any other control on.
template <typename Control>
GenericWidget* SendingWidget(const std::vector<GenericWidget*>& widgets, wxCommandEvent& event, int offset,
                             Control* GenericWidget::*control)
{
    const int id = event.GetId() - offset;
    const wxObject* sender = event.GetEventObject();
    for (GenericWidget* widget : widgets)
        if (widget->m_id == id && sender != NULL && widget->*control == sender)
            return widget;
    event.Skip();
    return NULL;
}

// The reader refuses a template of more widgets than it can take: one more
// added here could be saved, and the next load would lose the whole layout.
bool RoomForAnotherWidget(std::size_t widgets)
{
    if (widgets < MaxTemplateWidgets)
        return true;
    ShowMessageBox(wxString::Format(wxT("No widget can be added: a template holds at most %lu widgets."),
                                    static_cast<unsigned long>(MaxTemplateWidgets)),
                   wxT("Error"), wxOK | wxICON_ERROR);
    return false;
}

wxBitmap LoadButtonPicture(const wxString& file, wxBitmapType type)
{
    // A missing picture leaves the button bare; it is not worth a message.
    wxLogNull quiet;
    wxImage picture;
    if (!picture.LoadFile(file, type))
        return wxNullBitmap;
    return wxBitmap(picture);
}

void OpenWidgetEditor(GenericWidget* widget, const wxString& title)
{
    if (!CatalogueOffersTypes())
        return;
    // Modeless: the form shows itself and lives until its OK or the frame.
    new WidgetDialog(widget, MainWindow::GetInstance()->m_frame, wxID_ANY, title, wxDefaultPosition,
                     wxSize(400, 470), EDITOR_FORM_STYLE);
}
}

int KorvoPanel::GetNextWidgetId()
{
    std::vector<int> ids;
    for (GenericWidget* widget : m_widgets)
        ids.push_back(widget->m_id);
    return WidgetMath::NextWidgetId(ids);
}

GenericWidget* KorvoPanel::FindWidget(int id)
{
    for (GenericWidget* widget : m_widgets)
        if (widget->m_id == id)
            return widget;
    return NULL;
}

void KorvoPanel::ClearWidgets()
{
    DeleteWidgets();
    Refresh();
}

void KorvoPanel::OnWidgetClose(wxCommandEvent& event)
{
    GenericWidget* widget = SendingWidget(m_widgets, event, ID_WIDGET_CLOSE, &GenericWidget::m_closeButton);
    if (widget == NULL)
        return;

    if (widget == m_movingWidget || widget == m_pressedButtonWidget)
        AbandonMove();
    if (widget == m_hoverWidget)
        m_hoverWidget = NULL;
    m_widgets.erase(std::find(m_widgets.begin(), m_widgets.end(), widget));
    delete widget;
    Refresh();
}

void KorvoPanel::OnWidgetScale(wxCommandEvent& event)
{
    GenericWidget* widget = SendingWidget(m_widgets, event, ID_WIDGET_SCALE, &GenericWidget::m_scaleSlider);
    if (widget == NULL)
        return;
    widget->OnScaleChanged();
    Redraw();
}

void KorvoPanel::OnWidgetModify(wxCommandEvent& event)
{
    GenericWidget* widget = SendingWidget(m_widgets, event, ID_WIDGET_EDIT, &GenericWidget::m_editButton);
    if (widget != NULL)
        OpenWidgetEditor(widget, wxT("Modify Widget"));
}

void KorvoPanel::OnWidgetHue(wxCommandEvent& event)
{
    GenericWidget* widget = SendingWidget(m_widgets, event, ID_WIDGET_HUE, &GenericWidget::m_hueSlider);
    if (widget == NULL)
        return;
    widget->OnHueChanged();
    Redraw();
}

void KorvoPanel::OnChartClear(wxCommandEvent& event)
{
    GenericWidget* widget = SendingWidget(m_widgets, event, ID_CHART_CLEAR, &GenericWidget::m_chartClearButton);
    if (widget != NULL)
        widget->ClearChart();
}

void KorvoPanel::OnChartTheme(wxCommandEvent& event)
{
    GenericWidget* widget = SendingWidget(m_widgets, event, ID_CHART_THEME, &GenericWidget::m_chartThemeButton);
    if (widget != NULL)
        widget->ToggleChartTheme();
}

void KorvoPanel::OnChartScreenshot(wxCommandEvent& event)
{
    GenericWidget* widget =
        SendingWidget(m_widgets, event, ID_CHART_SCREENSHOT, &GenericWidget::m_chartScreenshotButton);
    if (widget != NULL)
        widget->SaveChartScreenshot();
}

void KorvoPanel::OnChartGrid(wxCommandEvent& event)
{
    GenericWidget* widget = SendingWidget(m_widgets, event, ID_CHART_GRID, &GenericWidget::m_chartGridButton);
    if (widget != NULL)
        widget->ToggleChartGrid();
}

void KorvoPanel::ShowAddWidgetDialog()
{
    if (RoomForAnotherWidget(m_widgets.size()))
        OpenWidgetEditor(NULL, wxT("Add Widget"));
}

void KorvoPanel::ShowInputTypeDialog()
{
    InputTypeDialog* chooser = new InputTypeDialog(m_inputType, MainWindow::GetInstance()->m_frame, wxID_ANY,
                                                   wxT("Change Input"), wxDefaultPosition, wxSize(400, 180),
                                                   EDITOR_FORM_STYLE);
    chooser->m_owner = this;
    // Update has set the type by the time the loop ends; Cancel leaves the
    // chooser hidden.
    if (chooser->ShowModal() == wxID_OK)
        chooser->Destroy();
}

void KorvoPanel::AddOrUpdateWidget(GenericWidget* widget, const wxString& typeName, int signal,
                                   const wxString& label, const wxString& unit, float scaleFactor,
                                   float offsetFactor, float lower, float higher, float sensibility,
                                   float textSensibility, const wxColour& colour, int redZones, float minAlert,
                                   float maxAlert, int ledType, const wxString& axisNameX,
                                   const wxString& axisNameY, int chartMode)
{
    // The widget editor stays open on its own; the widget it was opened for
    // may have been closed since. Its settings then have nowhere to go.
    if (widget != NULL && std::find(m_widgets.begin(), m_widgets.end(), widget) == m_widgets.end())
    {
        Redraw();
        return;
    }

    WidgetFactory* catalogue = WidgetFactory::GetInstance();
    WidgetType* type = catalogue != NULL ? catalogue->GetType(typeName) : NULL;
    if (type != NULL && widget != NULL)
    {
        // Type, id, position and graphical scale stay: the editor changes
        // what the widget shows, not where or how big it is.
        widget->m_signal = signal;
        if (widget->m_signalText != NULL)
            widget->m_signalText->ChangeValue(wxString::Format(wxT("%d"), signal));
        widget->m_label = label;
        widget->m_unit = unit;
        widget->m_scaleFactor = scaleFactor;
        widget->m_offsetFactor = offsetFactor;
        widget->SetDynamicScale(lower, higher, sensibility, textSensibility, colour, redZones);
        widget->m_minAlert = minAlert;
        widget->m_maxAlert = maxAlert;
        widget->m_ledType = ledType;
        widget->m_chartMode = chartMode;
        widget->m_axisNameX = axisNameX;
        widget->m_axisNameY = axisNameY;
    }
    // Several widget editors may be open at once: the limit is checked again
    // when one of them adds its widget.
    else if (type != NULL && RoomForAnotherWidget(m_widgets.size()))
    {
        GenericWidget* created = new GenericWidget(this, type, 0, 0, GetNextWidgetId(), signal, label, unit,
                                                   scaleFactor, offsetFactor, 1.0f, lower, higher, sensibility,
                                                   textSensibility, colour, redZones, axisNameX, axisNameY,
                                                   chartMode);
        created->SetEditMode(true);
        created->m_minAlert = minAlert;
        created->m_maxAlert = maxAlert;
        created->m_ledType = ledType;
        m_widgets.push_back(created);
    }
    Redraw();
}

void KorvoPanel::RefreshDeviceList()
{
    // Everything is read before the old chooser goes, so that a database
    // failure leaves the panel with the chooser it had.
    wxArrayString entries;
    wxArrayString ips;
    BuildDeviceEntries(FetchDeviceRows(), entries, ips);
    m_deviceIps = ips;

    if (m_deviceCombo != NULL)
    {
        m_deviceCombo->Destroy();
        m_deviceCombo = NULL;
    }
    m_deviceCombo = new wxComboBox(this, wxID_ANY, entries[0],
                                   wxPoint(m_layoutLeft + DEVICE_COMBO_LEFT_OFFSET,
                                           m_layoutTop + DEVICE_COMBO_TOP_OFFSET),
                                   wxSize(DEVICE_COMBO_WIDTH, DEVICE_COMBO_HEIGHT), entries, wxCB_READONLY);
}

void KorvoPanel::ReadButtonPictures()
{
    if (m_buttonPictures.read)
        return;
    m_buttonPictures.read = true;
    m_buttonPictures.edit = LoadButtonPicture(wxT("icons/edit-icon.jpg"), wxBITMAP_TYPE_ANY);
    m_buttonPictures.close = LoadButtonPicture(wxT("icons/close-icon.png"), wxBITMAP_TYPE_PNG);
}

const wxBitmap& KorvoPanel::EditButtonPicture()
{
    ReadButtonPictures();
    return m_buttonPictures.edit;
}

const wxBitmap& KorvoPanel::CloseButtonPicture()
{
    ReadButtonPictures();
    return m_buttonPictures.close;
}

void KorvoPanel::DrawEditButtons(wxDC& dc, const wxRect& area)
{
    // Drawn over every widget, in the order the buttons would lie as
    // windows: where a widget's buttons have been made, they cover their
    // picture here.
    for (GenericWidget* widget : m_widgets)
    {
        if (!widget->m_editMode)
            continue;
        const wxRect edit = widget->EditButtonRect();
        const wxRect close = widget->CloseButtonRect();
        if (!edit.Intersects(area) && !close.Intersects(area))
            continue;
        if (EditButtonPicture().IsOk())
            dc.DrawBitmap(EditButtonPicture(), edit.GetPosition(), false);
        if (CloseButtonPicture().IsOk())
            dc.DrawBitmap(CloseButtonPicture(), close.GetPosition(), false);
    }
}

GenericWidget* KorvoPanel::DrawnButtonAt(const wxPoint& point, int& offset) const
{
    for (auto widget = m_widgets.rbegin(); widget != m_widgets.rend(); ++widget)
    {
        if (!(*widget)->m_editMode)
            continue;
        if ((*widget)->CloseButtonRect().Contains(point))
        {
            offset = ID_WIDGET_CLOSE;
            return *widget;
        }
        if ((*widget)->EditButtonRect().Contains(point))
        {
            offset = ID_WIDGET_EDIT;
            return *widget;
        }
    }
    return NULL;
}

void KorvoPanel::MakeButtonsUnder(const wxPoint& point)
{
    int offset = 0;
    GenericWidget* widget = DrawnButtonAt(point, offset);
    if (widget != NULL)
        widget->MakeEditButtons();
}

bool KorvoPanel::PressDrawnButton(const wxPoint& point)
{
    // The pointer reached the button faster than its window was made: the
    // press lands on the panel, which holds it for the button.
    int offset = 0;
    GenericWidget* widget = DrawnButtonAt(point, offset);
    if (widget == NULL)
        return false;
    widget->MakeEditButtons();
    m_pressedButtonWidget = widget;
    m_pressedButtonOffset = offset;
    return true;
}

bool KorvoPanel::ReleaseDrawnButton(const wxPoint& point)
{
    GenericWidget* widget = m_pressedButtonWidget;
    if (widget == NULL)
        return false;
    const int offset = m_pressedButtonOffset;
    m_pressedButtonWidget = NULL;
    wxBitmapButton* button = offset == ID_WIDGET_CLOSE ? widget->m_closeButton : widget->m_editButton;
    // As with a button's own click, a release beyond the button does nothing.
    if (button == NULL || !button->GetRect().Contains(point))
        return true;
    // The click goes the way of the button's own, which may delete the widget.
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->HandleWindowEvent(click);
    return true;
}
