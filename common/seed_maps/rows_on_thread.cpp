// The decoding thread copies rows into bands of a small pool; the calling
// thread replays them to the sink in order.  Both wait only when the pool is
// full or empty.
#include "rows_on_thread.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "thread_name.h"

namespace seedbank {

namespace {

constexpr int band_rows = 64;
constexpr std::size_t bands_in_pool = 4;

// One step of the decoding, as the sink is to see it: a (re)start with the
// image's size, or a band of rows.
struct band {
    bool begins = false;
    int width = 0;
    int height = 0;
    int first_y = 0;
    int rows = 0;
    std::vector<unsigned char> counts;  // rows x width
};

class band_queue final : public seed_map_row_sink {
public:
    // Decoding thread.
    void begin(int width, int height) override
    {
        hand_on_filling();
        band &started = take_free();
        started.begins = true;
        started.width = width;
        started.height = height;
        width_ = width;
        hand_on(started);
    }

    void row(int y, const unsigned char *counts) override
    {
        if (filling_ == nullptr) {
            filling_ = &take_free();
            filling_->begins = false;
            filling_->first_y = y;
            filling_->rows = 0;
            filling_->counts.resize(static_cast<std::size_t>(band_rows) * static_cast<std::size_t>(width_));
        }
        std::memcpy(filling_->counts.data() + static_cast<std::size_t>(filling_->rows) * static_cast<std::size_t>(width_),
                    counts, static_cast<std::size_t>(width_));
        if (++filling_->rows == band_rows)
            hand_on_filling();
    }

    void finish(outcome<seed_map_route> result)
    {
        hand_on_filling();
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = std::move(result);
        changed_.notify_all();
    }

    // The decoding threw: it hands on nothing more.
    void fail() noexcept
    {
        std::lock_guard<std::mutex> lock(mutex_);
        decoding_threw_ = true;
        changed_.notify_all();
    }

    // Calling thread: replays every band to `sink` until the decoding ends,
    // and returns its result (a bare failure when the decoding threw).
    // Once the sink throws, the remaining bands are taken unseen, so that
    // the decoding can end.
    outcome<seed_map_route> replay(seed_map_row_sink &sink)
    {
        while (true) {
            band *next = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return !ready_.empty() || result_ || decoding_threw_; });
                if (decoding_threw_)
                    return failure{};
                if (ready_.empty())
                    return std::move(*result_);
                next = ready_.front();
                ready_.pop_front();
            }
            if (!sink_threw_) {
                try {
                    replay_band(*next, sink);
                } catch (...) {
                    sink_threw_ = std::current_exception();
                }
            }
            std::lock_guard<std::mutex> lock(mutex_);
            free_.push_back(next);
            changed_.notify_all();
        }
    }

    // Calling thread, after the decoding ended: what the sink threw.
    void rethrow_from_sink() const
    {
        if (sink_threw_)
            std::rethrow_exception(sink_threw_);
    }

    band_queue()
    {
        pool_.resize(bands_in_pool);
        for (band &b : pool_)
            free_.push_back(&b);
    }

private:
    void replay_band(const band &b, seed_map_row_sink &sink)
    {
        if (b.begins) {
            sink.begin(b.width, b.height);
            replay_width_ = b.width;
            return;
        }
        for (int r = 0; r < b.rows; ++r)
            sink.row(b.first_y + r, b.counts.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(replay_width_));
    }

    band &take_free()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty(); });
        band *b = free_.front();
        free_.pop_front();
        return *b;
    }

    void hand_on(band &b)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_.push_back(&b);
        changed_.notify_all();
    }

    void hand_on_filling()
    {
        if (filling_ != nullptr) {
            hand_on(*filling_);
            filling_ = nullptr;
        }
    }

    std::deque<band> pool_;
    int width_ = 0;         // decoding thread
    int replay_width_ = 0;  // calling thread
    band *filling_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<band *> free_;
    std::deque<band *> ready_;
    std::optional<outcome<seed_map_route>> result_;
    bool decoding_threw_ = false;
    std::exception_ptr sink_threw_;  // calling thread
};

}  // namespace

outcome<seed_map_route> read_seed_map_rows_on_thread(const std::string &filename, seed_map_row_sink &sink)
{
    band_queue queue;
    std::exception_ptr thrown;
    std::thread decoder([&] {
        try {
            name_this_thread("map decoder");
            queue.finish(read_seed_map_rows(filename, queue));
        } catch (...) {
            thrown = std::current_exception();
            queue.fail();
        }
    });
    outcome<seed_map_route> result = queue.replay(sink);
    decoder.join();
    if (thrown)
        std::rethrow_exception(thrown);
    queue.rethrow_from_sink();
    return result;
}

}  // namespace seedbank
