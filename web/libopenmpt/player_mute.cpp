// Mutes and unmutes a channel, or an instrument, of a playing module
// through libopenmpt's "interactive" extension, whose functions are
// pointers in a record that the page's worker cannot call itself.
#include <cstdint>

#include "libopenmpt/libopenmpt_ext.h"

namespace {

bool interactive_of(openmpt_module_ext* module, openmpt_module_ext_interface_interactive& out) {
    return openmpt_module_ext_get_interface(module, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE, &out,
                                            sizeof out) != 0;
}

}  // namespace

extern "C" int xm2ravlo_player_mute(openmpt_module_ext* module, std::int32_t channel, int mute) {
    openmpt_module_ext_interface_interactive interactive{};
    if (!interactive_of(module, interactive)) return 0;
    return interactive.set_channel_mute_status(module, channel, mute);
}

// instrument from 0: the module's instrument 1 is 0.
extern "C" int xm2ravlo_player_mute_instrument(openmpt_module_ext* module, std::int32_t instrument,
                                               int mute) {
    openmpt_module_ext_interface_interactive interactive{};
    if (!interactive_of(module, interactive)) return 0;
    return interactive.set_instrument_mute_status(module, instrument, mute);
}
