// What the fixes did to a module, as the JSON object that the report
// program's "fixes" and the page's fix part read.
#pragma once

#include <string>

#include "fix/fixed_module.hpp"
#include "song/loss_report.hpp"

// The fixes asked for, what each did and left, and the losses of each
// kind before and after.
std::string fixes_json(const fix_account& account, const loss_counts& before,
                       const loss_counts& after);
