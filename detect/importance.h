#pragma once
// The importance summary of a run's findings, kept for the report.
struct ScanObjects;
struct AppContext;

// Rates the findings of the mode that just ended. Builds nothing until the classification lands.
void fill_importance(ScanObjects& objects, AppContext& context);
