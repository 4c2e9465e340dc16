#include "KorvoPanel.h"
#include "GenericWidget.h"
#include "MessageBoxes.h"
#include "TemplateDocument.h"
#include "TemplateFiles.h"
#include "WidgetFactory.h"
#include "WidgetType.h"

#include <wx/xml/xml.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const wxString ConfigTemplate = wxT("config.xml");

// A file refused for its size, depth or widget count is named with the
// reason, so that the user learns why a well-formed file was not taken.
wxString WithRefusal(const wxString& text, const wxString& path, const wxString& refusal)
{
    if (refusal.empty())
        return text;
    return text + wxString::Format(wxT("\n\nCannot read %s: %s."), path, refusal);
}

void ShowRevertingBox(const wxString& path, const wxString& refusal, const wxString& note)
{
    ShowMessageBox(WithRefusal(wxT("Selected file is not a valid Velquin XML file. Reverting to config.xml"), path,
                               refusal) +
                       note,
                   wxT("Error"), wxOK | wxICON_ERROR);
}

void ShowCreatingBox(const wxString& path, const wxString& refusal, const wxString& note)
{
    ShowMessageBox(WithRefusal(wxT("Selected file is not a valid Velquin XML file. Creating new config.xml"), path,
                               refusal) +
                       note,
                   wxT("Error"), wxOK | wxICON_ERROR);
}

[[noreturn]] void ThrowReinstall()
{
    throw wxString(wxT("Error loading config.xml, please reinstall the application"));
}

std::string NativePath(const wxString& path)
{
    return std::string(path.fn_str());
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first, second;
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

wxString FromNative(const std::string& path)
{
    return wxString(path.c_str(), wxConvFile);
}

// The lines that name the files a load or a save moved aside, so that the
// user knows where the layout went.
wxString RecoveredLine(const std::string& recovered)
{
    if (recovered.empty())
        return wxString();
    return wxT("\nThe layout of an interrupted save was kept as ") + FromNative(recovered) + wxT(".");
}

// A template that reads may still have a save cut short beside it, whose
// layout the template does not hold: the user learns where it went.
void ShowRecoveredBox(const wxString& path, const std::string& recovered)
{
    if (recovered.empty())
        return;
    ShowMessageBox(path + wxT(" holds the layout from before a save that was cut short.") + RecoveredLine(recovered),
                   wxT("Info"), wxOK | wxICON_INFORMATION);
}

// config.xml is about to be written over: what it holds now is moved aside.
wxString KeepConfigLine()
{
    const std::string kept = KeepUnusableTemplate(NativePath(ConfigTemplate));
    if (kept.empty())
        return wxString();
    return wxT("\nThe unreadable file was kept as ") + FromNative(kept) + wxT(".");
}
}

void KorvoPanel::BuildWidget(WidgetType* type, const TemplateWidgetRecord& record)
{
    wxColour colour;
    if (!record.colourText.empty() && !colour.Set(record.colourText))
        colour = wxColour();

    GenericWidget* widget =
        new GenericWidget(this, type, record.x, record.y, record.id, record.signal, record.label, record.unit,
                          record.scaleFactor, record.offsetFactor, record.graphicalScale, record.lower,
                          record.higher, record.sensibility, record.textSensibility, colour, record.redZones,
                          record.axisNameX, record.axisNameY, record.chartMode);
    widget->m_ledType = record.ledType;
    widget->m_maxAlert = record.maxAlert;
    widget->m_minAlert = record.minAlert;
    widget->SetEditMode(m_editorMode);
    m_widgets.push_back(widget);
}

void KorvoPanel::LoadTemplate()
{
    wxLogNull quiet;
    // The panel keeps what it shows, and its template path, until a file has
    // been read and accepted in full: an editor whose load failed would
    // otherwise save an empty layout over its template.
    wxString path = m_templatePath;
    // After WriteDefaultTemplate the next reading of config.xml is the last.
    bool lastAttempt = false;
    for (;;)
    {
        wxXmlDocument document;
        wxString refusal;
        const bool parsed = LoadTemplateFile(path, document, &refusal);
        const std::string recovered = TidyInterruptedSaves(NativePath(path));
        wxString note;
        if (parsed)
            ShowRecoveredBox(path, recovered);
        else
            note = RecoveredLine(recovered);
        if (!parsed)
        {
            if (lastAttempt)
                ThrowReinstall();
            bool parsedConfig = false;
            if (path != ConfigTemplate)
            {
                ShowRevertingBox(path, refusal, note);
                path = ConfigTemplate;
                parsedConfig = LoadTemplateFile(path, document);
                const std::string configRecovered = TidyInterruptedSaves(NativePath(path));
                if (parsedConfig)
                    ShowRecoveredBox(path, configRecovered);
                else
                {
                    note = RecoveredLine(configRecovered) + KeepConfigLine();
                    // Replaced without a box of its own, unless a file was
                    // moved aside that the user must hear of.
                    if (!note.IsEmpty())
                        ShowCreatingBox(path, wxEmptyString, note);
                }
            }
            else
                ShowCreatingBox(path, refusal, note + KeepConfigLine());
            if (!parsedConfig)
            {
                WriteDefaultTemplate();
                lastAttempt = true;
                if (!LoadTemplateFile(path, document))
                    ThrowReinstall();
            }
        }

        TemplateContent content = ReadTemplateDocument(document);
        if (!content.rootIsRoot)
            ThrowWrongRoot(path);
        if (content.complete)
        {
            TakeTemplate(content);
            m_templatePath = path;
            Refresh(true);
            return;
        }
        if (lastAttempt)
            ThrowReinstall();
        if (path != ConfigTemplate)
        {
            ShowRevertingBox(path, wxEmptyString, wxEmptyString);
            path = ConfigTemplate;
        }
        else
        {
            ShowCreatingBox(path, wxEmptyString, KeepConfigLine());
            WriteDefaultTemplate();
            lastAttempt = true;
        }
    }
}

void KorvoPanel::TakeTemplate(TemplateContent& content)
{
    RenumberUnusableWidgetIds(content);

    // Everything that can fail is read first, into these.
    wxString backgroundFile = m_backgroundFile;
    wxImage backgroundImage = m_backgroundImage;
    int backgroundMode = m_backgroundMode;
    int inputType = m_inputType;
    std::vector<InputField> fields;
    InputFrame asciiFrame = m_asciiFrame;
    wxString title = m_title;
    wxImage titleImage = m_titleImage;
    std::vector<std::pair<WidgetType*, const TemplateWidgetRecord*>> widgets;

    for (const TemplateItem& item : content.items)
    {
        switch (item.kind)
        {
        case TemplateItem::BACKGROUND:
        {
            backgroundFile = item.backgroundFile;
            backgroundImage = wxImage();
            const wxString picture = PicturePath(item.backgroundFile);
            if (wxFileExists(picture))
                backgroundImage.LoadFile(picture, wxBITMAP_TYPE_ANY);
            backgroundMode = item.backgroundMode;
            break;
        }
        case TemplateItem::INPUT:
            if (item.inputType >= 0)
            {
                inputType = item.inputType;
                ReadDescription(item.inputType, fields, asciiFrame);
            }
            break;
        case TemplateItem::TITLE:
            title = item.title;
            titleImage = wxImage();
            if (item.titleImage && wxFileExists(wxT("icons/title.png")))
                titleImage.LoadFile(wxT("icons/title.png"), wxBITMAP_TYPE_ANY);
            break;
        case TemplateItem::WIDGET_LIST:
            for (const TemplateWidgetRecord& record : item.widgets)
            {
                // The catalogue reports its own failure; the catcher shows
                // nothing for an empty text.
                WidgetFactory* factory = WidgetFactory::GetInstance();
                if (factory == NULL)
                    throw wxString();
                if (WidgetType* type = factory->GetType(record.typeName))
                    widgets.emplace_back(type, &record);
            }
            break;
        }
    }

    // Accepted: from here on nothing fails.
    DeleteWidgets();
    m_fields.swap(fields);
    m_asciiFrame = asciiFrame;
    ResetDecoder();
    m_backgroundFile = backgroundFile;
    m_backgroundImage = backgroundImage;
    m_backgroundMode = backgroundMode;
    m_inputType = inputType;
    m_title = title;
    m_titleImage = titleImage;
    for (const auto& widget : widgets)
        BuildWidget(widget.first, *widget.second);
}

void KorvoPanel::ThrowWrongRoot(const wxString& path)
{
    // The link library's last error has nothing to do with a file read, and
    // at this point it would only say "Success".
    throw wxString::Format(wxT("Cannot read %s: its root element is not \"root\"."), path);
}

void KorvoPanel::WriteDefaultTemplate()
{
    // Only where nothing is lost: the callers move an unusable config.xml
    // aside first, and one that could not be moved stays.
    struct stat status;
    if (::lstat("config.xml", &status) == 0 && !(S_ISREG(status.st_mode) && status.st_size == 0))
        return;
    ReplaceTemplateFile("config.xml", DefaultTemplateText);
}

void KorvoPanel::SaveTemplate(wxCommandEvent&)
{
    wxLogNull quiet;
    wxXmlDocument document;
    bool parsed = LoadTemplateFile(m_templatePath, document);
    // A save cut short before this one may hold a layout the file does not.
    wxString note = RecoveredLine(TidyInterruptedSaves(NativePath(m_templatePath)));
    if (!parsed && m_templatePath == ConfigTemplate)
    {
        note += KeepConfigLine();
        WriteDefaultTemplate();
        parsed = LoadTemplateFile(m_templatePath, document);
    }
    bool saved = false;
    wxString failure;
    if (parsed)
    {
        TemplateState state;
        state.backgroundFile = m_backgroundFile;
        state.backgroundMode = m_backgroundMode;
        state.inputType = m_inputType;
        auto widgetRecords = [this]() {
            std::vector<TemplateWidgetRecord> records;
            for (GenericWidget* widget : m_widgets)
            {
                if (widget == NULL)
                    continue;
                widget->UpdateSignalFromText();
                TemplateWidgetRecord record;
                record.id = widget->m_id;
                record.typeName = widget->m_type ? widget->m_type->name : wxString();
                record.x = widget->m_x;
                record.y = widget->m_y;
                record.signal = widget->m_signal;
                record.label = widget->m_label;
                record.unit = widget->m_unit;
                record.scaleFactor = widget->m_scaleFactor;
                record.offsetFactor = widget->m_offsetFactor;
                record.graphicalScale = widget->m_graphicalScale;
                record.hue = widget->m_hue;
                record.minAlert = widget->m_minAlert;
                record.maxAlert = widget->m_maxAlert;
                record.ledType = widget->m_ledType;
                record.lower = widget->m_lower;
                record.higher = widget->m_higher;
                record.sensibility = widget->m_sensibility;
                record.textSensibility = widget->m_textSensibility;
                record.colour = widget->m_lineColour;
                record.redZones = widget->m_redZones;
                record.axisNameX = widget->m_axisNameX;
                record.axisNameY = widget->m_axisNameY;
                record.chartMode = widget->m_chartMode;
                records.push_back(record);
            }
            return records;
        };
        std::string bytes;
        if (UpdateTemplateDocument(document, state, widgetRecords) && SerializeTemplate(document, bytes))
        {
            // What the editor saves, the loader must take: a file it would
            // refuse is not written, or the next load would lose the layout.
            wxXmlDocument check;
            wxString refusal;
            std::string reason;
            if (!LoadTemplateBytes(bytes, check, &refusal))
                failure = wxString::Format(wxT("\n\nCannot save %s: the saved template could not be read again (%s)."),
                                           m_templatePath, refusal);
            else
            {
                const SaveResult result = ReplaceTemplateFile(NativePath(m_templatePath), bytes, &reason);
                saved = result == SAVE_DONE;
                // The box says what the file holds, also where the new layout
                // is in it although a call failed.
                if (result == SAVE_DONE_WITH_ERROR)
                    failure = wxString::Format(wxT("\n\n%s holds the new layout, but %s.\nTemplate > Save as can "
                                                   "save the layout elsewhere."),
                                               m_templatePath, FromNative(reason));
                else if (!saved && !reason.empty())
                    failure = wxString::Format(wxT("\n\nCannot save %s: %s.\nTemplate > Save as can save the "
                                                   "layout elsewhere."),
                                               m_templatePath, FromNative(reason));
            }
        }
    }
    if (saved)
        ShowMessageBox(wxT("Template saved") + note, wxT("Info"), wxOK | wxICON_INFORMATION);
    else
        ShowMessageBox(wxT("Error saving template") + failure + note, wxT("Error"), wxOK | wxICON_ERROR);
}

void KorvoPanel::CopyTemplateTo(const wxString& newPath)
{
    if (newPath == m_templatePath)
        return;
    const std::string source = NativePath(m_templatePath);
    const std::string target = NativePath(newPath);
    // The same file under another name: opening it for writing would empty
    // it before it is read.
    if (!SameFile(source, target))
    {
        FILE* in = std::fopen(source.c_str(), "rb");
        if (in != NULL)
        {
            FILE* out = std::fopen(target.c_str(), "wb");
            if (out != NULL)
            {
                char block[512];
                std::size_t got;
                while ((got = std::fread(block, 1, sizeof(block), in)) > 0)
                    if (std::fwrite(block, 1, got, out) != got)
                        break;
                std::fclose(out);
            }
            std::fclose(in);
        }
    }
    m_templatePath = newPath;
}
