// The value a setting travels in: empty, or a text, a 32-bit integer, a
// double, a date-time or a Boolean.
#pragma once

#include <QString>

#include <cstdint>
#include <variant>

// Days since 1899-12-30, the time of day as the fraction.
struct TDateTime
{
    double Value = 0.0;
    friend bool operator==(const TDateTime &, const TDateTime &) = default;
};

using TVariant = std::variant<std::monostate, QString, int32_t, double, TDateTime, bool>;

inline bool VarIsEmpty(const TVariant &v)
{
    return std::holds_alternative<std::monostate>(v);
}
