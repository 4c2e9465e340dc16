// The record of a reader's receives: kept in order, whole records only, and
// never more than it was made for.

#include "ReceiveTrace.h"

#include <gtest/gtest.h>

TEST(ReceiveTrace, KeepsReceivesInOrderUpToItsCapacity)
{
    ReceiveTrace trace(2);
    EXPECT_EQ(trace.Count(), 0u);

    const int byteCounts[] = {17, 512, 3};
    for (int byteCount : byteCounts)
    {
        trace.Returned(byteCount);
        // A receive whose report is not handed over yet is not a record.
        EXPECT_LE(trace.Count(), 2u);
        trace.BackToReceive();
    }

    ASSERT_EQ(trace.Count(), 2u) << "a receive beyond the capacity was kept";
    EXPECT_EQ(trace.At(0).byteCount, 17);
    EXPECT_EQ(trace.At(1).byteCount, 512);
    for (std::size_t i = 0; i < trace.Count(); ++i)
        EXPECT_LE(trace.At(i).returnedNs, trace.At(i).backNs) << "receive " << i;
    EXPECT_LE(trace.At(0).backNs, trace.At(1).returnedNs);
}

TEST(ReceiveTrace, ReceiveReturnedButNotHandedOverIsNotCounted)
{
    ReceiveTrace trace(4);
    trace.Returned(40);
    EXPECT_EQ(trace.Count(), 0u);
    trace.BackToReceive();
    trace.Returned(0);
    EXPECT_EQ(trace.Count(), 1u);
}
