// DOS and host path helpers.
//
// Paths: directories are kept with a trailing separator. Names that come
// from the BBS's configuration are DOS style ("C:\RA\SEMA\"), names from the
// host may be Linux style ("/srv/bbs/sema/"); both reach the disk through
// platform::DosFiles::hostPath, which accepts either separator. The helpers
// below keep the style a path already has: a separator they add is the
// last one the path uses (a backslash when it has none).
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace lantra::platform {

// ---- Paths ---------------------------------------------------------------

// Trimmed; a separator is appended unless the text is empty or ends in a
// backslash, a slash or a colon.
std::string addBackslash(std::string_view path);
// Name and extension without drive and directory.
std::string justFileName(std::string_view path);

// The full form of a directory, with a trailing separator. "." and ".."
// are resolved (never above a root). Kinds of input:
//  * "X:..." is full already (a mapped drive's current directory is its
//    root): "c:ra/sema" gives "C:\ra\sema\";
//  * a rooted path ("/srv/bbs", "\RA") keeps its own separators;
//  * a relative path, the empty one included, is taken against
//    currentDir (a host path): when that lies in a mapped drive the result
//    is in DOS form ("C:\NODE1\SEMA\"), otherwise in host form.
std::string fullDir(const DosFiles& files, std::string_view path, std::string_view currentDir);
// The same against the process's current directory.
std::string fullDir(const DosFiles& files, std::string_view path);
// The variable's value, or the program's own directory when it is empty,
// made full.
std::string envDir(const DosFiles& files, std::string_view value, std::string_view programDir,
                   std::string_view currentDir);
std::string envDir(const DosFiles& files, std::string_view value, std::string_view programDir);

// A directory search finds an entry (files and directories; wildcards
// allowed). False for the empty name.
bool fileExists(const DosFiles& files, std::string_view name);
// The name as given, or else in the directory that the variable's value
// names.
bool fileInEnvDir(const DosFiles& files, std::string_view name, std::string_view dirValue);

}  // namespace lantra::platform
