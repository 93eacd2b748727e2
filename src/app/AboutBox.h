#pragma once

namespace harlune::app {

// The About box: the brand tile, the program's name, version and build.
void showAboutBox();

}  // namespace harlune::app
