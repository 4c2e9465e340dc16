#ifndef VELQUIN_DIALOGTESTSUPPORT_H
#define VELQUIN_DIALOGTESTSUPPORT_H

// Helpers for tests that drive the program's forms through their real
// controls: finding the forms that are open, choosing list entries and
// pressing buttons the way the toolkit reports them, and a window manager
// for the tests that need keyboard focus.

#include "TestSupport.h"
#include "CatalogueCipher.h"

#include <wx/combobox.h>

#include <cstdlib>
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
