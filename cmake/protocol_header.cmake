# Turns the shared protocol values of config/protocol.cmake into generated/protocol_config.h.
# The keys are written only XORed with the mask, so no key stands in the sources or the header.

function(korvex_require_hex name digits)
    if(NOT "${${name}}" MATCHES "^[0-9A-Fa-f]+$")
        message(FATAL_ERROR "${name} must be hexadecimal digits, got '${${name}}'")
    endif()
    string(LENGTH "${${name}}" length)
    if(NOT length EQUAL ${digits})
        message(FATAL_ERROR "${name} must have ${digits} hexadecimal digits, has ${length}")
    endif()
endfunction()

# "0xAB, 0xCD, ..." of a hexadecimal text, each byte XORed with `mask` (a number).
function(korvex_byte_list out hex mask)
    string(LENGTH "${hex}" length)
    math(EXPR last "${length} - 2")
    set(items "")
    foreach(i RANGE 0 ${last} 2)
        string(SUBSTRING "${hex}" ${i} 2 pair)
        math(EXPR value "0x${pair} ^ ${mask}" OUTPUT_FORMAT HEXADECIMAL)
        list(APPEND items "${value}")
    endforeach()
    list(JOIN items ", " joined)
    set(${out} "${joined}" PARENT_SCOPE)
endfunction()

korvex_require_hex(KORVEX_FINGERPRINT_KEY 32)
korvex_require_hex(KORVEX_PROXY_PASSWORD_KEY 32)
korvex_require_hex(KORVEX_CIPHER_IV 32)
korvex_require_hex(KORVEX_KEY_MASK 2)

string(LENGTH "${KORVEX_PAYLOAD_ALPHABET}" korvex_alphabet_length)
if(NOT korvex_alphabet_length EQUAL 64
   OR NOT KORVEX_PAYLOAD_ALPHABET MATCHES "^[0-9a-zA-Z._~-]+$")
    message(FATAL_ERROR "KORVEX_PAYLOAD_ALPHABET must be 64 symbols among digits, letters, '-', '.', '_' and '~'")
endif()
foreach(korvex_symbol 0 1 2 3 4 5 6 7 8 9 a b c d e f g h i j k l m n o p q r s t u v w x y z
        A B C D E F G H I J K L M N O P Q R S T U V W X Y Z)
    string(FIND "${KORVEX_PAYLOAD_ALPHABET}" "${korvex_symbol}" korvex_at)
    if(korvex_at EQUAL -1)
        message(FATAL_ERROR "KORVEX_PAYLOAD_ALPHABET lacks '${korvex_symbol}'")
    endif()
endforeach()

string(LENGTH "${KORVEX_CALENDAR_PAYLOAD}" korvex_payload_length)
if(NOT korvex_payload_length EQUAL 217)
    message(WARNING "KORVEX_CALENDAR_PAYLOAD should have 217 characters, has ${korvex_payload_length}; "
                    "regenerate it with scripts/calendar-payload.sh")
endif()

korvex_byte_list(KORVEX_MASKED_FINGERPRINT_KEY_BYTES "${KORVEX_FINGERPRINT_KEY}" "0x${KORVEX_KEY_MASK}")
korvex_byte_list(KORVEX_MASKED_PROXY_PASSWORD_KEY_BYTES "${KORVEX_PROXY_PASSWORD_KEY}" "0x${KORVEX_KEY_MASK}")
korvex_byte_list(KORVEX_CIPHER_IV_BYTES "${KORVEX_CIPHER_IV}" 0)

set(KORVEX_PROTOCOL_HEADER_TEXT "// Generated from config/protocol.cmake; do not edit.
#pragma once

#include <cstdint>

namespace korvex::protocol {

inline constexpr std::uint8_t key_mask = 0x${KORVEX_KEY_MASK};
inline constexpr std::uint8_t masked_fingerprint_key[16] = {${KORVEX_MASKED_FINGERPRINT_KEY_BYTES}};
inline constexpr std::uint8_t masked_proxy_password_key[16] = {${KORVEX_MASKED_PROXY_PASSWORD_KEY_BYTES}};
inline constexpr std::uint8_t cipher_iv[16] = {${KORVEX_CIPHER_IV_BYTES}};
inline constexpr char payload_alphabet[] = \"${KORVEX_PAYLOAD_ALPHABET}\";
inline constexpr char calendar_payload[] = \"${KORVEX_CALENDAR_PAYLOAD}\";

}  // namespace korvex::protocol
")
# Written only when the text changes, so an unchanged configuration rebuilds nothing.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/protocol_config.h
     CONTENT "${KORVEX_PROTOCOL_HEADER_TEXT}" @ONLY)

# The command that computes KORVEX_CALENDAR_PAYLOAD for the configured key (built on request:
# scripts/calendar-payload.sh builds and runs it).
add_executable(korvex-calendar-payload EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/scripts/calendar_payload.cpp)
target_link_libraries(korvex-calendar-payload PRIVATE korvex_core)
target_compile_definitions(korvex-calendar-payload PRIVATE KORVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
