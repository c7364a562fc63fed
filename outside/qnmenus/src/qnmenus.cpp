// The menu library.  The engine asks for its menu before each command
// while the menu is requested (ENVIR 378, on by default, off with the
// NOMENU option); the menus are a facility this system does not have, so
// MENUS logs the call in the installation log ("QNMENUS: MENUS: facility not
// present") and withdraws the request, and the engine says that the menu
// ended and reads its commands from the terminal.
#include <cstdio>

#include "qn/log.h"
#include "qn/blocks/envir.h"
#include "qn/library.h"

QN_ENGINE_LIBRARY(QNMENUS)

QN_EXPORT void MENUS() {
  static bool told = false;  // once a run, however often the menu is asked for
  if (!told) qn::log::writef("QNMENUS: MENUS: facility not present");
  told = true;
  qn::envir::MENU_REQUESTED.put(0);
}
