// The window's tests run on Qt's offscreen platform inside one application
// object, as the program's own (errors in handlers go to the error box).
#include "ui/Application.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    ludexa::TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
