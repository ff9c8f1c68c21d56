#include "widgets/UiMetrics.h"

// Every size in the interface is designed for a 15 px application font.
int UiMetrics::basePixelSize = 15;

void UiMetrics::init() {}
