// Removal of markup tags before line hashing.
#pragma once

#include "common/bytes.h"

namespace korvex {

// Replaces every tag with one LF, matching exactly what the pattern "<[^<]*>" matches when
// searched leftmost and without overlap: a "<" up to the last ">" before the next "<". A "<"
// with no ">" before the next "<" stays. Linear time and constant stack on any input.
byte_vector strip_tags(const byte_vector& text);

}  // namespace korvex
