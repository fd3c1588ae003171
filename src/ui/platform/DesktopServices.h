// The desktop's own services: opening addresses and folders (with the file
// manager's "show this file" where it has one), powering off through logind,
// and telling optical discs apart. Each fails soft when its service is absent.
#pragma once

#include "ui/app/Services.h"

IDesktop& SystemDesktop();
IPowerOff& SystemPowerOff();
IDiscCheck& SystemDiscCheck();
ISession& SystemSession();

// The optical-disc rule on a mount's facts: an iso9660 or udf file system,
// or a /dev/sr* device.
bool IsOpticalMount(const QByteArray& fileSystemType, const QByteArray& device);
