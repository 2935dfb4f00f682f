#pragma once

struct AppContext;

// The orderly end of a run: the driver goes (32-bit systems, unless -nodriver), the mutex is
// released and the run marker deleted, so the next start sees a clean previous run.
void Shutdown(AppContext& context);
