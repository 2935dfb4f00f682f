#pragma once
// What the pre-scan and the mode threads share: the common tail of a mode, the EULA question,
// earlier runs' quarantine log, the blinking family name, and dropping a resource to a file.
#include <windows.h>

#include <cstdint>
#include <string>

struct WorkerParams;
struct AppContext;

struct ScanObjects;

// The common tail of a mode: FinishModeReport, the blinking family name and the reboot question.
void AfterMode(WorkerParams& params);
// Its part without window or question: the links purged from the run's report, the importance of
// the findings and the report sent when the machine is online, a step of the sink after each.
void FinishModeReport(WorkerParams& params);

// Adds the paths of earlier runs' quarantine log (QuarantineReport.txt) to previous_run_files,
// each once. A missing log adds nothing.
void LoadPreviousRuns(AppContext& context, ScanObjects& objects);

// True when the licence was accepted now or in an earlier run (its file already existed); false
// after a Decline, when the file is deleted again.
bool AskEula(AppContext& context);

// Ends the running blink thread and hides the family name; starts a new one when a family was
// detected.
void StartBlink(WorkerParams& params);

// Writes a resource of the program to a file (created or overwritten): 183 (ERROR_ALREADY_EXISTS)
// when the file existed before, else 1 when all bytes were written, 0 when the resource is missing
// or empty or the file could not be written.
std::uint32_t DropResourceToFile(const wchar_t* type, std::uint32_t id, const std::wstring& path);

// The text of a string-table id in the context's chosen language.
std::wstring UiText(const AppContext& context, std::uint32_t id);
