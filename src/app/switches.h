// The door's command-line switches, as every door on the kit reads them.
#pragma once

#include "door/switches.h"

namespace lantra::app {

using door::paramPresent;
using door::paramValue;

}  // namespace lantra::app
