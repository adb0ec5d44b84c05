// The actions a run can select.
#pragma once

namespace korvex {

enum class cli_action : int {
    NONE,
    SCAN,
    HELP,
    VERSION,
    CREDITS,
    MIRROR,
    CPE,
    WHITELIST_LS,
    WHITELIST_ADD,
    WHITELIST_RM,
    SCORE_LIST_LS,
    SCORE_LIST_SET,
    SCORE_LIST_CLEAR,
    TEST_NOMATCH,
    TEST_ROUTE,
    TEST_CAL,
    TEST_BENCHMARK,
    READ_STDIN,
    PASSWORD,
};

// The name written by the options dump; "?" for the score-list actions and unknown values.
const char* action_name(cli_action action);

}  // namespace korvex
