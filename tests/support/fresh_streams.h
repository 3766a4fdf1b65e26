// The random streams as a fresh process finds them, for tests that compare
// with the deviates of a whole run.
#pragma once
#include <gtest/gtest.h>

// Restarts the shared random module and the beta stream.
void restart_streams();

// A fixture over `Base` whose every test starts from fresh streams.
template <class Base = ::testing::Test> class fresh_streams : public Base {
protected:
    void SetUp() override { restart_streams(); }
};
