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

// config.xml is about to be written over: what it holds now is moved aside.
wxString KeepConfigLine()
{
    const std::string kept = KeepUnusableTemplate(NativePath(ConfigTemplate));
    if (kept.empty())
        return wxString();
    return wxT("\nThe unreadable file was kept as ") + FromNative(kept) + wxT(".");
}
}

void KorvoPanel::BuildWidget(const TemplateWidgetRecord& record)
{
    WidgetFactory* factory = WidgetFactory::GetInstance();
    if (factory == NULL)
        throw wxString();
    WidgetType* type = factory->GetType(record.typeName);
    if (type == NULL)
        return;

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
    // After WriteDefaultTemplate the next reading of config.xml is the last.
    bool lastAttempt = false;
    for (;;)
    {
        DeleteWidgets();
        m_fields.clear();
        ResetDecoder();

        wxLogNull quiet;
        wxXmlDocument document;
        wxString refusal;
        const bool parsed = LoadTemplateFile(m_templatePath, document, &refusal);
        wxString note = RecoveredLine(TidyInterruptedSaves(NativePath(m_templatePath), parsed));
        if (!parsed)
        {
            if (lastAttempt)
                ThrowReinstall();
            bool parsedConfig = false;
            if (m_templatePath != ConfigTemplate)
            {
                ShowRevertingBox(m_templatePath, refusal, note);
                m_templatePath = ConfigTemplate;
                parsedConfig = LoadTemplateFile(m_templatePath, document);
                note = RecoveredLine(TidyInterruptedSaves(NativePath(m_templatePath), parsedConfig));
                if (!parsedConfig)
                {
                    note += KeepConfigLine();
                    // Replaced without a box of its own, unless a file was
                    // moved aside that the user must hear of.
                    if (!note.IsEmpty())
                        ShowCreatingBox(m_templatePath, wxEmptyString, note);
                }
            }
            else
                ShowCreatingBox(m_templatePath, refusal, note + KeepConfigLine());
            if (!parsedConfig)
            {
                WriteDefaultTemplate();
                lastAttempt = true;
                if (!LoadTemplateFile(m_templatePath, document))
                    ThrowReinstall();
            }
        }

        TemplateContent content = ReadTemplateDocument(document);
        if (!content.rootIsRoot)
            ThrowWrongRoot(m_templatePath);
        RenumberUnusableWidgetIds(content);

        for (const TemplateItem& item : content.items)
        {
            switch (item.kind)
            {
            case TemplateItem::BACKGROUND:
            {
                m_backgroundFile = item.backgroundFile;
                m_backgroundImage = wxImage();
                const wxString picture = PicturePath(item.backgroundFile);
                if (wxFileExists(picture))
                    m_backgroundImage.LoadFile(picture, wxBITMAP_TYPE_ANY);
                m_backgroundMode = item.backgroundMode;
                break;
            }
            case TemplateItem::INPUT:
                if (item.inputType >= 0)
                {
                    m_inputType = item.inputType;
                    ReadDescription(item.inputType);
                }
                break;
            case TemplateItem::TITLE:
                m_title = item.title;
                m_titleImage = wxImage();
                if (item.titleImage && wxFileExists(wxT("icons/title.png")))
                    m_titleImage.LoadFile(wxT("icons/title.png"), wxBITMAP_TYPE_ANY);
                break;
            case TemplateItem::WIDGET_LIST:
                for (const TemplateWidgetRecord& record : item.widgets)
                    BuildWidget(record);
                break;
            }
        }

        if (content.complete)
        {
            Refresh(true);
            return;
        }
        if (lastAttempt)
            ThrowReinstall();
        if (m_templatePath != ConfigTemplate)
        {
            ShowRevertingBox(m_templatePath, wxEmptyString, wxEmptyString);
            m_templatePath = ConfigTemplate;
        }
        else
        {
            ShowCreatingBox(m_templatePath, wxEmptyString, KeepConfigLine());
            WriteDefaultTemplate();
            lastAttempt = true;
        }
    }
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
    bool saved = false;
    wxXmlDocument document;
    bool parsed = LoadTemplateFile(m_templatePath, document);
    wxString note;
    if (!parsed && m_templatePath == ConfigTemplate)
    {
        note = RecoveredLine(TidyInterruptedSaves(NativePath(m_templatePath), false)) + KeepConfigLine();
        WriteDefaultTemplate();
        parsed = LoadTemplateFile(m_templatePath, document);
    }
    else if (parsed)
        TidyInterruptedSaves(NativePath(m_templatePath), true);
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
        saved = UpdateTemplateDocument(document, state, widgetRecords) && SerializeTemplate(document, bytes) &&
                ReplaceTemplateFile(NativePath(m_templatePath), bytes);
    }
    if (saved)
        ShowMessageBox(wxT("Template saved") + note, wxT("Info"), wxOK | wxICON_INFORMATION);
    else
        ShowMessageBox(wxT("Error saving template") + note, wxT("Error"), wxOK | wxICON_ERROR);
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
