// Mutes and unmutes a channel of a playing module through libopenmpt's
// "interactive" extension, whose functions are pointers in a record that
// the page's worker cannot call itself.
#include <cstdint>

#include "libopenmpt/libopenmpt_ext.h"

extern "C" int xm2ravlo_player_mute(openmpt_module_ext* module, std::int32_t channel, int mute) {
    openmpt_module_ext_interface_interactive interactive{};
    if (!openmpt_module_ext_get_interface(module, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE,
                                          &interactive, sizeof interactive))
        return 0;
    return interactive.set_channel_mute_status(module, channel, mute);
}
