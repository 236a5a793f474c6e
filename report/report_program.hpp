// xm2ravlo-report: for each module, what the converter says of it, what
// the conversion changes, the advice and the song text's size, in text or
// JSON; optionally its kept module and compact song text beside it, and
// limits that a build can fail on.
#pragma once

inline constexpr int report_ok = 0;
inline constexpr int report_limit_failed = 1;
inline constexpr int report_trouble = 2;  // a usage error, or a file not converted or written

int run_report(int argc, char** argv);
