#include "app/startup.h"

#include "core/ivmeasurer/halmer.h"
#include "core/ivmeasurer/safeopen.h"
#include "support/standin.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstdlib>

using tarnis::app::Arguments;
using tarnis::app::build_measurers;
using tarnis::app::default_hardware_factory;
using tarnis::core::ivmeasurer::IVMeasurerHalmer;
using tarnis::testing::StandinPort;

namespace {

std::vector<tarnis::app::SerialPortEntry> no_ports()
{
    return {};
}

}  // namespace

TEST(StartupHardware, ComUrlBuildsADeferredHalmerMeasurer)
{
    StandinPort port;
    Arguments args;
    args.test = port.url();
    args.ref = "virtual";
    const auto measurers = build_measurers(args, default_hardware_factory(), no_ports);
    ASSERT_EQ(measurers.size(), 2u);
    // The result follows argument order, test before ref, so index 0 must be the Halmer measurer.
    auto* halmer = dynamic_cast<IVMeasurerHalmer*>(measurers[0].get());
    ASSERT_NE(halmer, nullptr);
    EXPECT_EQ(halmer->name(), "test");
    EXPECT_EQ(halmer->url, port.url());
    EXPECT_FALSE(halmer->is_open());  // the main window opens it
    halmer->open_device();
    EXPECT_TRUE(halmer->is_open());
    EXPECT_EQ(measurers[1]->name(), "ref");
}

TEST(StartupHardware, CompatibilityFailureAndMissingDeviceEndBuilding)
{
    StandinPort port;
    // The compatibility file is the one in the working folder.
    const QString saved = QDir::currentPath();
    port.write("cur.ini", "[Global]\nName = OtherController\n[01.04.00]\nfw = 1.0.0-9.9.9\n");
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(port.folder())));
    Arguments args;
    args.test = port.url();
    EXPECT_THROW(build_measurers(args, default_hardware_factory(), no_ports),
                 tarnis::core::ivmeasurer::BadControllerName);
    QDir::setCurrent(saved);

    port.unplug();
    EXPECT_THROW(build_measurers(args, default_hardware_factory(), no_ports),
                 tarnis::core::ivmeasurer::OpenDeviceError);
}

TEST(StartupHardware, MissingDeviceLibraryEndsWithStatusOne)
{
    // A fresh process has not loaded the library yet: point the runtime tree elsewhere.
    StandinPort empty_tree;
    // Copied into a string because a later setenv may invalidate the pointer getenv returned; a
    // null result becomes empty text.
    const std::string saved = std::getenv("TARNIS_DIST_DIR") ? std::getenv("TARNIS_DIST_DIR") : "";
    setenv("TARNIS_DIST_DIR", empty_tree.folder().c_str(), 1);
    const char* argv[] = {"tarnis", "virtual", nullptr};
    ::testing::internal::CaptureStderr();
    const int status = tarnis::app::tarnis_main(2, const_cast<char**>(argv));
    const std::string err = ::testing::internal::GetCapturedStderr();
    setenv("TARNIS_DIST_DIR", saved.c_str(), 1);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("libtrevo"), std::string::npos) << err;
}
