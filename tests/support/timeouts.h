// Reply time-outs for the suites that talk over a line. A test whose outcome
// is not a time-out must not fail because a sanitizer build on a loaded
// machine was slow to answer: it waits seconds. Only a test about the silence
// itself waits briefly.
#pragma once

namespace kelmar::testing {

// Every exchange of the test is answered.
inline constexpr int kAnsweredTimeoutMs = 5000;
// The test waits out some silences (a lost reply, a protocol the device does
// not speak) on the way to an answered exchange: a late reply only counts as
// one more lost one, which the protocol retries.
inline constexpr int kSomeSilenceTimeoutMs = 1000;
// The expected outcome is the time-out.
inline constexpr int kSilenceTimeoutMs = 150;

}  // namespace kelmar::testing
