// The device functions of the libraries the program is linked with.
#pragma once

#include "shared/DeviceApi.h"

// The process's one, from start to exit: each member calls the import of
// its name (ShareApi.h).
TDeviceApi &LinkedDevices();
