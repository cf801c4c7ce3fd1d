/*
 * Holds the single gModule, zero-initialised, so its pointers start null.
 */
#include "core/module_globals.h"

ModuleGlobals gModule;
