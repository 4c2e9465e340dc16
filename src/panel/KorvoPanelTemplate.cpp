#include "KorvoPanel.h"
#include "FileReplace.h"
#include "GenericWidget.h"
#include "MessageBoxes.h"
#include "TemplateDocument.h"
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

void ShowRevertingBox(const wxString& path, const wxString& refusal)
{
    ShowMessageBox(WithRefusal(wxT("Selected file is not a valid Velquin XML file. Reverting to config.xml"), path,
                               refusal),
                   wxT("Error"), wxOK | wxICON_ERROR);
}

void ShowCreatingBox(const wxString& path, const wxString& refusal)
{
    ShowMessageBox(WithRefusal(wxT("Selected file is not a valid Velquin XML file. Creating new config.xml"), path,
                               refusal),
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

bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size())
    {
        const ssize_t step = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return false;
        written += std::size_t(step);
    }
    return true;
}

// Overwrites the file itself: its inode, links, owner and rights stay. The
// old length goes only once the new content is in.
bool WriteInPlace(const std::string& target, const std::string& bytes)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT, 0666);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, bytes) && ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

enum BesideResult
{
    BESIDE_SAVED,
    BESIDE_FAILED,      // the old file is untouched
    BESIDE_NOT_POSSIBLE // a file beside it cannot stand in for it
};

// A temporary file beside the target, flushed, then renamed over it, so that
// the target holds either its old content or the new one. The temporary file
// takes the old file's rights and owner; where it cannot, it is not used.
BesideResult WriteBeside(const std::string& target, const std::string& bytes, const struct stat* old)
{
    std::string temporary = target + ".saving-XXXXXX";
    std::vector<char> pattern(temporary.begin(), temporary.end());
    pattern.push_back('\0');
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return BESIDE_NOT_POSSIBLE;
    temporary.assign(pattern.data());

    BesideResult result = BESIDE_SAVED;
    if (!WriteAll(fd, bytes))
        result = BESIDE_FAILED;
    if (result == BESIDE_SAVED)
    {
        mode_t mode = 0666;
        if (old != NULL)
            mode = old->st_mode & 07777;
        else
        {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode &= ~mask;
        }
        struct stat made;
        if (old != NULL && ::fstat(fd, &made) == 0 && (made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
            ::fchown(fd, old->st_uid, old->st_gid) != 0)
            result = BESIDE_NOT_POSSIBLE;
        else if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
            result = BESIDE_FAILED;
    }
    if (::close(fd) != 0 && result == BESIDE_SAVED)
        result = BESIDE_FAILED;
    // A folder that lets us create but not replace (a sticky one) leaves
    // the file itself to be written.
    if (result == BESIDE_SAVED && ::rename(temporary.c_str(), target.c_str()) != 0)
        result = BESIDE_NOT_POSSIBLE;
    if (result != BESIDE_SAVED)
        ::unlink(temporary.c_str());
    return result;
}

}

// Saves `bytes` as the file at `path` with the rights of that file, not of
// its folder: a file the user may not write is refused; a file with more
// than one link, or one in a folder that cannot take a temporary file, is
// written in place. A symbolic link is followed so that the link survives.
bool ReplaceFile(const std::string& path, const std::string& bytes)
{
    std::string target = path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != NULL)
        target = resolved;

    struct stat old;
    const bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed)
    {
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            return false;
        // Nothing may be renamed over a device or a pipe that a link
        // leads to.
        if (old.st_nlink > 1 || !S_ISREG(old.st_mode))
            return WriteInPlace(target, bytes);
    }
    switch (WriteBeside(target, bytes, existed ? &old : NULL))
    {
    case BESIDE_SAVED:
        return true;
    case BESIDE_FAILED:
        return false;
    case BESIDE_NOT_POSSIBLE:
        break;
    }
    return WriteInPlace(target, bytes);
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
        if (!LoadTemplateFile(m_templatePath, document, &refusal))
        {
            if (lastAttempt)
                ThrowReinstall();
            bool parsed = false;
            if (m_templatePath != ConfigTemplate)
            {
                ShowRevertingBox(m_templatePath, refusal);
                m_templatePath = ConfigTemplate;
                parsed = LoadTemplateFile(m_templatePath, document, &refusal);
            }
            else
                ShowCreatingBox(m_templatePath, refusal);
            if (!parsed)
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
            ShowRevertingBox(m_templatePath, wxEmptyString);
            m_templatePath = ConfigTemplate;
        }
        else
        {
            ShowCreatingBox(m_templatePath, wxEmptyString);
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
    FILE* file = std::fopen("config.xml", "w");
    if (file == NULL)
        return;
    std::fputs(DefaultTemplateText, file);
    std::fclose(file);
}

void KorvoPanel::SaveTemplate(wxCommandEvent&)
{
    wxLogNull quiet;
    bool saved = false;
    wxXmlDocument document;
    bool parsed = LoadTemplateFile(m_templatePath, document);
    if (!parsed && m_templatePath == ConfigTemplate)
    {
        WriteDefaultTemplate();
        parsed = LoadTemplateFile(m_templatePath, document);
    }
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
                ReplaceFile(NativePath(m_templatePath), bytes);
    }
    if (saved)
        ShowMessageBox(wxT("Template saved"), wxT("Info"), wxOK | wxICON_INFORMATION);
    else
        ShowMessageBox(wxT("Error saving template"), wxT("Error"), wxOK | wxICON_ERROR);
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
