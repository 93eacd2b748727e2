#pragma once

#include "RoutingViews.h"

// The application cards and the output devices list in every state the gallery shows, for `theme`.
void channelViews(const Sheet& sheet, harlune::ui::HRAppearance theme);
