/*
 * Stores the findings' summary in the application context, replacing the previous text.
 */
#include "detect/importance.h"

#include "app/app_context.h"

void fill_importance(ScanObjects& objects, AppContext& context) { context.importance = ImportanceSummary(objects); }
