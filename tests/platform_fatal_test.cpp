/*
 * Raises real signals inside guarded bodies and checks that the guard hands them back as a value
 * and leaves the rest of the body unrun, while C++ exceptions pass through unchanged.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

#include "platform/fatal_signals.h"

using lantra::platform::FatalSignalGuard;

TEST(FatalSignalGuard, AFaultInTheBodyComesBackAsAFault) {
    FatalSignalGuard guard;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        SCOPED_TRACE(sig);
        bool after = false;
        const auto fault = guard.run([&] {
            ::raise(sig);
            after = true;
        });
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(fault->signal, sig);
        EXPECT_FALSE(after);
    }
    // The guard works again after a fault, and a body that returns is no fault.
    int runs = 0;
    EXPECT_FALSE(guard.run([&] { ++runs; }).has_value());
    EXPECT_EQ(runs, 1);
}

TEST(FatalSignalGuard, ExceptionsPassThroughAndOnlyOneGuardExists) {
    FatalSignalGuard guard;
    EXPECT_THROW(guard.run([] { throw std::runtime_error("x"); }), std::runtime_error);
    // The first guard is still alive here, so constructing a second one must throw, and the first
    // must go on working afterwards.
    EXPECT_THROW(FatalSignalGuard second, std::logic_error);
    EXPECT_TRUE(guard.run([] { ::raise(SIGFPE); }).has_value());
}
