// Lantra door kit: the version of the headers (the library's is the same).
#pragma once

#define LANTRA_KIT_VERSION_MAJOR 1
#define LANTRA_KIT_VERSION_MINOR 0
#define LANTRA_KIT_VERSION "1.0"
