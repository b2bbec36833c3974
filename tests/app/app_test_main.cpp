// Starts the application the way the program does, on Qt's offscreen
// platform, so every test finds the real windows in the globals. Each test
// program has a home folder and a session bus of its own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Unit1.h"
#include "private_desktop.h"
#include "startup.h"
#include "vcl/vcl.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const PrivateDesktop desktop;
    CreateVeltrane();
    Form1->Show();
    return RUN_ALL_TESTS();
}
