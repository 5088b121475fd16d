// The one way into curses: every file that talks to curses includes this
// header, never <curses.h> itself, so that the wide-character build is the
// same everywhere.
#ifndef HELL_PLATFORM_TERMINAL_CURSES_INCLUDE_H_
#define HELL_PLATFORM_TERMINAL_CURSES_INCLUDE_H_

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

#endif  // HELL_PLATFORM_TERMINAL_CURSES_INCLUDE_H_
