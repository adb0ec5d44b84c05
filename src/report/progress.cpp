// Drawing the progress line in place with carriage returns, at a bounded rate.
#include "report/progress.h"

#include <fmt/core.h>

#include <utility>

namespace korvex::report {

std::string progress_line(const progress_counts& counts, double elapsed_seconds) {
    const double rate =
        elapsed_seconds > 0 ? static_cast<double>(counts.done) / elapsed_seconds : 0;
    return fmt::format("{} files done, {:.0f} files/s, {} failed, {}", counts.done, rate,
                       counts.failed,
                       counts.walk_finished ? fmt::format("walk done ({} files)", counts.found)
                                            : fmt::format("walking ({} found)", counts.found));
}

progress_meter::progress_meter(std::function<void(std::string_view)> write,
                               std::function<double()> now)
    : write_(std::move(write)), now_(std::move(now)), started_(now_()), next_draw_(started_) {}

void progress_meter::file_found() {
    ++found_;
    maybe_draw(false);
}

void progress_meter::walk_finished() {
    walk_finished_ = true;
    maybe_draw(true);
}

void progress_meter::file_done(bool failed) {
    ++done_;
    if (failed) ++failed_;
    maybe_draw(false);
}

void progress_meter::maybe_draw(bool force) {
    const double now = now_();
    double due = next_draw_.load();
    if (!force) {
        // Only the thread that moves the next time on draws; the others do not wait for it.
        if (now < due || !next_draw_.compare_exchange_strong(due, now + redraw_interval)) return;
    }
    const std::unique_lock<std::mutex> lock(draw_mutex_, std::try_to_lock);
    if (!lock.owns_lock() || finished_) return;
    const std::string line = progress_line(
        {done_.load(), failed_.load(), found_.load(), walk_finished_.load()}, now - started_);
    // Blanks cover what a longer line before left behind.
    const std::size_t padding = drawn_width_ > line.size() ? drawn_width_ - line.size() : 0;
    write_("\r" + line + std::string(padding, ' '));
    drawn_width_ = line.size();
}

void progress_meter::finish() {
    const std::lock_guard<std::mutex> lock(draw_mutex_);
    if (finished_) return;
    finished_ = true;
    if (drawn_width_ != 0) write_("\r" + std::string(drawn_width_, ' ') + "\r");
}

}  // namespace korvex::report
