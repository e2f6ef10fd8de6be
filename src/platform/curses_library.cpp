/*
 * Opens the wide-character ncurses library with dlopen and fills a table with the addresses of the
 * functions and variables the console uses. The work is done once, on the first call of
 * cursesLibrary, and its outcome, good or bad, is shared by all later calls. A single missing
 * symbol makes the whole load fail, so a caller gets either a complete table or a null pointer
 * with a reason.
 */
#include "platform/curses_library.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

namespace lantra::platform {

namespace {

// Two steps are needed: the outer macro expands its argument before the inner one quotes it. With
// the inner one alone the file name would end in the words NCURSES_VERSION_MAJOR instead of the
// number.
#define LANTRA_STRING_OF(x) #x
#define LANTRA_VERSION_STRING(x) LANTRA_STRING_OF(x)
// The ABI of the headers the console was built against.
constexpr const char* kLibraryName = "libncursesw.so." LANTRA_VERSION_STRING(NCURSES_VERSION_MAJOR);

// Lets function pointers and variable pointers of different types be filled by the same loop,
// through the void* that dlsym returns.
template <typename T>
void** slot(T& entry) {
    return reinterpret_cast<void**>(&entry);
}

// An empty why is the only sign of success, so each failing path in load must set it.
struct Loaded {
    CursesLibrary library{};
    std::string why;  // empty once loaded
};

Loaded load() {
    Loaded out;
    // RTLD_NOW: a library without one of these fails here, not in a paint.
    void* handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        out.why = std::string("cannot load ") + kLibraryName + ": " + (error != nullptr ? error : "unknown error");
        return out;
    }
    CursesLibrary& c = out.library;
    // The names are those the library exports. For stdscr, LINES and the other variables dlsym
    // gives the variable's address, so readers of the table follow the pointer and see the current
    // value.
    const struct {
        const char* name;
        void** to;
    } kSymbols[] = {
        {"newterm", slot(c.newTerm)},
        {"set_term", slot(c.setTerm)},
        {"delscreen", slot(c.delScreen)},
        {"endwin", slot(c.endWin)},
        {"raw", slot(c.raw)},
        {"noecho", slot(c.noEcho)},
        {"nonl", slot(c.noNl)},
        {"intrflush", slot(c.intrFlush)},
        {"keypad", slot(c.keyPad)},
        {"nodelay", slot(c.noDelay)},
        {"meta", slot(c.meta)},
        {"scrollok", slot(c.scrollOk)},
        {"leaveok", slot(c.leaveOk)},
        {"set_escdelay", slot(c.setEscDelay)},
        {"has_colors", slot(c.hasColors)},
        {"start_color", slot(c.startColor)},
        {"init_pair", slot(c.initPair)},
        {"beep", slot(c.beep)},
        {"def_prog_mode", slot(c.defProgMode)},
        {"reset_prog_mode", slot(c.resetProgMode)},
        {"clearok", slot(c.clearOk)},
        {"wrefresh", slot(c.wRefresh)},
        {"setcchar", slot(c.setCchar)},
        {"wmove", slot(c.wMove)},
        {"wadd_wch", slot(c.wAddWch)},
        {"waddnstr", slot(c.wAddNStr)},
        {"wclrtoeol", slot(c.wClrToEol)},
        {"wattr_set", slot(c.wAttrSet)},
        {"werase", slot(c.wErase)},
        {"wget_wch", slot(c.wGetWch)},
        {"keyname", slot(c.keyName)},
        {"stdscr", slot(c.stdScr)},
        {"curscr", slot(c.curScr)},
        {"LINES", slot(c.lines)},
        {"COLS", slot(c.cols)},
        {"COLORS", slot(c.colours)},
        {"COLOR_PAIRS", slot(c.colourPairs)},
    };
    for (const auto& symbol : kSymbols) {
        ::dlerror();
        *symbol.to = ::dlsym(handle, symbol.name);
        // The error state was cleared before the lookup, so a message found now belongs to this
        // symbol.
        if (*symbol.to == nullptr) {
            const char* error = ::dlerror();
            out.why = std::string(kLibraryName) + " lacks " + symbol.name + (error != nullptr ? std::string(": ") + error : "");
            ::dlclose(handle);
            // The table is partly filled here and its addresses are dead after dlclose; the text
            // in why keeps it from being handed out.
            return out;
        }
    }
    // Kept open for the process: curses keeps its screens in there.
    return out;
}

}  // namespace

// call_once makes the first call safe from several threads. A failure is remembered too and not
// tried again. Each call overwrites why, leaving it empty on success.
const CursesLibrary* cursesLibrary(std::string& why) {
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = load(); });
    why = loaded.why;
    return loaded.why.empty() ? &loaded.library : nullptr;
}

}  // namespace lantra::platform
