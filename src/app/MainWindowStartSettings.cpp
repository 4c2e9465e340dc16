#include "MainWindow.h"

void MainWindow::ShowStartSettingsDialog()
{
    // The start-settings dialog is not part of this build yet: Edit start
    // settings opens nothing until it is.
}
