// The scan engine: a pool of worker threads fed by a producer on the calling thread.
// Threads meet only through the two queues (each with its own lock), the borrowed result writer
// (its own lock) and the read-only settings; each worker owns its connection, key material and
// file buffer.
#pragma once

#include "common/result_writer.h"
#include "scan/blocking_queue.h"
#include "scan/scan_settings.h"
#include "scan/work_item.h"
#include "web/web.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace korvex {

using work_queue = blocking_queue<work_item>;
using error_queue = blocking_queue<std::exception_ptr>;
// Called by a worker after each finished item with (worker index, items it has finished).
using progress_hook = std::function<void(int, int)>;
// Opens worker k's own connection, or none when the worker writes hash records instead.
using connection_factory = std::function<std::unique_ptr<web>(std::size_t index)>;
using feeder = std::function<void(work_queue& work, error_queue& errors)>;

inline constexpr std::uint64_t max_scan_threads = 128;

// Worker k talks to host entry k modulo their count; with `local_records` no worker connects and
// each writes hash records instead. `settings` must outlive the factory.
connection_factory worker_connections(const connection_settings& settings, bool local_records);

// The number of workers actually started: at most 128 (a negative setting arrives as a huge
// unsigned value), 1 under --grep, and never 0.
std::uint64_t scan_thread_count(std::uint64_t requested, const scan_settings& settings);

// Body of worker `index`: takes items until a stop item arrives or an error has been reported.
void scan_worker(std::size_t index, const scan_settings& settings, result_writer& out,
                 work_queue& work, error_queue& errors, const progress_hook& on_progress,
                 const connection_factory& connect);

// Starts the workers, runs `feed` on this thread, stops and joins them, then raises the first
// error any of them (or the feeder) reported.
void run_scan_engine(std::uint64_t threads, const scan_settings& settings, result_writer& out,
                     const feeder& feed, const progress_hook& on_progress,
                     const connection_factory& connect);

template <typename Feed, typename Progress>
void start_scan_engine(std::uint64_t threads, const scan_settings& settings, result_writer& out,
                       Feed&& feed, Progress&& on_progress, const connection_factory& connect) {
    const progress_hook progress = std::forward<Progress>(on_progress);
    run_scan_engine(
        threads, settings, out,
        [&feed](work_queue& work, error_queue& errors) { feed(work, errors); }, progress, connect);
}

}  // namespace korvex
