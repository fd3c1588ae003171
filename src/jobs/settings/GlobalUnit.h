// The global object, the settings store and the INI file, each in its own
// header; this one includes all three for code that uses them together.
#pragma once

#include "jobs/settings/GlobalObject.h"
#include "jobs/settings/IniFile.h"
#include "jobs/settings/SettingsStore.h"
