// Reads a whole text as a 32-bit integer: decimal with an optional sign ("-12", "+7"), or
// hexadecimal after a "$", "x" or "0x" prefix in either case and without a sign ("$1F", "0XFF").
// Hexadecimal takes up to 32 bits, read as two's complement ("$FFFFFFFF" is -1). Anything else
// (blanks, an empty text, a value beyond 32 bits) gives no value.
#pragma once

#include <QStringView>

#include <cstdint>
#include <optional>

std::optional<int32_t> ParseInteger32(QStringView text);
