#ifndef VELQUIN_UNPRIVILEGEDSAVE_H
#define VELQUIN_UNPRIVILEGEDSAVE_H

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

// The user of a save when a test needs one without special rights: under
// root, this process's effective user and group become nobody while it
// lives (the real user stays root, so that both come back).
class UnprivilegedSave
{
public:
    UnprivilegedSave()
    {
        if (::geteuid() != 0)
            return;
        m_switched = ::setegid(NobodyId) == 0 && ::seteuid(NobodyId) == 0;
        EXPECT_TRUE(m_switched) << "cannot become nobody";
    }
    ~UnprivilegedSave()
    {
        if (m_switched)
        {
            EXPECT_EQ(::seteuid(0), 0);
            EXPECT_EQ(::setegid(0), 0);
        }
    }

    UnprivilegedSave(const UnprivilegedSave&) = delete;
    UnprivilegedSave& operator=(const UnprivilegedSave&) = delete;

    static constexpr uid_t NobodyId = 65534;

private:
    bool m_switched = false;
};

#endif
