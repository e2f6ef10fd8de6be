// Lantra door kit: everything a door includes. See doc/kit.md for a short
// tutorial and the reference; each header documents its own part.
#pragma once

#include "lantra/door.h"
#include "lantra/keys.h"
#include "lantra/menu.h"
#include "lantra/version.h"
