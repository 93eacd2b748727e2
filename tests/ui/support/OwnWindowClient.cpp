#include "ui/support/OwnWindowClient.h"

#include <cstdio>

#include <QWidget>

#include "ui/UiTestSupport.h"

namespace harlune::ui::testsupport {

int runOwnWindowClient() {
    QWidget window;
    window.setWindowTitle("Another client");
    window.setGeometry(40, 40, 320, 200);
    const bool active = showActive(window);
    std::puts(active ? "active" : "not active");
    std::fflush(stdout);
    // The focus stays with this window while the process waits; the X server needs nothing more.
    while (std::getchar() != EOF) {
    }
    return active ? 0 : 1;
}

}  // namespace harlune::ui::testsupport
