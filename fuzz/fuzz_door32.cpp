// The DOOR32.SYS reader on any bytes: a session that keeps its promises, or a
// refusal that says why; never a crash.
#include "drop_file_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lantra::fuzz::checkDropRead(lantra::door::parseDoor32(std::string_view(reinterpret_cast<const char*>(data), size)));
    return 0;
}
