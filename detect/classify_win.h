#pragma once
// The classification chain wired to the running program: its database, lists, result store,
// folders, log, and the real file system and signature checks.
#include "app/app_context.h"
#include "detect/classify.h"

const FileFacts& WindowsFileFacts();

ClassifyContext MakeClassifyContext(const WorkerParams& params);
