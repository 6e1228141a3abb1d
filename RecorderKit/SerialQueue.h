// The serial queue now lives in OrlentisCore (the edit compositor uses it
// too); this header keeps older includes working.
#pragma once

#include "OrlentisCore/SerialQueue.h"
