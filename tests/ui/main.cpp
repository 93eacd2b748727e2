#include <gtest/gtest.h>

#include <QApplication>

#include "ui/ReduceMotion.h"

// The widgets need an application object; the desktop's motion setting must not change results.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    harlune::ui::ReduceMotion::set(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
