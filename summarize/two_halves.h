// The summaries' passes over the grid on two cores: a range of grid columns
// (or block columns) cut in two, the second half on a thread of its own.
// Each half works on its own columns and returns its own result, which the
// caller combines; integer totals and maxima come out the same in any
// order.  A build on the plain routes runs both halves on one thread.
#pragma once
#include <exception>
#include <thread>
#include <utility>

namespace seedbank::summarize {

// work(first, middle) and work(middle + 1, last); returns both results.
template <class Work>
auto over_two_halves(int first, int last, Work work)
{
    const int middle = first + (last - first) / 2;
#ifdef SEEDBANK_REFERENCE_PATHS
    auto low = work(first, middle);
    auto high = work(middle + 1, last);
    return std::pair{low, high};
#else
    decltype(work(first, middle)) high{};
    // What the other half throws is rethrown here, after the join; the
    // thread is joined on every way out.
    std::exception_ptr thrown;
    std::jthread other([&] {
        try {
            high = work(middle + 1, last);
        } catch (...) {
            thrown = std::current_exception();
        }
    });
    auto low = work(first, middle);
    other.join();
    if (thrown)
        std::rethrow_exception(thrown);
    return std::pair{low, high};
#endif
}

}  // namespace seedbank::summarize
