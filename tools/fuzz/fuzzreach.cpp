#include "fuzzreach.h"

#include <atomic>

namespace fuzzreach {

namespace {

// Atomic: a peer's answers may be counted on the network layer's thread.
std::atomic<long long> reachedCount{0};
std::atomic<int> expected{1};

} // namespace

void reached()
{
    ++reachedCount;
}

void expectPerInput(int times)
{
    expected = times;
}

int expectedPerInput()
{
    return expected;
}

long long count()
{
    return reachedCount;
}

} // namespace fuzzreach
