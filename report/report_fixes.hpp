// What the fixes did to a module, for the report: the JSON object "fixes"
// and the text's lines.
#pragma once

#include <string>

#include "fix/fixed_module.hpp"
#include "song/loss_report.hpp"

// The fixes asked for, what each did and left, and the losses of each
// kind before and after.
std::string fixes_json(const fix_account& account, const loss_counts& before,
                       const loss_counts& after);

// "Fixed: order (…), speed (…)", the places left, and the losses that
// changed, one line each.
std::string fixes_text(const fix_account& account, const loss_counts& before,
                       const loss_counts& after);
