#pragma once

#include <functional>

#include <QString>

#include "ui/HRAppearance.h"

class QWidget;

// The routing views in every state the gallery shows, one sheet per view for `theme`.
using AddState = std::function<void(const QString& state, QWidget* view)>;
using Sheet = std::function<void(const QString& name, harlune::ui::HRAppearance theme, int width,
                                 const std::function<void(const AddState&)>& fill)>;
void routingViews(const Sheet& sheet, harlune::ui::HRAppearance theme);
