// Files above the size limit through the built client: digested in blocks to the same digest as
// a streaming MD5 of the file. Their peak memory is measured by bench/memory_bench.sh: the peak a
// test could read for its child also counts the pages the child shared with this (large) test
// program before it started the client.
#include "common/text_utils.h"
#include "e2e/cli_run.h"
#include "fingerprint/crypto.h"
#include "fingerprint/md5.h"
#include "fingerprint/payload_decoder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <vector>

namespace korvex::test {
namespace {

constexpr std::int64_t file_size = std::int64_t{128} << 20;

// A sparse file of `file_size` bytes with a few written regions, so its digest is not that of
// zeros alone.
std::string make_sparse_file(const cli_run& cli) {
    const std::string path = cli.dir.file("big.c");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, file_size), 0);
    for (const std::int64_t at : {std::int64_t{0}, file_size / 3, file_size - 7}) {
        EXPECT_EQ(::pwrite(fd, "written", 7, at), 7);
    }
    ::close(fd);
    return path;
}

std::string streaming_md5_hex(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    md5_stream digest;
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        digest.update(reinterpret_cast<const std::uint8_t*>(block.data()),
                      static_cast<std::size_t>(in.gcount()));
    }
    const md5_digest whole = digest.finish();
    return text_utils::to_hex(whole.data(), whole.size());
}

TEST(memory_test, file_above_the_limit_is_digested_in_blocks) {
    cli_run cli;
    const std::string path = make_sparse_file(cli);
    const process_result result = cli.run({"--stdout", "--max-file", "1048576", "big.c"});
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(result.out.rfind("5,big.c,", 0), 0u) << result.out;
    const std::string payload = result.out.substr(8, result.out.size() - 9);
    const crypto::key_material keys(crypto::key_type::fingerprint_key);
    const auto print = txistorra_encoder::decode_payload(payload, keys);
    ASSERT_EQ(print.bytes.size(), 16u) << "whole-file fingerprint only";
    EXPECT_EQ(text_utils::to_hex(print.bytes), streaming_md5_hex(path));
}

TEST(memory_test, zero_byte_test_of_a_file_above_the_limit_streams_too) {
    cli_run cli;
    make_sparse_file(cli);
    const process_result result =
        cli.run({"--stdout", "--skip-binaries", "--max-file", "1048576", "big.c"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "5,big.c,IGNORE:skipping_binary_file.\n");
}

}  // namespace
}  // namespace korvex::test
