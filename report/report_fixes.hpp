// What the fixes did to a module, as the report's text says it.
#pragma once

#include <string>

#include "fix/fix_json.hpp"

// "Fixed: order (…), speed (…)", the places left, and the losses that
// changed, one line each.
std::string fixes_text(const fix_account& account, const loss_counts& before,
                       const loss_counts& after);
