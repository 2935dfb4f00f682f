#pragma once
#include "app/app_context.h"
#include "platform/system_info.h"

// The global initialisation of a run: the single-instance mutex, privileges, the own process's
// owner and access list, priority and the OS name, each step logged. False only when another
// instance runs (after telling the user so).
bool GlobalInit(AppContext& context, PathMacros& path_macros);

// Sets the calling thread's UI language and locale from the Language-menu choice; choice 0 or
// anything outside 1..14 changes nothing.
void ApplyLanguageChoice(const AppContext& context);

// Parses the switches after the program name: "-nodriver" and "-nokill", in any case. Anything
// else is ignored.
void ParseSwitches(AppContext& context, const wchar_t* command_line);
