// Ranks made ahead in segment buffers by producer threads, read in order.
#include "rank_stream.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "stream_states.h"

namespace seedbank {

namespace {

// The consumer may read a segment's ranks in pieces of this many.
constexpr uint64_t largest_piece = uint64_t{1} << 16;

}  // namespace

rank_stream::rank_stream(threshold_ranks ranks, int32_t seed_word, int threads,
                         std::span<const generator_state> stored, uint64_t spacing)
    : ranks_(std::move(ranks)),
      threads_(std::max(threads, 1)),
      stored_(stored),
      seed_word_(seed_word),
      spacing_(spacing),
      piece_(std::min(spacing, largest_piece)),
      pieces_per_segment_(spacing / piece_)
{
    // Pieces must tile a segment exactly, because producers write and the consumer reads whole
    // pieces at offsets of piece * piece_; spacing 2^22 gives 64 pieces of 65536, while spacing
    // 100000 (piece 65536) is refused.
    if (spacing == 0 || spacing % piece_ != 0)
        throw std::invalid_argument("the spacing must be a multiple of the piece");
    // With one thread no worker is ever started: next() makes one piece at a time from this state,
    // seeded from the seed word.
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

// How many of the 32 ranks at `ranks` are at most `index`, of the first n
// (n <= 32).  All 32 bytes must be readable.
int count_first_at_most(const uint8_t *ranks, int n, uint8_t index)
{
#if defined(__SSE2__)
    // rank <= index exactly when min(rank, index) == rank.
    const __m128i limit = _mm_set1_epi8(static_cast<char>(index));
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ranks));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ranks + 16));
    // Each byte compares to 0xFF where rank <= index; movemask packs their top bits, so bit i
    // stands for rank i (bits 16..31 come from the high half).
    const auto low_bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(low, limit), low)));
    const auto high_bits =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(high, limit), high)));
    const uint32_t bits = low_bits | (high_bits << 16);
    // n == 32 is taken apart because shifting a 32-bit one by 32 is undefined; n = 5 gives the
    // mask 0x1F.
    const uint32_t first_n = n == 32 ? ~uint32_t{0} : (uint32_t{1} << n) - 1;
    return std::popcount(bits & first_n);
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
    // Counts 32 at a time only while 32 ranks are ready, so no read goes past end_; otherwise one
    // rank through next(), which refills. For n = 70 with 40 ready: 32 at once, then 8 singly,
    // then a single next() refills; with a full piece ready after that, the last 29 are counted at
    // once.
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
    // With one thread the worker list is empty, so this only sets stopping_.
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
        // Buffer i starts free for segment i, so the first buffers_.size() segments can be claimed
        // at once.
        buffers_[i].segment = i;
        buffers_[i].ranks.resize(spacing_);
    }
    started_ = true;
    // Here one walker always runs beside the threads_ producers.
    workers_.emplace_back([this] { walk(); });
    for (int i = 0; i < threads_; ++i)
        workers_.emplace_back([this] { produce(); });
}

void rank_stream::stop_threads()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so that no waiter misses it between its check and its wait.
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
    // The buffer is recycled only on the refill after its last piece was handed out, so the ranks
    // next() was reading stay untouched until then.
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
    // Wakes once this buffer holds the consumer's segment with at least one piece done beyond
    // those handed out.
    consumer_wakes_.wait(lock, [&] {
        return buffer.segment == consumer_segment_ && buffer.pieces_done > consumer_piece_;
    });
    // Hands out every finished piece at once: with consumer_piece_ 2 and pieces_done 5, pieces 2
    // to 4, that is 3 * piece_ ranks.
    cursor_ = buffer.ranks.data() + consumer_piece_ * piece_;
    end_ = buffer.ranks.data() + buffer.pieces_done * piece_;
    consumer_piece_ = buffer.pieces_done;
}

bool rank_stream::walker_may_reach(uint64_t segment) const
{
    // No producer can claim a segment whose buffer is not yet free.
    return segment <= consumer_segment_ + buffers_.size();
}

generator_state rank_stream::state_at(uint64_t segment, std::unique_lock<std::mutex> &lock)
{
    // Stored states need no wait; beyond them the producer sleeps, its lock released, until the
    // walker leaves this segment's state.
    if (segment < stored_.size())
        return stored_[segment];
    workers_wake_.wait(lock, [&] { return stopping_ || walked_.count(segment) != 0; });
    // The empty state makes no ranks: produce's piece loop checks stopping_ first.
    if (stopping_)
        return {};
    const auto found = walked_.find(segment);
    const generator_state state = found->second;
    // Each segment is claimed by one producer, so each walked state is taken once and erased.
    walked_.erase(found);
    return state;
}

void rank_stream::walk()
{
    // From the last stored state, or from the seed word, along the bare
    // chain, leaving the state at every segment boundary beyond the stored
    // ones.
    uint64_t segment = stored_.empty() ? 0 : stored_.size() - 1;
    // With 10 stored states the walk starts at segment 9 and first leaves a state for segment 10.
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
        // The long skip runs unlocked, so producers and the consumer go on meanwhile.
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
        // Segments are claimed in order, each by one producer; one whose buffer is still being
        // read is waited for below.
        const uint64_t segment = next_segment_to_claim_++;
        segment_buffer &buffer = buffers_[segment % buffers_.size()];
        workers_wake_.wait(lock, [&] { return stopping_ || buffer.segment == segment; });
        if (stopping_)
            return;
        generator_state state = state_at(segment, lock);
        for (uint64_t piece = 0; piece < pieces_per_segment_ && !stopping_; ++piece) {
            uint8_t *out = buffer.ranks.data() + piece * piece_;
            // Unlocked while writing: the consumer reads only pieces below pieces_done, so this
            // piece is not read yet.
            lock.unlock();
            make_ranks(state, ranks_, out, piece_);
            lock.lock();
            // Published under the lock only after the piece is fully written.
            buffer.pieces_done = piece + 1;
            consumer_wakes_.notify_one();
        }
    }
}

}  // namespace seedbank
