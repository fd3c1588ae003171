// Conversion jobs without windows: settings, format profiles, job building and
// frame effects live here as they are built.
#pragma once

#include <QString>

// Where the settings and profile files are kept: $TOLVANE_CONFIG_DIR, else
// $XDG_CONFIG_HOME/tolvane, else ~/.config/tolvane.
QString ConfigFolder();

// Empty when settings can be saved in ConfigFolder(); otherwise the sentence
// that says they cannot, and why. Nothing is made to find out: a folder not
// there yet counts as its nearest existing parent.
QString ConfigFolderProblem();
