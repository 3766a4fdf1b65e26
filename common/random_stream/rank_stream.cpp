// Ranks made ahead in segment buffers by producer threads, read in order.
#include "rank_stream.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "stream_states.h"
#include "thread_name.h"

namespace seedbank {

namespace {

// The consumer may read a segment's ranks in pieces of at most this many.
constexpr uint64_t largest_piece = uint64_t{1} << 16;

// The piece for segments of `spacing` deviates: the largest power of two
// that divides it, up to largest_piece, so that pieces tile a segment.
uint64_t piece_for(uint64_t spacing)
{
    return std::min(spacing & (~spacing + 1), largest_piece);
}

}  // namespace

rank_stream::rank_stream(threshold_ranks ranks, int32_t seed_word, int threads,
                         std::span<const generator_state> stored, uint64_t spacing)
    : ranks_(std::move(ranks)),
      threads_(std::max(threads, 1)),
      stored_(stored),
      seed_word_(seed_word),
      spacing_(std::max<uint64_t>(spacing, 1)),
      piece_(piece_for(spacing_)),
      pieces_per_segment_(spacing_ / piece_)
{
    if (threads_ == 1) {
        alone_state_ = seeded_state(seed_word_);
        alone_ranks_.resize(piece_);
    }
}

rank_stream::rank_stream(threshold_ranks ranks, int threads)
    : rank_stream(std::move(ranks), default_seed_word, threads, stored_states(),
                  stored_state_spacing)
{
}

namespace {

// 32 bytes of 0xFF, then 32 of 0: the 32 bytes from (32 - n) select the
// first n of 32.
constexpr std::array<uint8_t, 64> first_n_selector = [] {
    std::array<uint8_t, 64> bytes{};
    for (std::size_t i = 0; i < 32; ++i)
        bytes[i] = 0xFF;
    return bytes;
}();

// How many of the 32 ranks at `ranks` are at most `index`, of the first n
// (n <= 32).  All 32 bytes must be readable.
int count_first_at_most(const uint8_t *ranks, int n, uint8_t index)
{
#if defined(__SSE2__)
    // rank <= index exactly when min(rank, index) == rank: 0xFF in the
    // bytes that count, kept for the first n, turned into ones and summed.
    const __m128i limit = _mm_set1_epi8(static_cast<char>(index));
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ranks));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ranks + 16));
    const uint8_t *selector = first_n_selector.data() + 32 - n;
    const __m128i low_counted = _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(low, limit), low),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i *>(selector)));
    const __m128i high_counted = _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(high, limit), high),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i *>(selector + 16)));
    // Each byte 0 or 0xFF; 0 - byte is 0 or 1, two halves add to at most 2.
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_add_epi8(_mm_sub_epi8(zero, low_counted), _mm_sub_epi8(zero, high_counted));
    const __m128i sums = _mm_sad_epu8(ones, zero);
    return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
#else
    int count = 0;
    for (int i = 0; i < n; ++i)
        count += ranks[i] <= index ? 1 : 0;
    return count;
#endif
}

}  // namespace

int rank_stream::count_at_most(int n, uint8_t index)
{
    int count = 0;
    while (n > 0) {
        const auto ready_now = static_cast<std::size_t>(end_ - cursor_);
        if (ready_now >= 32) {
            const int here = std::min(n, 32);
            count += count_first_at_most(cursor_, here, index);
            cursor_ += here;
            n -= here;
        } else {
            count += next() <= index ? 1 : 0;
            --n;
        }
    }
    return count;
}

rank_stream::~rank_stream()
{
    stop_threads();
}

void rank_stream::refill()
{
    if (threads_ == 1)
        refill_alone();
    else
        refill_from_buffers();
}

void rank_stream::refill_alone()
{
    make_ranks(alone_state_, ranks_, alone_ranks_.data(), alone_ranks_.size());
    cursor_ = alone_ranks_.data();
    end_ = cursor_ + alone_ranks_.size();
}

void rank_stream::start_threads()
{
    // One buffer more than producers, so that every producer can work while
    // the consumer reads.
    buffers_.resize(static_cast<std::size_t>(threads_) + 1);
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
        buffers_[i].segment = i;
        buffers_[i].ranks.resize(spacing_);
    }
    started_ = true;
    // A worker that throws stops every thread; the consumer rethrows the
    // exception once they are joined.
    const auto guarded = [this](const char *name, void (rank_stream::*work)()) {
        return [this, name, work] {
            try {
                name_this_thread(name);
                (this->*work)();
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!thrown_)
                    thrown_ = std::current_exception();
                stopping_ = true;
                workers_wake_.notify_all();
                consumer_wakes_.notify_all();
            }
        };
    };
    if (!producers_chain())
        workers_.emplace_back(guarded("chain walker", &rank_stream::walk));
    for (int i = 0; i < threads_; ++i)
        workers_.emplace_back(guarded("ranks", &rank_stream::produce));
}

void rank_stream::stop_threads()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    workers_wake_.notify_all();
    for (std::thread &worker : workers_)
        worker.join();
    workers_.clear();
}

void rank_stream::refill_from_buffers()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_)
        start_threads();
    const std::size_t count = buffers_.size();
    if (consumer_piece_ == pieces_per_segment_) {
        // The segment is read: its buffer goes to the segment `count` on.
        segment_buffer &done = buffers_[consumer_segment_ % count];
        done.segment = consumer_segment_ + count;
        done.pieces_done = 0;
        ++consumer_segment_;
        consumer_piece_ = 0;
        workers_wake_.notify_all();
    }
    segment_buffer &buffer = buffers_[consumer_segment_ % count];
    consumer_wakes_.wait(
        lock, [&] { return thrown_ || (buffer.segment == consumer_segment_ && buffer.pieces_done > consumer_piece_); });
    if (thrown_) {
        const std::exception_ptr thrown = thrown_;
        lock.unlock();
        stop_threads();
        std::rethrow_exception(thrown);
    }
    cursor_ = buffer.ranks.data() + consumer_piece_ * piece_;
    end_ = buffer.ranks.data() + buffer.pieces_done * piece_;
    consumer_piece_ = buffer.pieces_done;
}

bool rank_stream::walker_may_reach(uint64_t segment) const
{
    // No producer can claim a segment whose buffer is not yet free.
    return segment <= consumer_segment_ + buffers_.size();
}

bool rank_stream::producers_chain() const
{
    return threads_ <= most_chained_producers;
}

generator_state rank_stream::state_at(uint64_t segment, std::unique_lock<std::mutex> &lock)
{
    if (segment < stored_.size())
        return stored_[segment];
    if (producers_chain() && segment == 0 && stored_.empty())
        return seeded_state(seed_word_);
    workers_wake_.wait(lock, [&] { return stopping_ || walked_.count(segment) != 0; });
    if (stopping_)
        return {};
    const auto found = walked_.find(segment);
    const generator_state state = found->second;
    walked_.erase(found);
    return state;
}

void rank_stream::walk()
{
    // From the last stored state, or from the seed word, along the bare
    // chain, leaving the state at every segment boundary beyond the stored
    // ones.
    uint64_t segment = stored_.empty() ? 0 : stored_.size() - 1;
    generator_state state = stored_.empty() ? seeded_state(seed_word_) : stored_.back();
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        if (segment >= stored_.size()) {
            walked_.emplace(segment, state);
            workers_wake_.notify_all();
        }
        workers_wake_.wait(lock, [&] { return stopping_ || walker_may_reach(segment + 1); });
        if (stopping_)
            return;
        lock.unlock();
        skip_deviates(state, spacing_);
        lock.lock();
        ++segment;
    }
}

void rank_stream::produce()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        const uint64_t segment = next_segment_to_claim_++;
        segment_buffer &buffer = buffers_[segment % buffers_.size()];
        workers_wake_.wait(lock, [&] { return stopping_ || buffer.segment == segment; });
        if (stopping_)
            return;
        generator_state state = state_at(segment, lock);
        for (uint64_t piece = 0; piece < pieces_per_segment_ && !stopping_; ++piece) {
            uint8_t *out = buffer.ranks.data() + piece * piece_;
            lock.unlock();
            make_ranks(state, ranks_, out, piece_);
            lock.lock();
            buffer.pieces_done = piece + 1;
            consumer_wakes_.notify_one();
        }
        // Having made the whole segment, the producer holds the state at the
        // next boundary: where no walker runs, it leaves it for the next.
        if (producers_chain() && !stopping_ && segment + 1 >= stored_.size()) {
            walked_.emplace(segment + 1, state);
            workers_wake_.notify_all();
        }
    }
}

}  // namespace seedbank
