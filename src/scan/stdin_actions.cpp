// Actions that submit a ready payload: one hash record from standard input, or the calendar test.
#include "scan/stdin_actions.h"

#include "fingerprint/hash_record.h"
#include "protocol_config.h"
#include "scan/scan_engine.h"

#include <iostream>

namespace korvex {

namespace {

void submit_ready_payload(const scan_settings& settings, const connection_settings& connection,
                          result_writer& out, const feeder& feed) {
    start_scan_engine(
        1, settings, out, feed, [](int, int) {},
        worker_connections(connection, settings.output.local_records));
}

}  // namespace

void run_action_stdin(const scan_settings& settings, const connection_settings& connection,
                      result_writer& out) {
    submit_ready_payload(settings, connection, out, [](work_queue& work, error_queue&) {
        // Only the first line counts; empty input is an empty record.
        std::string line;
        std::getline(std::cin, line);
        hash_record record = parse_hash_record(line);
        work.push(work_item{work_kind::data, std::move(record.file_name),
                            std::move(record.payload_text)});
    });
}

void run_action_test_cal(const scan_settings& settings, const connection_settings& connection,
                         result_writer& out) {
    submit_ready_payload(settings, connection, out, [](work_queue& work, error_queue&) {
        work.push(work_item{work_kind::data, "test-cal", std::string(protocol::calendar_payload)});
    });
}

}  // namespace korvex
