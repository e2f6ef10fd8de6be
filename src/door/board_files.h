// The board's system files: the names of the files the BBS keeps for every
// node (its configuration, the session record, the drop file, the limits,
// the paging mode, the log) and the rules that say where each one is: the
// BBS directory from CONFIG.RA's system path, the session record and drop
// file in the node's start directory on a multi-node board and in the BBS
// directory otherwise, the log CONFIG.RA names or TAVI.LOG beside the
// program. The door, its installation check and the node-action utility
// all take them from here, so they look in the same places.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/node_files.h"

namespace lantra::door {

class ConfigImage;

class BoardFiles {
public:
    static constexpr std::string_view kConfigName = "CONFIG.RA";
    static constexpr std::string_view kModemName = "MODEM.RA";
    static constexpr std::string_view kLimitsName = "LIMITS.RA";
    static constexpr std::string_view kSessionRecordName = "EXITINFO.BBS";
    static constexpr std::string_view kDorInfoName = "DORINFO1.DEF";
    static constexpr std::string_view kPagingModeName = "PAGESTAT.RA";
    static constexpr std::string_view kDefaultLogName = "TAVI.LOG";

    // The log file: the configured name upper-cased with its first "*N" the
    // node number, or the default log in programDir when none is configured.
    static std::string logFileName(std::string_view configured, const std::string& programDir, uint8_t node);

    BoardFiles() = default;
    // Before CONFIG.RA is read: the directory the BBS started the program
    // in, the program's own directory and the RA setting (the BBS
    // directory until CONFIG.RA names one). Directories in DOS or host
    // form with a trailing separator.
    BoardFiles(std::string startDir, std::string programDir, std::string_view raSetting);

    // Where CONFIG.RA is looked for, in order: the start directory, then
    // the directory RA names (when it is set).
    std::vector<std::string> configPlaces() const;
    // Once CONFIG.RA is read: its system path is the BBS directory (empty:
    // the current directory), its multi-node flag places the session
    // record and the drop file, its log name the log.
    void configure(const ConfigImage& config);
    bool configured() const { return configured_; }

    const std::string& startDir() const { return startDir_; }
    const std::string& programDir() const { return programDir_; }
    const std::string& bbsDir() const { return bbsDir_; }
    // Where the session record and the drop file are.
    const std::string& sessionDir() const { return sessionDir_; }
    std::string sessionRecord() const { return sessionDir_ + std::string(kSessionRecordName); }
    std::string dorInfo() const { return sessionDir_ + std::string(kDorInfoName); }
    // A file the node may have its own copy of: the start directory first,
    // then the BBS directory (MODEM.RA, LIMITS.RA).
    std::vector<std::string> nodeThenBoard(std::string_view name) const;
    std::string pagingMode() const { return bbsDir_ + std::string(kPagingModeName); }
    std::string logFile(uint8_t node) const { return logFileName(configuredLog_, programDir_, node); }
    // True when CONFIG.RA names no log file, so the default one is used.
    bool defaultLog() const;
    // The per-node files, in the semaphore directory CONFIG.RA names.
    const NodeFiles& nodeFiles() const { return nodeFiles_; }

private:
    std::string startDir_, programDir_, raDir_, bbsDir_, sessionDir_, configuredLog_;
    NodeFiles nodeFiles_;
    bool configured_ = false;
};

}  // namespace lantra::door
