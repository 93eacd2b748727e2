// Renders every design-system control and routing view in every theme and state to PNG files at
// device pixel ratios 1 and 2, for review by eye. Usage: harlune_gallery OUTPUT_FOLDER (run with
// QT_QPA_PLATFORM=offscreen where there is no display). Prints "wrote N pictures" and fails when a
// picture cannot be written.

#include <cstdio>

#include <QApplication>

#include "gallery/Gallery.h"
#include "ui/design/ReduceMotion.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(".")) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    harlune::ui::ReduceMotion::set(false);

    harlune::gallery::Gallery gallery;
    harlune::gallery::addControlSheets(gallery);
    harlune::gallery::addRoutingSheets(gallery);
    harlune::gallery::addMixerViewSheets(gallery);
    harlune::gallery::addChannelSheets(gallery);
    const auto written = gallery.write(folder);
    std::printf("wrote %d pictures to %s\n", written.pictures, qPrintable(folder.absolutePath()));
    return written.failures == 0 ? 0 : 1;
}
