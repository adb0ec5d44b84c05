// The scan engine: a pool of worker threads fed by a producer on the calling thread.
// Threads meet only through the two queues (each with its own lock), the borrowed result writer
// (its own lock) and the read-only settings; each worker owns its connection, key material and
// file buffer.
#include "scan/scan_engine.h"

#include "common/log.h"
#include "common/scan_exception.h"
#include "fingerprint/crypto.h"
#include "fingerprint/random.h"
#include "fingerprint/source_file.h"
#include "fingerprint/txistorra_encoder.h"
#include "scan/scan_pipeline.h"

#include <fmt/format.h>

#include <thread>
#include <vector>

namespace korvex {

namespace {

// A pseudo-file that no server can match; anything but a no-match answer is a failure.
void send_nomatch_probe(web* connection, const crypto::key_material& keys, source_file& source,
                        const scan_settings& settings) {
    source.bytes.clear();
    for (int line = 0; line < 100; ++line) {
        const std::string text = fmt::format("KORVEX nomatch test {}{}{}\n", random_int31(),
                                             random_int31(), random_int31());
        source.bytes.insert(source.bytes.end(), text.begin(), text.end());
    }
    const std::string payload =
        txistorra_encoder::encode_file(source, "", keys, settings.fingerprinting, false);
    const scan_result result = submit_payload(payload, "", connection, settings.query);
    if (result.kind != scan_result_kind::server_answer ||
        result.text.find("\"match\":\"none\"") == std::string::npos) {
        throw scan_exception(failure_code::invalid_response, "", result.text);
    }
}

void stop_and_join(std::vector<std::thread>& workers, work_queue& work) {
    for (std::size_t k = 0; k < workers.size(); ++k) work.push(work_item{work_kind::stop, {}, {}});
    for (std::thread& worker : workers) worker.join();
}

}  // namespace

connection_factory worker_connections(const connection_settings& settings, bool local_records) {
    if (local_records) return [](std::size_t) { return std::unique_ptr<web>(); };
    return [&settings](std::size_t index) { return make_web_for_thread(settings, index); };
}

std::uint64_t scan_thread_count(std::uint64_t requested, const scan_settings& settings) {
    std::uint64_t count = requested;
    if (count > max_scan_threads) {
        count = max_scan_threads;
        LOG_DEBUG("number of threads capped at: {}", count);
    }
    // One worker keeps grep blocks in queue order.
    if (settings.grep && count > 1) {
        count = 1;
        LOG_DEBUG("number of threads capped at: {}", count);
    }
    // Zero workers would queue every file, scan none and still report success.
    return count == 0 ? 1 : count;
}

void scan_worker(std::size_t index, const scan_settings& settings, result_writer& out,
                 work_queue& work, error_queue& errors, const progress_hook& on_progress,
                 const connection_factory& connect) {
    try {
        const std::unique_ptr<web> connection = connect(index);
        const crypto::key_material keys(crypto::key_type::fingerprint_key);
        source_file source;
        int finished = 0;
        for (;;) {
            const work_item item = work.wait_and_pop();
            if (item.kind == work_kind::stop) break;
            if (item.kind == work_kind::data) {
                run_file_pipeline(out, item, connection.get(), keys, source, settings);
            } else {
                send_nomatch_probe(connection.get(), keys, source, settings);
            }
            if (on_progress) on_progress(static_cast<int>(index), ++finished);
            if (!errors.empty()) break;
        }
    } catch (const std::exception&) {
        errors.push(std::current_exception());
    } catch (...) {
        LOG_ERROR("thread #{} unknown exception", index);
    }
}

void run_scan_engine(std::uint64_t threads, const scan_settings& settings, result_writer& out,
                     const feeder& feed, const progress_hook& on_progress,
                     const connection_factory& connect) {
    const std::uint64_t count = scan_thread_count(threads, settings);
    work_queue work;
    error_queue errors;
    LOG_DEBUG("starting {} threads", count);

    std::vector<std::thread> workers;
    workers.reserve(count);
    try {
        for (std::uint64_t k = 0; k < count; ++k) {
            workers.emplace_back(scan_worker, static_cast<std::size_t>(k), std::cref(settings),
                                 std::ref(out), std::ref(work), std::ref(errors),
                                 std::cref(on_progress), std::cref(connect));
        }
    } catch (...) {
        // The system refused a thread: stop those already running before giving up.
        stop_and_join(workers, work);
        throw;
    }

    try {
        feed(work, errors);
        if (!errors.empty()) {
            LOG_ERROR("thread reported exception, stopping file scanning early");
            work.clear();
        }
    } catch (...) {
        work.clear();
        errors.push(std::current_exception());
        LOG_DEBUG("file scanning interrupted with error");
    }

    stop_and_join(workers, work);
    if (!errors.empty()) std::rethrow_exception(errors.wait_and_pop());
}

}  // namespace korvex
