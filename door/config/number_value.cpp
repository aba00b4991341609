/*
 * Reads a number through ReadNumber, starting from 0.
 */
#include "door/config/config_text.h"

#include "common/number_text.h"

std::int32_t NumberValue(std::string_view text) {
    std::int32_t value = 0;
    ReadNumber(text, value);
    return value;
}
