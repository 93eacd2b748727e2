// Renders every design-system control in every theme and state to PNG files at device pixel ratios
// 1 and 2, for review by eye. Usage: harlune_gallery OUTPUT_FOLDER (run with
// QT_QPA_PLATFORM=offscreen where there is no display). Prints "wrote N pictures" and fails when a
// picture cannot be written.

#include <cstdio>

#include <QApplication>

#include "gallery/Gallery.h"
#include "gallery/RoutingViews.h"
#include "ui/ReduceMotion.h"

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
    harlune::gallery::addMixerViewSheets(gallery);
    for (harlune::ui::HRAppearance theme : harlune::ui::allAppearances) {
        routingViews([&gallery](const QString& name, harlune::ui::HRAppearance sheetTheme, int width, const auto& fill) {
            gallery.sheet(name, sheetTheme, width, [&fill](harlune::gallery::Rows& rows) {
                fill([&rows](const QString& state, QWidget* view) { rows.add(state, view); });
            });
        }, theme);
    }
    const auto written = gallery.write(folder);
    std::printf("wrote %d pictures to %s\n", written.pictures, qPrintable(folder.absolutePath()));
    return written.failures == 0 ? 0 : 1;
}
