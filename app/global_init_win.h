#pragma once
#include "db/pattern_lists.h"

struct AppContext;

// The global initialisation of a run: the single-instance mutex, privileges, the own process's
// owner and access list, priority and the OS name, each step logged; and the lists read from the
// signature database once (path macros first, since the lists' folders use them). False only when
// another instance runs (after telling the user so).
bool GlobalInit(AppContext& context, PatternLists& lists);

// Its two halves, for a run that tells the user otherwise: the single-instance mutex (false, with
// nothing shown, when another instance holds it) ...
bool ClaimSingleInstance(AppContext& context);
// ... and the rest: the lists, privileges, owner, priority and the OS name.
void PrepareRun(AppContext& context, PatternLists& lists);

// Sets the calling thread's UI language and locale from the Language-menu choice; choice 0 or
// anything outside 1..14 changes nothing.
void ApplyLanguageChoice(const AppContext& context);

// Parses the switches after the program name: "-nodriver" and "-nokill", in any case. Anything
// else is ignored.
void ParseSwitches(AppContext& context, const wchar_t* command_line);
