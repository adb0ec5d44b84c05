// The actions a run can select; each value equals the id of the option that selects it.
#pragma once

namespace korvex {

enum class cli_action : int {
    NONE = 0,
    SCAN = 1,
    HELP = 2,
    VERSION = 3,
    CREDITS = 4,
    MIRROR = 21,
    CPE = 22,
    WHITELIST_LS = 25,
    WHITELIST_ADD = 26,
    WHITELIST_RM = 27,
    SCORE_LIST_LS = 28,
    SCORE_LIST_SET = 29,
    SCORE_LIST_CLEAR = 30,
    TEST_NOMATCH = 36,
    TEST_ROUTE = 37,
    TEST_CAL = 38,
    TEST_BENCHMARK = 39,
    READ_STDIN = 42,
    PASSWORD = 51,
};

// The name written by the options dump; "?" for the score-list actions and unknown values.
const char* action_name(cli_action action);

}  // namespace korvex
