// The DORINFOn.DEF reader on any bytes, the first byte giving the node its
// file name would: a session that keeps its promises, or a refusal that
// says why; never a crash.
#include "drop_file_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    lantra::fuzz::checkDropRead(lantra::door::parseDorInfo(text, data[0] % 36));
    return 0;
}
