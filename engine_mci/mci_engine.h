// The MCI engine behind sonrel_v2's PlayerEngine: one device record.
#pragma once

#include "engine_mci/mci_device.h"

extern MciDevice playerDevice;
