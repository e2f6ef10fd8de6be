// Paging the sysop: the paging mode the BBS keeps in PAGESTAT.RA, the
// paging hours of CONFIG.RA and the page tune, played on the speaker while
// the door's checks run and keys are watched for.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/speaker.h"

namespace lantra::door {

class DoorKit;

class Paging {
public:
    Paging(DoorKit& kit, platform::Speaker& speaker) : kit_(kit), speaker_(speaker) {}

    // PAGESTAT.RA: 1 paging hours, 2 off, 3 on.
    int getPagingMode() const;
    void setPagingMode(int mode);
    bool pagingAvailable() const;
    // Plays a tune until a key of localKeys (local keyboard) or remoteKeys
    // (caller) or the longest tune time; returns the key or 0.
    uint8_t playPageTune(std::string_view localKeys, std::string_view remoteKeys, std::string_view tuneName);

private:
    DoorKit& kit_;
    platform::Speaker& speaker_;
};

}  // namespace lantra::door
