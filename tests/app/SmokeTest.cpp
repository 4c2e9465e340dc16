/*
 * Checks that the program's version text equals the release number 1.1.2.
 */
#include "TestSupport.h"
#include "common.h"

#include <gtest/gtest.h>

TEST(Smoke, VersionTextIsTheReleaseNumber)
{
    EXPECT_EQ(AppVersion, wxString("1.1.2"));
}
