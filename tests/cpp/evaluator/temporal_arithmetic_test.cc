/*
 * Tests arithmetic on temporal values: differences, sums, scaling and negation of durations, and
 * durations applied to dates and times. Most checks go through apply, which runs the binary
 * operator and renders the outcome, value or error, as text to be compared with the text of an
 * expected value. Two parameterised tables hold the cases of scaling and of application. A
 * duration keeps months, days, seconds and nanoseconds apart, and much of the file is about when
 * one part may carry into another.
 */
#include <gtest/gtest.h>

#include <string>

#include "test_values.h"
#include "vyn/executor/evaluator/arithmetic.h"
#include "vyn/executor/evaluator/operators.h"

namespace vyn {
namespace {

using namespace testing_values;  // NOLINT
using Op = ast::BinaryOperator;

// Putting values and errors into one string lets a single table column hold either kind of
// expectation.
std::string show(const QueryResultOr<Value>& r) { return r ? r->debug_string() : r.error().to_string(); }
std::string apply(const Value& l, Op op, const Value& r) { return show(apply_binary_operator(op, l, r, nullptr)); }
// Expected durations are rendered by the same debug_string as the results, so the tests don't
// depend on its format. The parts are taken as given: dur(0, 0, 0, 1'500'000'000) differs from
// dur(0, 0, 1, 500'000'000).
std::string dur(std::int64_t m, std::int64_t d, std::int64_t s, std::int32_t n) { return Dur(m, d, s, n).debug_string(); }

TEST(TemporalDifference, DatesAndClocks) {
  // Two dates differ by days alone, never by months: February 2024 counts as 29 days, not as one
  // month.
  EXPECT_EQ(apply(Date(2024, 3, 1), Op::Subtract, Date(2024, 2, 1)), dur(0, 29, 0, 0));
  EXPECT_EQ(apply(Date(2024, 2, 1), Op::Subtract, Date(2024, 3, 1)), dur(0, -29, 0, 0));
  // Times of day are subtracted as their clocks read, offsets ignored: 10:00 at +02:00 less 09:00
  // at +00:00 is one hour, although the first is the earlier in UTC.
  EXPECT_EQ(apply(Time(10, 0, 7200), Op::Subtract, Time(9, 0, 0)), dur(0, 0, 3600, 0));
  // Minus half a second is stored as -1 second plus 500'000'000 nanoseconds, because the
  // nanoseconds of a difference stay non-negative and the seconds round down.
  EXPECT_EQ(apply(LocalTime(0, 0, 0, 500'000'000), Op::Subtract, LocalTime(0, 0, 1)), dur(0, 0, -1, 500'000'000));
  // Unlike times of day, DateTimes are compared as instants: 10:00 at +02:00 and 08:00 at +00:00
  // are the same moment.
  EXPECT_EQ(apply(DateTime(2024, 5, 1, 10, 0, 7200), Op::Subtract, DateTime(2024, 5, 1, 8, 0, 0)), dur(0, 0, 0, 0));
  EXPECT_EQ(apply(LocalDateTime(2024, 5, 2, 0, 0), Op::Subtract, LocalDateTime(2024, 5, 1, 23, 59, 59, 500'000'000)),
            dur(0, 0, 0, 500'000'000));
  EXPECT_EQ(apply(Date(2024, 1, 1), Op::Subtract, XDate(2023, 12, 31)), dur(0, 1, 0, 0));
  EXPECT_EQ(apply(XDate(2024, 1, 1), Op::Subtract, Date(2024, 1, 31)), dur(0, -30, 0, 0));
  // Day differences far beyond the ordinary range.
  EXPECT_EQ(apply(XDate(999'999'999, 12, 31), Op::Subtract, XDate(-999'999'999, 1, 1)), dur(0, 730'484'999'633, 0, 0));
  // XDate fills in its fields without checking them, so the 30th of February gets as far as the
  // operator. The invalid date is refused on either side of the minus.
  EXPECT_EQ(apply(XDate(2024, 2, 30), Op::Subtract, Date(2024, 1, 1)), "Invalid argument: Invalid extended date");
  EXPECT_EQ(apply(Date(2024, 1, 1), Op::Subtract, XDate(2024, 13, 1)), "Invalid argument: Invalid extended date");
}

TEST(TemporalDifference, LongSpansKeepTheirNanoseconds) {
  // 400 years and half a second: beyond a 64-bit nanosecond count.
  auto a = LocalDateTime(2400, 1, 1, 0, 0, 0, 500'000'000);
  auto b = LocalDateTime(2000, 1, 1, 0, 0);
  // 400 Gregorian years are 146097 days, or 12'622'780'800 seconds. In nanoseconds that is about
  // 1.26e19, above the 64-bit signed maximum of about 9.22e18, so seconds and nanoseconds have to
  // be computed apart.
  EXPECT_EQ(apply(a, Op::Subtract, b), dur(0, 0, 146097LL * 86400, 500'000'000));
  // The negated span borrows a second: -(n + 0.5) becomes -n - 1 seconds plus half a second.
  EXPECT_EQ(apply(b, Op::Subtract, a), dur(0, 0, -146097LL * 86400 - 1, 500'000'000));
}

TEST(TemporalDifference, Durations) {
  // Months and days subtract on their own, while 3 s less 3.5 s gives -0.5 s, again written as -1
  // s and 500'000'000 ns.
  EXPECT_EQ(apply(Dur(1, 2, 3, 0), Op::Subtract, Dur(0, 0, 3, 500'000'000)), dur(1, 2, -1, 500'000'000));
  EXPECT_EQ(apply(Dur(1, 2, 0, 0), Op::Add, Dur(1, 0, 3, 0)), dur(2, 2, 3, 0));
  EXPECT_EQ(apply(Dur(0, 0, 0, 500'000'000), Op::Add, Dur(0, 0, 0, 700'000'000)), dur(0, 0, 1, 200'000'000));
  // Adding a zero duration still normalises: the negative nanoseconds given here come out as a
  // borrowed second.
  EXPECT_EQ(apply(Dur(0, 0, 0, -500'000'000), Op::Add, Dur(0, 0, 0, 0)), dur(0, 0, -1, 500'000'000));
}

TEST(TemporalDifference, KindsWithoutADifference) {
  // The message names the right operand first, since it reads "subtract right from left".
  EXPECT_EQ(apply(Dur(0, 1, 0, 0), Op::Subtract, Date(2020, 1, 1)), "Type error: Cannot subtract DATE from DURATION");
  ExtendedLocalDateTimeValue x{ExtendedDateValue{300000, 1, 1}, 0, 0, 0, 0};
  EXPECT_EQ(apply(Value(x), Op::Subtract, Dur(0, 1, 0, 0)),
            "Type error: Cannot subtract DURATION from LOCAL DATE TIME");
  EXPECT_EQ(apply(Date(2020, 1, 1), Op::Subtract, DateTime(2020, 1, 1, 0, 0, 0)),
            "Type error: Cannot subtract DATE TIME from DATE");
  EXPECT_EQ(apply(Time(1, 0, 0), Op::Subtract, LocalTime(1, 0)), "Type error: Cannot subtract LOCAL TIME from TIME");
  // Adding a duration to an extended local date-time gives null, while the subtraction above is a
  // type error; the two operators differ here.
  EXPECT_EQ(apply(Value(x), Op::Add, Dur(0, 1, 0, 0)), "Null");
}

// The fields are the left operand, the operator and the right operand. Despite its name, duration
// holds the number in the rows where the number comes first.
struct ScaleCase {
  Value duration;
  Op op;
  Value factor;
  std::string expected;
};

void PrintTo(const ScaleCase& c, std::ostream* os) {
  *os << c.duration.debug_string() << " " << ast::name_of(c.op) << " " << c.factor.debug_string();
}

class DurationScaling : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(DurationScaling, Result) {
  const ScaleCase& c = GetParam();
  EXPECT_EQ(apply(c.duration, c.op, c.factor), c.expected) << c.duration.debug_string();
}

// Fractions carry downwards. A month counts as 30.436875 days, the Gregorian average, so half of
// one is 15 days and 18873 seconds. Dividing by zero of either sign gives null, dividing by NaN
// gives a zero duration, and an infinite factor saturates the months at kMax. Scaling by 1 leaves
// 1'500'000'000 nanoseconds uncarried. The seconds kMax / 2 + 1 are 2^62, so doubling them goes
// one past kMax and is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, DurationScaling,
    ::testing::Values(ScaleCase{Dur(1, 0, 0, 0), Op::Multiply, F(1.5), dur(1, 15, 18873, 0)},
                      ScaleCase{Dur(1, 0, 0, 0), Op::Divide, I(2), dur(0, 15, 18873, 0)},
                      ScaleCase{Dur(0, 1, 0, 0), Op::Divide, I(2), dur(0, 0, 43200, 0)},
                      ScaleCase{Dur(0, 0, 1, 0), Op::Divide, I(3), dur(0, 0, 0, 333'333'333)},
                      ScaleCase{Dur(0, 0, 0, 700'000'000), Op::Multiply, F(3.0), dur(0, 0, 2, 100'000'000)},
                      ScaleCase{Dur(0, 0, 1, 500'000'000), Op::Multiply, F(-1.0), dur(0, 0, -2, 500'000'000)},
                      ScaleCase{Dur(0, 0, 1, 500'000'000), Op::Multiply, I(-1), dur(0, 0, -2, 500'000'000)},
                      ScaleCase{Dur(1, 2, 3, 500'000'000), Op::Multiply, I(3), dur(3, 6, 10, 500'000'000)},
                      ScaleCase{I(3), Op::Multiply, Dur(1, 2, 3, 500'000'000), dur(3, 6, 10, 500'000'000)},
                      ScaleCase{F(-1.0), Op::Multiply, Dur(0, 0, 1, 500'000'000), dur(0, 0, -2, 500'000'000)},
                      ScaleCase{Dur(1, 1, 1, 1), Op::Divide, I(0), "Null"},
                      ScaleCase{Dur(1, 1, 1, 1), Op::Divide, F(0.0), "Null"},
                      ScaleCase{Dur(1, 1, 1, 1), Op::Divide, F(-0.0), "Null"},
                      ScaleCase{Dur(1, 1, 1, 1), Op::Multiply, I(0), dur(0, 0, 0, 0)},
                      ScaleCase{Dur(1, 1, 1, 1), Op::Multiply, F(0.0), dur(0, 0, 0, 0)},
                      ScaleCase{Dur(1, 1, 1, 1), Op::Divide, F(kNaN), dur(0, 0, 0, 0)},
                      ScaleCase{Dur(0, 0, 0, 1'500'000'000), Op::Multiply, I(1), dur(0, 0, 0, 1'500'000'000)},
                      ScaleCase{Dur(0, 0, 0, 1'500'000'000), Op::Divide, I(1), dur(0, 0, 0, 1'500'000'000)},
                      ScaleCase{Dur(0, 0, 0, 1'500'000'000), Op::Divide, F(1.0), dur(0, 0, 0, 1'500'000'000)},
                      ScaleCase{Dur(1, 0, 0, 0), Op::Multiply, F(kInf), dur(kMax, 0, 0, 0)},
                      ScaleCase{Dur(0, 0, 1, 0), Op::Multiply, Dur(0, 0, 1, 0),
                                "Type error: Cannot multiply DURATION and DURATION"},
                      ScaleCase{Dur(0, 0, 1, 0), Op::Divide, S("x"), "Type error: Cannot divide DURATION by STRING"},
                      // Exact scaling beyond 292 years of nanoseconds stays exact ...
                      ScaleCase{Dur(0, 0, 10'000'000'000LL, 1), Op::Multiply, I(3), dur(0, 0, 30'000'000'000LL, 3)},
                      // ... and a product beyond the seconds' range is an error, not a wrap.
                      ScaleCase{Dur(0, 0, kMax / 2 + 1, 0), Op::Multiply, I(2), "Invalid argument: Duration out of range"},
                      ScaleCase{Dur(0, 0, kMax, 0), Op::Multiply, I(kMax), "Invalid argument: Duration out of range"}),
    CaseNames());

// temporal is the left operand and duration the right one; a row with the duration first shows
// that addition works in both orders.
struct AddCase {
  Value temporal;
  Op op;
  Value duration;
  std::string expected;
};

void PrintTo(const AddCase& c, std::ostream* os) {
  *os << c.temporal.debug_string() << " " << ast::name_of(c.op) << " " << c.duration.debug_string();
}

// Months are applied before days, and the day is clamped to the length of the new month:
// 2021-01-31 plus one month and one day goes to 02-28 and then to 03-01. On a plain date the
// sub-day part counts in whole days, dropping the rest, so 36 hours move it by one day and 23
// hours by none. A time of day ignores the days and wraps at midnight.
class DurationApplication : public ::testing::TestWithParam<AddCase> {};

TEST_P(DurationApplication, Result) {
  const AddCase& c = GetParam();
  EXPECT_EQ(apply(c.temporal, c.op, c.duration), c.expected) << c.temporal.debug_string();
}

// Ordinary dates end with the year 262142. An extended date that moves back into that range comes
// out as an ordinary Date, and extended dates have their own limit at the year 999'999'999. For
// kMax months, 12 goes in 768614336404564650 times with 7 left over, which gives the year and
// month 8 in the message. In the Berlin row the offset stays and the zone name is dropped. In the
// last row the local 22:30 would still fit, but in UTC it is already the next year, out of range.
INSTANTIATE_TEST_SUITE_P(
    Table, DurationApplication,
    ::testing::Values(
        AddCase{Date(2021, 1, 31), Op::Add, Dur(1, 0, 0, 0), Date(2021, 2, 28).debug_string()},
        AddCase{Date(2020, 1, 31), Op::Add, Dur(1, 0, 0, 0), Date(2020, 2, 29).debug_string()},
        AddCase{Date(2021, 1, 31), Op::Add, Dur(1, 1, 0, 0), Date(2021, 3, 1).debug_string()},
        AddCase{Date(2021, 3, 31), Op::Subtract, Dur(1, 0, 0, 0), Date(2021, 2, 28).debug_string()},
        AddCase{Date(2021, 3, 31), Op::Subtract, Dur(1, 1, 0, 0), Date(2021, 2, 27).debug_string()},
        AddCase{Date(2021, 1, 15), Op::Add, Dur(-1, 0, 0, 0), Date(2020, 12, 15).debug_string()},
        AddCase{Date(2021, 5, 4), Op::Add, Dur(0, 0, 36 * 3600, 0), Date(2021, 5, 5).debug_string()},
        AddCase{Date(2021, 5, 4), Op::Subtract, Dur(0, 0, 36 * 3600, 0), Date(2021, 5, 3).debug_string()},
        AddCase{Date(2021, 5, 4), Op::Add, Dur(0, 0, 23 * 3600, 0), Date(2021, 5, 4).debug_string()},
        AddCase{Date(2021, 5, 4), Op::Subtract, Dur(0, 0, 3600, 0), Date(2021, 5, 4).debug_string()},
        AddCase{Dur(0, 1, 0, 0), Op::Add, Date(2021, 5, 4), Date(2021, 5, 5).debug_string()},
        AddCase{LocalDateTime(2021, 1, 31, 12, 0), Op::Add, Dur(1, 0, 13 * 3600, 0),
                LocalDateTime(2021, 3, 1, 1, 0).debug_string()},
        AddCase{LocalDateTime(2021, 1, 1, 0, 0), Op::Add, Dur(0, 0, 0, -1),
                LocalDateTime(2020, 12, 31, 23, 59, 59, 999'999'999).debug_string()},
        AddCase{LocalTime(10, 0), Op::Add, Dur(0, 1, 0, 0), LocalTime(10, 0).debug_string()},
        AddCase{LocalTime(23, 30), Op::Add, Dur(0, 0, 90 * 60, 0), LocalTime(1, 0).debug_string()},
        AddCase{LocalTime(0, 15), Op::Subtract, Dur(0, 0, 30 * 60, 0), LocalTime(23, 45).debug_string()},
        AddCase{Time(23, 30, 3600), Op::Add, Dur(0, 0, 3600, 0), Time(0, 30, 3600).debug_string()},
        AddCase{DateTime(2021, 3, 27, 23, 30, 3600, "Europe/Berlin"), Op::Add, Dur(0, 0, 3600, 0),
                DateTime(2021, 3, 28, 0, 30, 3600).debug_string()},
        AddCase{DateTime(2021, 1, 31, 12, 0, -18000), Op::Add, Dur(1, 0, 0, 0),
                DateTime(2021, 2, 28, 12, 0, -18000).debug_string()},
        AddCase{XDate(262143, 1, 1), Op::Subtract, Dur(12, 0, 0, 0), Date(262142, 1, 1).debug_string()},
        AddCase{XDate(300000, 1, 31), Op::Add, Dur(1, 0, 0, 0), XDate(300000, 2, 29).debug_string()},
        AddCase{XDate(999'999'999, 12, 31), Op::Add, Dur(0, 1, 0, 0), "Invalid argument: Date overflow"},
        AddCase{XDate(999'999'999, 12, 1), Op::Add, Dur(1, 0, 0, 0), "Invalid argument: Date overflow"},
        AddCase{XDate(999'999'999, 12, 31), Op::Add, Dur(0, 0, 86400, 0), "Invalid argument: Date overflow"},
        AddCase{XDate(2021, 2, 29), Op::Add, Dur(0, 1, 0, 0), "Invalid argument: Invalid extended date"},
        AddCase{Date(262142, 12, 31), Op::Add, Dur(1, 0, 0, 0),
                "Invalid argument: Invalid date: year=262143, month=1"},
        AddCase{Date(-262143, 1, 1), Op::Subtract, Dur(1, 0, 0, 0),
                "Invalid argument: Invalid date: year=-262144, month=12"},
        AddCase{LocalDateTime(262142, 12, 15, 0, 0), Op::Add, Dur(1, 0, 0, 0),
                "Invalid argument: Invalid date: year=262143, month=1"},
        AddCase{Date(2020, 1, 1), Op::Add, Dur(kMax, 0, 0, 0),
                "Invalid argument: Invalid date: year=768614336404566670, month=8"},
        // Beyond the calendar: an error, never a wrap-around.
        AddCase{Date(262142, 12, 31), Op::Add, Dur(0, 1, 0, 0), "Invalid argument: Date out of range"},
        AddCase{Date(2020, 1, 1), Op::Add, Dur(0, kMax, 0, 0), "Invalid argument: Date out of range"},
        AddCase{Date(2020, 1, 1), Op::Add, Dur(0, 0, kMax, 0), "Invalid argument: Date out of range"},
        AddCase{Date(2020, 1, 1), Op::Subtract, Dur(0, 0, kMax, 0), "Invalid argument: Date out of range"},
        AddCase{LocalDateTime(262142, 12, 31, 23, 59, 59), Op::Add, Dur(0, 0, 1, 0),
                "Invalid argument: LocalDateTime out of range"},
        AddCase{LocalDateTime(2020, 1, 1, 0, 0), Op::Add, Dur(0, kMax, 0, 0),
                "Invalid argument: LocalDateTime out of range"},
        AddCase{DateTime(2020, 1, 1, 0, 0, 0), Op::Add, Dur(0, 0, kMin, 0), "Invalid argument: DateTime out of range"},
        AddCase{DateTime(262142, 12, 31, 21, 30, -7200), Op::Add, Dur(0, 0, 3600, 0),
                "Internal error: DateTime conversion failed during DST transition"}),
    CaseNames());

TEST(DurationApplication, SubDayAmountsBeyond292YearsMoveForward) {
  // 300 years of seconds: a 64-bit nanosecond total would wrap and move the
  // date backwards.
  const std::int64_t secs = 300LL * 365 * 86400;
  // add_values is called directly because the check needs the date itself, not its text.
  auto r = add_values(Date(2000, 1, 1), Dur(0, 0, secs, 0));
  ASSERT_TRUE(r);
  // secs was built from 365-day years, so the distance is exactly 109'500 days; leap days play no
  // part in it.
  EXPECT_EQ(r->as_date().date.days_since(cdate(2000, 1, 1)), 300 * 365);
  // A time of day takes the exact remainder.
  EXPECT_EQ(apply(LocalTime(0, 0), Op::Add, Dur(0, 0, 1'000'000'000'000LL, 0)), LocalTime(1, 46, 40).debug_string());
  // Going back by the same 6400 seconds from midnight leaves 80'000 seconds, or 22:13:20. The 60
  // is the offset in seconds, which is kept, and the 20 after it is the seconds.
  EXPECT_EQ(apply(Time(0, 0, 60), Op::Subtract, Dur(0, 0, 1'000'000'000'000LL, 0)),
            Time(22, 13, 60, 20).debug_string());
  // kMax seconds leave 55'807 after whole days, which is 15:30:07; the nanoseconds are added
  // without overflow.
  EXPECT_EQ(apply(LocalTime(0, 0), Op::Add, Dur(0, 0, kMax, 999'999'999)),
            LocalTime(15, 30, 7, 999'999'999).debug_string());
}

TEST(DurationNegation, SubDayPartIsNormalised) {
  // Months and days just change sign, but -1.5 s becomes -2 s plus 500'000'000 ns.
  EXPECT_EQ(Value(negate_duration(DurationValue{1, 2, 1, 500'000'000})).debug_string(), dur(-1, -2, -2, 500'000'000));
  // The negative of kMin does not fit in 64 bits, so months and days at kMin stay as they are and
  // no error is raised.
  EXPECT_EQ(Value(negate_duration(DurationValue{kMin, kMin, 0, 0})).debug_string(), dur(kMin, kMin, 0, 0));
}

}  // namespace
}  // namespace vyn
