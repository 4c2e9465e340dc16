#ifndef VELQUIN_DIALOGTESTSUPPORT_H
#define VELQUIN_DIALOGTESTSUPPORT_H

// Helpers for tests that drive the program's forms through their real
// controls: finding the forms that are open, choosing list entries and
// pressing buttons the way the toolkit reports them, and a window manager
// for the tests that need keyboard focus.

#include "TestSupport.h"
#include "CatalogueCipher.h"
#include "KorvoMenuBar.h"
#include "KorvoPanel.h"
#include "MainWindow.h"
#include "MenuChoice.h"

#include <gtest/gtest.h>
#include <wx/combobox.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// Forms of the given class that exist and are not waiting to be deleted.
template <typename Form>
std::vector<Form*> LiveForms()
{
    std::vector<Form*> forms;
    for (wxWindow* window : wxTopLevelWindows)
    {
        Form* form = dynamic_cast<Form*>(window);
        if (form != NULL && !form->IsBeingDeleted() && !wxTheApp->IsScheduledForDestruction(form))
            forms.push_back(form);
    }
    return forms;
}

// Lets the toolkit delete the windows that were destroyed.
inline void DeletePendingWindows()
{
    for (int round = 0; round < 5; ++round)
    {
        ProcessPendingOnce();
        wxTheApp->ProcessIdle();
    }
}

// What the toolkit reports when the user picks an entry of a list.
inline void Choose(wxComboBox* list, int entry)
{
    list->SetSelection(entry);
    wxCommandEvent chosen(wxEVT_COMBOBOX, list->GetId());
    chosen.SetEventObject(list);
    chosen.SetInt(entry);
    chosen.SetString(list->GetString(entry));
    list->GetEventHandler()->ProcessEvent(chosen);
}

// What the toolkit reports when the user clicks the button of this id.
inline bool Press(wxWindow* form, wxWindowID buttonId)
{
    wxWindow* button = form->FindWindow(buttonId);
    if (button == NULL)
        return false;
    wxCommandEvent click(wxEVT_BUTTON, buttonId);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
    return true;
}

inline std::string ScrambledCatalogue(std::string document)
{
    ScrambleCatalogueBytes(reinterpret_cast<unsigned char*>(&document[0]), document.size(), 0);
    return document;
}

// What the Open Editor command does: the editor menus, then an editor
// panel, which it returns (null when it could not open).
inline KorvoPanel* OpenEditorFromTheMenu()
{
    if (!ChooseFromMenu(wxID_EDIT))
        return NULL;
    return MainWindow::GetInstance()->m_panel;
}

// A fresh working directory with the installation's data, where the program
// starts without asking for its start settings; every form and panel is
// gone again when the test ends.
class EditorFormTest : public ::testing::Test
{
protected:
    void UseWorkDir()
    {
        m_dir.reset(new TempWorkDir(true));
        m_dir->Write("config.ini", "skipQuestion=true\n");
    }

    void TearDown() override
    {
        MainWindow* main = MainWindow::GetInstance();
        if (main->m_panel != NULL)
            main->OnHome();
        DeletePendingWindows();
        m_dir.reset();
    }

    std::unique_ptr<TempWorkDir> m_dir;
};

inline bool HaveScreenshotTool()
{
    return std::system("command -v import >/dev/null 2>&1") == 0;
}

// The whole screen as the X server shows it, read by an outside program the
// way a person takes a screenshot; invalid when it cannot be taken.
inline wxImage ScreenPicture(const std::string& file)
{
    const std::string command = "import -window root '" + file + "'";
    if (std::system(command.c_str()) != 0)
        return wxImage();
    wxImage screen;
    if (!screen.LoadFile(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG))
        return wxImage();
    return screen;
}

// Keeps a picture for a person to look at when VELQUIN_SCREENSHOT_DIR names
// a folder.
inline void KeepPicture(const wxImage& picture, const char* name)
{
    const char* folder = std::getenv("VELQUIN_SCREENSHOT_DIR");
    if (folder != NULL && *folder != '\0' && picture.IsOk())
        picture.SaveFile(wxString::FromUTF8(std::string(folder) + "/" + name), wxBITMAP_TYPE_PNG);
}

#endif
