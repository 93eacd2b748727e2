#pragma once

#include <string>
#include <vector>

namespace harlune::app {

// A modal warning: a title, an informative text and buttons, of which only the first accepts.
struct Alert {
    struct Button {
        std::string title;
        bool destructive = false;
        bool operator==(const Button&) const = default;
    };
    std::string title;
    std::string text;
    std::vector<Button> buttons;
    bool operator==(const Alert&) const = default;
};

// Runs alerts modally. The application's shows message boxes (MessageBoxAlertPresenter); the
// shell's tests script the answers.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Blocks until the user answers; true when the first button was chosen.
    virtual bool run(const Alert& alert) = 0;
};

}  // namespace harlune::app
