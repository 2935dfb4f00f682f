#pragma once
// The standard boot sectors stored in the program's resources (type BINARY, 196-198).
#include "mbr/mbr_repair.h"

const StoredBootImages& ProgramBootImages();
