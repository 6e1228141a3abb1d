#include "OrlentisUI/ToolModule.h"
