// Runs the tests on Qt's offscreen platform unless a display was asked for explicitly.
#include "forms.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qlx;

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    Application->ProcessMessages(); // brings up Qt before the first test
    return RUN_ALL_TESTS();
}
