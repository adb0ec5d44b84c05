// What a worker does with one file or ready payload: encode, submit or record, print.
#include "scan/scan_pipeline.h"

#include "common/scan_exception.h"
#include "fingerprint/hash_record.h"
#include "fingerprint/source_file.h"
#include "fingerprint/txistorra_encoder.h"
#include "scan/grep_output.h"
#include "scan/result_output.h"
#include "web/requests.h"
#include "web/web.h"

#include <boost/filesystem/path.hpp>

#include <algorithm>

namespace korvex {

// The extension keeps its dot and its case, so "page.HTML" matches ".HTML" but not ".html".
bool strips_tags(const std::string& file_name, const scan_settings& settings) {
    if (settings.strip_tags.empty()) return false;
    const std::string extension = boost::filesystem::path(file_name).extension().string();
    return std::find(settings.strip_tags.begin(), settings.strip_tags.end(), extension) !=
           settings.strip_tags.end();
}

scan_result submit_payload(const std::string& payload, const std::string& file_name,
                           web* connection, const scan_query& query) {
    // A null connection means local-record mode: nothing is sent, and the payload becomes the hash
    // record line for file_name.
    if (connection == nullptr) {
        return {scan_result_kind::local_record, format_hash_record(file_name, payload)};
    }
    // Only the empty and invalid response errors become per-file scan_exceptions; any other
    // failure from request_scan goes up to the worker, which reports it and stops.
    try {
        return {scan_result_kind::server_answer, request_scan(*connection, query, payload)};
    } catch (const web::web_response_empty&) {
        throw scan_exception(failure_code::empty_response, file_name);
    } catch (const web::web_response_invalid& invalid) {
        throw scan_exception(failure_code::invalid_response, file_name, invalid.response());
    }
}

void run_file_pipeline(result_writer& out, const work_item& item, web* connection,
                       const crypto::key_material& keys, source_file& source,
                       const scan_settings& settings) {
    try {
        std::string encoded;
        // Items from stdin or the calendar test already carry a payload; only a bare path is
        // loaded into the worker's reused buffer and encoded.
        if (!item.payload) {
            source.load(item.name, settings.fingerprinting);
            encoded = txistorra_encoder::encode_file(
                source, item.name, keys, settings.fingerprinting, strips_tags(item.name, settings));
        }
        const scan_result result = submit_payload(item.payload ? *item.payload : encoded, item.name,
                                                  connection, settings.query);
        // A local record is checked first, so grep output, which dereferences the connection, is
        // reached only when a connection exists.
        if (result.kind == scan_result_kind::local_record) {
            print_record(out, result.text, item.name);
        } else if (settings.grep) {
            print_grep_output(out, result, item.name, settings.marker, *connection);
        } else {
            print_answer(out, result.text, item.name, settings.output);
        }
    } catch (const scan_exception& failure) {
        // Grep blocks name no file, so a failed file there ends the run rather than print a line
        // nobody could place.
        if (settings.grep) throw scan_exception(failure);
        print_scan_failure(out, failure, settings.output);
    }
}

}  // namespace korvex
