// The progress line of a scan: files done, files per second, failures so far and the state of
// the walk, redrawn in place at most ten times a second and cleared at the end.
// Thread-safe: workers report files and the walk reports its finds from their own threads; one
// of them draws, the others go on without waiting.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace korvex::report {

struct progress_counts {
    std::size_t done = 0;
    std::size_t failed = 0;
    std::size_t found = 0;  // files the walk has handed on so far
    bool walk_finished = false;
};

// The text of the line, without any control character.
std::string progress_line(const progress_counts& counts, double elapsed_seconds);

class progress_meter {
  public:
    // `write` receives the text to put on the terminal; `now` returns seconds from any fixed
    // point (a steady clock in use, a fake one in tests).
    progress_meter(std::function<void(std::string_view)> write, std::function<double()> now);

    void file_found();
    void walk_finished();
    void file_done(bool failed);
    // Clears the line; nothing is drawn after it. Idempotent.
    void finish();

    // The shortest time between two drawings, in seconds.
    static constexpr double redraw_interval = 0.1;

  private:
    void maybe_draw(bool force);

    std::function<void(std::string_view)> write_;
    std::function<double()> now_;
    const double started_;
    std::atomic<std::size_t> done_{0}, failed_{0}, found_{0};
    std::atomic<bool> walk_finished_{false};
    std::atomic<double> next_draw_;
    std::mutex draw_mutex_;  // held while drawing; guards the two members below
    std::size_t drawn_width_ = 0;
    bool finished_ = false;
};

}  // namespace korvex::report
