#ifndef VELQUIN_KORVOPANEL_H
#define VELQUIN_KORVOPANEL_H

#include "common.h"
#include "GenericWidget.h"
#include "InputField.h"

// On this toolkit port wxDragImage is a macro for the generic class, so the
// class must be known here rather than forward-declared.
#include <wx/dragimag.h>

#include <atomic>
#include <memory>
#include <vector>

class GenericWidget;
class ReadWifiThread;
class ReportQueue;
struct WifiReport;
class wxComboBox;
class PacketDecoder;
struct ReaderLink;
struct StreamFraming;

// Lets the panel own its decoder without every includer seeing the class.
struct PacketDecoderDeleter
{
    void operator()(PacketDecoder* decoder) const;
};

struct ReportQueueDeleter
{
    void operator()(ReportQueue* queue) const;
};

// The window that shows one template: a live instrument panel connected to a
// module, or the layout editor. Its implementation is split by concern:
// KorvoPanel.cpp (lifecycle and connection wait), KorvoPanelTemplate.cpp
// (template reading and saving), KorvoPanelInput.cpp (input descriptions),
// KorvoPanelDecoding.cpp (packets and formulas), KorvoPanelLayout.cpp
// (drawing and the mouse editor) and KorvoPanelWidgets.cpp (widget management).
class KorvoPanel : public wxPanel
{
public:
    KorvoPanel(const wxString& ip, const wxString& port, const wxString& templatePath, bool editorMode);
    virtual ~KorvoPanel();

    // Lifecycle and connection.
    void OnConnectionOpened(wxCommandEvent& event);
    void OnConnectionFailed(wxCommandEvent& event);
    [[noreturn]] void ThrowLibraryError();
    // A template or input description whose root element is not "root".
    [[noreturn]] void ThrowWrongRoot(const wxString& path);
    void BindEditorEvents();
    void OnClose(wxCloseEvent& event);

    // Template file.
    void LoadTemplate();
    void WriteDefaultTemplate();
    void SaveTemplate(wxCommandEvent& event);
    void CopyTemplateTo(const wxString& newPath);

    // Input descriptions.
    void SetInputType(int type);
    void LoadAsciiInput();
    void LoadBinaryInput();
    void LoadCanbusInput();
    void LoadModbusInput();

    // Decoding.
    void OnReportsWaiting(wxCommandEvent& event);
    void OnThreadEvent(wxCommandEvent& event);
    InputField FindSignal(int id);
    float EvaluateFormula(const wxString& formula, double x);

    // Layout display and editor.
    void DrawLayout(wxDC& dc, int drawMode);
    void OnPaint(wxPaintEvent& event);
    void Redraw();
    GenericWidget* FindWidgetAt(const wxPoint& point);
    void OnMouse(wxMouseEvent& event);
    void ToggleGrid();
    void ToggleSnapToGrid();
    void SetBackground(const wxString& path, const wxString& fileName, int mode);

    // Widget management.
    int GetNextWidgetId();
    GenericWidget* FindWidget(int id);
    void ClearWidgets();
    void OnWidgetClose(wxCommandEvent& event);
    void OnWidgetScale(wxCommandEvent& event);
    void OnWidgetModify(wxCommandEvent& event);
    void OnWidgetHue(wxCommandEvent& event);
    void OnChartClear(wxCommandEvent& event);
    void OnChartTheme(wxCommandEvent& event);
    void OnChartScreenshot(wxCommandEvent& event);
    void OnChartGrid(wxCommandEvent& event);
    void ShowAddWidgetDialog();
    void ShowInputTypeDialog();
    void AddOrUpdateWidget(GenericWidget* widget, const wxString& typeName, int signal, const wxString& label,
                           const wxString& unit, float scaleFactor, float offsetFactor, float lower, float higher,
                           float sensibility, float textSensibility, const wxColour& colour, int redZones,
                           float minAlert, float maxAlert, int ledType, const wxString& axisNameX,
                           const wxString& axisNameY, int chartMode);
    void RefreshDeviceList();
    // The pictures of the widgets' edit and close buttons, read once for all
    // of the panel's widgets when first needed.
    const wxBitmap& EditButtonPicture();
    const wxBitmap& CloseButtonPicture();

    std::atomic<ReadWifiThread*> m_thread;
    InputFrame m_asciiFrame;
    std::vector<InputField> m_fields;
    bool m_ready;
    int m_socket;  // -1 when there is none: 0 is a valid descriptor
    wxString m_templatePath;
    char m_ipAddress[32];
    int m_port;
    int m_inputType;
    bool m_showGrid;
    bool m_snapToGrid;
    bool m_editorMode;
    int m_layoutLeft;
    int m_layoutTop;
    std::atomic<int> m_connectionState;
    wxString m_backgroundFile;
    wxImage m_backgroundImage;
    int m_backgroundMode;
    wxImage m_logoImage;
    wxImage m_titleImage;
    wxString m_title;
    std::vector<GenericWidget*> m_widgets;
    int m_moveState;
    int m_pressX;
    int m_pressY;
    GenericWidget* m_movingWidget;
    wxDragImage* m_moveImage;
    GenericWidget* m_hoverWidget;
    wxComboBox* m_deviceCombo;
    wxArrayString m_deviceIps;

    // Set by the panel, read by its reader thread's stop check. It lives in
    // the panel so that asking for a stop never touches a thread object that
    // may already have deleted itself.
    std::atomic<bool> m_stopRequested;
    // Data reports handled since the panel became ready, and of them those
    // decoded and handed to the widgets (not discarded by the decoder).
    long m_dataReports;
    long m_shownReports;
    // True from the reader thread's start until the system has ended it,
    // which is later than its destructor clearing m_thread (ReadWifiThread.cpp).
    std::atomic<bool> m_threadRunning;
    // The reader thread's data reports on their way to OnThreadEvent; the
    // thread reaches it through its panel (KorvoPanelDecoding.cpp).
    std::unique_ptr<ReportQueue, ReportQueueDeleter> m_reports;

private:
    void WaitForConnection();
    // What the reader thread is given of this panel (KorvoPanel.cpp), and
    // how its stream is cut into packets (KorvoPanelDecoding.cpp).
    ReaderLink MakeReaderLink();
    StreamFraming DescribeFraming() const;
    void StopReaderThread();
    void WaitForReaderThread();
    void ReleaseConnection();
    void DeleteWidgets();

    // Compiled formulas and framing kept between packets; rebuilt with the
    // field list (KorvoPanelDecoding.cpp).
    std::unique_ptr<PacketDecoder, PacketDecoderDeleter> m_decoder;
    void ResetDecoder();
    // Appends the records of the input type's description to `fields`
    // (`asciiFrame` takes the ASCII framing); throws what the panel reports.
    void ReadDescription(int inputType, std::vector<InputField>& fields, InputFrame& asciiFrame);
    void BuildWidget(class WidgetType* type, const struct TemplateWidgetRecord& record);
    // Reads what a complete template names (descriptions, pictures, widget
    // types) and only then puts it in place of what the panel shows; throws,
    // with the panel unchanged, where a part cannot be read.
    void TakeTemplate(struct TemplateContent& content);

    // Layout drawing and editor: the pictures a paint needs that do not
    // change with the values are made once and made again only when their
    // source picture, the background mode or the panel size changes.
    struct CachedPicture
    {
        wxImage source;
        wxSize panelSize;
        int mode = -1;
        wxBitmap bitmap;
    };
    CachedPicture m_backgroundCache;
    CachedPicture m_logoCache;
    CachedPicture m_titleCache;
    const wxBitmap& PrepareBackground(const wxSize& panelSize);

    // Frames: every frame is composed off-screen and put on the window in
    // one step by the paint handler, at most once per display frame. Only
    // what looks different from the frame before is composed again and put
    // on the window (KorvoPanelLayout.cpp).
    struct SceneryLayer
    {
        wxBitmap bitmap;
        wxBitmap background;
        wxBitmap logo;
        wxBitmap title;
        wxString titleText;
        bool grid = false;
        int layoutTop = 0;
        wxColour colour;
    };
    // What the frame bitmap shows of one widget.
    struct ShownWidget
    {
        GenericWidget* widget = NULL;
        WidgetLook look;
        // Everything the widget has drawn there: its settled part and every
        // place its changing part has been.
        wxRect reach;
        // Its reach, or its lamp, waits for a paint.
        bool requested = false;
        bool lampRequested = false;
        // It waited once for a paint that shows it whole.
        bool deferred = false;
    };
    // What the scenery layer was composed from.
    struct ScenerySource
    {
        wxSize panelSize;
        wxImage background;
        int backgroundMode = -1;
        wxImage logo;
        wxImage title;
        wxString titleText;
        bool grid = false;
        int layoutTop = 0;
        wxColour colour;
        bool operator==(const ScenerySource& other) const;
    };
    bool m_frameRequested;
    bool m_composingFrame;
    wxBitmap m_frameBitmap;
    SceneryLayer m_scenery;
    // The frame bitmap holds a whole frame of the widgets in m_shownWidgets.
    bool m_frameComplete;
    bool m_wholeFrameRequested;
    bool m_wholeFrameDeferred;
    std::vector<ShownWidget> m_shownWidgets;
    ScenerySource m_shownScenery;
    // What the panel asked the toolkit to paint and was not painted yet.
    // Where a paint's drawing context cannot tell the rectangles it reaches,
    // the toolkit tells only their bounds, and this tells which changed
    // widgets such a paint really shows.
    wxRegion m_requestedArea;
    void DrawScenery(wxDC& dc, const wxSize& panelSize);
    void DrawWidgets(wxDC& dc);
    void TakeChartSamples(int drawMode);
    ScenerySource CurrentScenery() const;
    bool SettledAsShown() const;
    const wxBitmap& ComposeFrame(const wxSize& panelSize, const wxRegion& exposed, const wxRegion& layout,
                                 wxRegion& missed);
    void ComposeWholeFrame(wxMemoryDC& frame, const std::vector<WidgetLook>& looks);
    // looks: those taken for this frame; lookOf: each widget's place among
    // them, -1 for a widget whose shown look stays.
    void ComposeChangedParts(wxMemoryDC& frame, std::vector<WidgetLook>& looks, const std::vector<int>& lookOf,
                             const wxRegion& exposed, const wxRegion& layout, wxRegion& missed);
    void RequestFrame();
    void RequestWholeFrame();
    // The part of the panel where the layout shows: not under a child window.
    wxRegion LayoutRegion() const;
    // Asks for a paint of the area (nothing else), and keeps it in m_requestedArea.
    void RefreshWithin(const wxRegion& area);

    // Reports taken from m_reports and not handled yet.
    void HandleWaitingReports(bool atFrame);
    std::vector<WifiReport> m_reportBatch;
    bool m_handlingReports;
    bool m_reportsLeft;
    void AbandonMove(bool pointerLost = false);

    // The editor draws the edit and close buttons of its widgets in their
    // place and makes a widget's buttons only when the pointer comes over
    // them; a press that comes first is taken as the button's own, and a
    // release on it clicks it (KorvoPanelWidgets.cpp).
    struct ButtonPictures
    {
        bool read = false;
        wxBitmap edit;
        wxBitmap close;
    };
    ButtonPictures m_buttonPictures;
    void ReadButtonPictures();
    void DrawEditButtons(wxDC& dc, const wxRect& area);
    // The widget whose drawn button is at the point, the topmost, with the
    // button's offset; none when no button is drawn there.
    GenericWidget* DrawnButtonAt(const wxPoint& point, int& offset) const;
    void MakeButtonsUnder(const wxPoint& point);
    bool PressDrawnButton(const wxPoint& point);
    bool ReleaseDrawnButton(const wxPoint& point);
    GenericWidget* m_pressedButtonWidget;
    int m_pressedButtonOffset;
    void EndMoveImage(bool pointerLost = false);
    void OnMoveCaptureLost(wxMouseCaptureLostEvent& event);
};

#endif
