// What a worker does with one file or ready payload: encode, submit or record, print.
#pragma once

#include "common/result_writer.h"
#include "fingerprint/crypto.h"
#include "scan/scan_settings.h"
#include "scan/work_item.h"

#include <string>

namespace korvex {

class source_file;
class web;

enum class scan_result_kind : int { local_record = 0, server_answer = 1 };

// The outcome of submitting one payload.
struct scan_result {
    scan_result_kind kind;
    // The hash record line without its line end, or the server's answer as received.
    std::string text;
};

// Sends the payload on the connection, or, without one, forms the hash record line.
// Empty and invalid answers raise scan_exception codes 5 and 4 for `file_name`.
scan_result submit_payload(const std::string& payload, const std::string& file_name,
                           web* connection, const scan_query& query);

// The whole pipeline for a data item: payload, submit, print. A per-file failure prints its own
// line, except under --grep where it ends the run; every other failure leaves the item.
// `source` is the worker's reusable buffer; under --grep the matched lines are fetched on
// `connection` too.
void run_file_pipeline(result_writer& out, const work_item& item, web* connection,
                       const crypto::key_material& keys, source_file& source,
                       const scan_settings& settings);

// Whether tags are stripped for this file: its extension is one of the --strip-tags list.
bool strips_tags(const std::string& file_name, const scan_settings& settings);

}  // namespace korvex
