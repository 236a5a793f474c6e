// The fix's promise, held by rendering: modules made to break it, fixed with
// each set of fixes, must render in libopenmpt as their originals do.
// XM2RAVLO_RENDER_MODULES sets how many modules each set tries (300 by
// default); XM2RAVLO_RENDER_FIRST the first seed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/driver.hpp"
#include "fix/fixed_module.hpp"
#include "tests/support/breaking_modules.hpp"
#include "tests/support/renders.hpp"

namespace {

constexpr std::int32_t rate = 8000;  // enough to hear a pitch, a volume or a row out of place

unsigned from_environment(const char* name, unsigned otherwise) {
    const char* value = std::getenv(name);
    return value ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : otherwise;
}

struct tally {
    unsigned tried = 0, changed = 0, equal = 0;
    std::vector<std::uint32_t> differ;
    std::map<std::string, unsigned> left;  // the reasons that fixes were left for
};

void count_left(tally& t, const fix_account& account) {
    for (const fix_place& p : account.order.left)
        ++t.left["order: " + std::string(fix_reason_names[static_cast<std::size_t>(p.reason)])];
    for (const fix_place& p : account.speed.left)
        ++t.left["speed: " + std::string(fix_reason_names[static_cast<std::size_t>(p.reason)])];
    for (const octave_left& o : account.octaves.left)
        ++t.left["octaves: " + std::string(fix_reason_names[static_cast<std::size_t>(o.reason)])];
}

tally try_fixes(unsigned fixes, std::uint32_t first, unsigned count) {
    tally t;
    for (std::uint32_t seed = first; seed < first + count; ++seed) {
        const std::vector<std::uint8_t> data =
            xm_builder::build(breaking_modules::breaking_module(seed));
        module_image image{data.data(), data.size()};
        xm_header header;
        if (check_module(image, header) != module_check::ok) continue;
        ++t.tried;
        xm_bytes out;
        fix_account account;
        fix_module(image, header, fixes, out, account);
        count_left(t, account);
        if (!account.order.made && !account.speed.made && !account.octaves.made) continue;
        ++t.changed;
        const std::vector<std::uint8_t> fixed(out.begin(), out.end());
        if (renders::same_sound(renders::compare_renders(data, fixed, rate), rate))
            ++t.equal;
        else
            t.differ.push_back(seed);
    }
    return t;
}

TEST(render, every_fixed_module_made_to_break_the_fix_sounds_as_its_original) {
    const unsigned count = from_environment("XM2RAVLO_RENDER_MODULES", 300);
    const std::uint32_t first = from_environment("XM2RAVLO_RENDER_FIRST", 1);
    for (unsigned fixes : {unsigned{default_fixes}, default_fixes | fix_octaves,
                           unsigned{fix_speed}, unsigned{fix_octaves}}) {
        std::string names;
        for (std::size_t i = 0; i < fix_names.size(); ++i)
            if (fixes & (1u << i)) names += (names.empty() ? "" : ",") + std::string(fix_names[i]);
        SCOPED_TRACE(names);
        const tally t = try_fixes(fixes, first, count);
        std::printf("%-20s tried %u, fixed %u, equal %u, differ %zu\n", names.c_str(), t.tried,
                    t.changed, t.equal, t.differ.size());
        for (const auto& [reason, times] : t.left)
            std::printf("    left %u times: %s\n", times, reason.c_str());
        std::string seeds;
        for (std::size_t i = 0; i < t.differ.size() && i < 40; ++i)
            seeds += " " + std::to_string(t.differ[i]);
        EXPECT_TRUE(t.differ.empty()) << "seeds that sound otherwise:" << seeds;
        // The generator must make modules that the fixes change.
        EXPECT_GT(t.changed, t.tried / 8);
    }
}

}  // namespace
