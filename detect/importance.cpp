#include "detect/importance.h"

void fill_importance(ScanObjects&, AppContext&) {}
