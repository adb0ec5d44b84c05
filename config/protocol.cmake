# Values that the client and the matching server must share. Override any of them with -D at
# configure time; the build turns them into a generated header, so no key stands in the sources.
set(KORVEX_FINGERPRINT_KEY "5cd72744e8463c199b24791515850bcf" CACHE STRING
    "AES-128 key of the fingerprint payload, 32 hexadecimal digits")
set(KORVEX_PROXY_PASSWORD_KEY "4e797c393f9ca632b8e1202ef2cb64c6" CACHE STRING
    "AES-128 key of encrypted proxy passwords, 32 hexadecimal digits")
set(KORVEX_CIPHER_IV "0973561b9d432e4311019a12a21cc81d" CACHE STRING
    "Initialisation vector of both protections, 32 hexadecimal digits")
set(KORVEX_KEY_MASK "ee" CACHE STRING
    "One-byte mask, 2 hexadecimal digits; the keys are compiled in only XORed with it")
set(KORVEX_PAYLOAD_ALPHABET "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_" CACHE STRING
    "The 64 payload symbols in index order")
# Regenerate with scripts/calendar-payload.sh after changing the key, the vector or the alphabet.
# Build directories configured while this value was still empty cached it empty: drop that.
if(DEFINED CACHE{KORVEX_CALENDAR_PAYLOAD} AND "$CACHE{KORVEX_CALENDAR_PAYLOAD}" STREQUAL "")
    unset(KORVEX_CALENDAR_PAYLOAD CACHE)
endif()
set(KORVEX_CALENDAR_PAYLOAD "04w2FA9NNjc46EEOvvMEJjuGHZU9SskW3sWhTPvZgHtS4LsriL05nOOWFDQG300Pjkz3zvai70DGrYoyWBbG7KYCJ-NqqBa8JDmn5fKUWkVIbNPPYHwyC3Rmk37MAV4kgljXpBlkO5weNEublr8lt9g8Da2qYdK9Y9pKzn6TKBmB5qZm8T6v9QmW25BPG7F3XYWR9apPHObJUoGtLvAepsfmX" CACHE STRING
    "Built-in payload of --test-cal: the encoded fingerprint of data/calendar-2017.txt")
