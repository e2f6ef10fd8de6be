// ncursesw as the console reaches it: loaded when the first console on a
// terminal starts, so that a door without one (headless, on its standard
// input and output, watched only through its console socket) maps none of
// ncursesw and the terminfo library under it. Only console.cpp calls curses,
// and only through this table.
#pragma once

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include <string>

namespace lantra::platform {

struct CursesLibrary {
    decltype(&::newterm) newTerm;
    decltype(&::set_term) setTerm;
    decltype(&::delscreen) delScreen;
    decltype(&::endwin) endWin;
    decltype(&::raw) raw;
    decltype(&::noecho) noEcho;
    decltype(&::nonl) noNl;
    decltype(&::intrflush) intrFlush;
    decltype(&::keypad) keyPad;
    decltype(&::nodelay) noDelay;
    decltype(&::meta) meta;
    decltype(&::scrollok) scrollOk;
    decltype(&::leaveok) leaveOk;
    decltype(&::set_escdelay) setEscDelay;
    decltype(&::has_colors) hasColors;
    decltype(&::start_color) startColor;
    decltype(&::init_pair) initPair;
    decltype(&::beep) beep;
    decltype(&::def_prog_mode) defProgMode;
    decltype(&::reset_prog_mode) resetProgMode;
    decltype(&::clearok) clearOk;
    decltype(&::wrefresh) wRefresh;
    decltype(&::setcchar) setCchar;
    decltype(&::wmove) wMove;
    decltype(&::wadd_wch) wAddWch;
    decltype(&::waddnstr) wAddNStr;
    decltype(&::wclrtoeol) wClrToEol;
    decltype(&::wattr_set) wAttrSet;
    decltype(&::werase) wErase;
    decltype(&::wget_wch) wGetWch;
    decltype(&::keyname) keyName;
    // The library's variables: the current screen's windows and sizes.
    WINDOW** stdScr;
    WINDOW** curScr;
    int* lines;
    int* cols;
    int* colours;
    int* colourPairs;

    WINDOW* screenWindow() const { return *stdScr; }
};

// The library, loaded on the first call and kept for the process; nullptr
// when it cannot be, with the loader's reason in why.
const CursesLibrary* cursesLibrary(std::string& why);

}  // namespace lantra::platform
