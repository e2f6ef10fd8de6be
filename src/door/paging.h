// Paging the sysop: the paging mode the BBS keeps in PAGESTAT.RA, the
// paging hours of CONFIG.RA and the page tune, played on the speaker while
// the door's checks run and keys are watched for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/board_files.h"
#include "door/records.h"
#include "platform/clock.h"
#include "platform/speaker.h"
#include "term/input.h"

namespace lantra::door {

// What paging asks of the session, at each use: the paging hours and the
// tune's length (CONFIG.RA), where the board's files are and how a DOS path
// is found on the host, and a delay that keeps the session's checks
// running while a tone sounds. The kit is the host; tests make their own.
class PagingHost {
public:
    virtual ~PagingHost() = default;
    virtual const ConfigImage& config() const = 0;
    virtual const BoardFiles& boardFiles() const = 0;
    virtual std::string hostPath(const std::string& dosPath) const = 0;
    virtual void delay(int ms) = 0;
};

class Paging {
public:
    // Keys come from input (either side), tones go to speaker.
    Paging(PagingHost& host, term::Input& input, const platform::Clock& clock, platform::Speaker& speaker)
        : host_(host), input_(input), clock_(clock), speaker_(speaker) {}

    // PAGESTAT.RA: 1 paging hours, 2 off, 3 on.
    int getPagingMode() const;
    void setPagingMode(int mode);
    bool pagingAvailable() const;
    // Plays a tune until a key of localKeys (local keyboard) or remoteKeys
    // (caller) or the longest tune time; returns the key or 0.
    uint8_t playPageTune(std::string_view localKeys, std::string_view remoteKeys, std::string_view tuneName);

private:
    PagingHost& host_;
    term::Input& input_;
    const platform::Clock& clock_;
    platform::Speaker& speaker_;
};

}  // namespace lantra::door
