#pragma once

#include "app/AlertPresenter.h"

namespace harlune::app {

// Alerts as application-modal warning message boxes, kept above the floating panel.
class MessageBoxAlertPresenter final : public AlertPresenter {
public:
    bool run(const Alert& alert) override;
};

}  // namespace harlune::app
