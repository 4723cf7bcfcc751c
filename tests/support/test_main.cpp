// GoogleTest entry point for every test program: a QApplication on the offscreen platform,
// working directory and data lookups in the runtime tree.

#include "core/common/logging.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Data shipped with the components is looked up in the runtime tree.
    setenv("TARNIS_DIST_DIR", TARNIS_DIST_DIR, 0);
    QApplication app(argc, argv);
    tarnis::install_default_log_filter();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
