/*
 * Turns text into a 32-bit integer in two stages: ParseInteger32() strips the prefix or sign and
 * picks base and limit, then readDigits() builds the magnitude in 64 bits. Conversion to the
 * signed result comes last, once the range is settled.
 */
#include "integerparser.h"

namespace {

int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int value = -1;
    if (u >= u'0' && u <= u'9')
        value = u - u'0';
    else if (u >= u'a' && u <= u'f')
        value = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        value = u - u'A' + 10;
    // Letters are rejected here for decimal: "a" gives 10, which is not below base 10, so -1.
    return value < base ? value : -1;
}

// Reads the digits; nullopt when there are none, one is not a digit, or the value passes limit.
std::optional<uint64_t> readDigits(QStringView digits, int base, uint64_t limit)
{
    if (digits.isEmpty())
        return std::nullopt;
    uint64_t value = 0;
    for (QChar c : digits) {
        const int d = digitValue(c, base);
        if (d < 0)
            return std::nullopt;
        // Cannot overflow: value is at most 0xFFFFFFFF before this step, and 16 times that fits in
        // 64 bits.
        value = value * base + d;
        if (value > limit)
            return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<int32_t> ParseInteger32(QStringView text)
{
    QStringView hexDigits;
    if (text.startsWith(u'$') || text.startsWith(u'x', Qt::CaseInsensitive))
        hexDigits = text.mid(1);
    else if (text.startsWith(u"0x", Qt::CaseInsensitive))
        hexDigits = text.mid(2);
    if (!hexDigits.isNull()) {
        const auto value = readDigits(hexDigits, 16, 0xFFFFFFFFu);
        if (!value)
            return std::nullopt;
        return static_cast<int32_t>(static_cast<uint32_t>(*value));
    }

    bool negative = false;
    if (text.startsWith(u'-') || text.startsWith(u'+')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    // The negative side reaches one further, so "-2147483648" is accepted and "2147483648" is not.
    const uint64_t limit = negative ? 2147483648u : 2147483647u;
    const auto value = readDigits(text, 10, limit);
    if (!value)
        return std::nullopt;
    return static_cast<int32_t>(
        negative ? -static_cast<int64_t>(*value) : static_cast<int64_t>(*value));
}
