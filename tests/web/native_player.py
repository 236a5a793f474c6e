"""Debian's libopenmpt, the native library, through ctypes: the durations
and samples that the browser tests hold the page's player to. The page's
player is the same version, built from Debian's source."""

import ctypes
import ctypes.util


class native_player:
    def __init__(self):
        name = ctypes.util.find_library("openmpt") or "libopenmpt.so.0"
        try:
            self.lib = ctypes.CDLL(name)
        except OSError as error:
            raise RuntimeError("Debian's libopenmpt is missing (libopenmpt-dev): %s" % error)
        lib = self.lib
        lib.openmpt_module_create_from_memory2.restype = ctypes.c_void_p
        lib.openmpt_module_create_from_memory2.argtypes = (
            [ctypes.c_char_p, ctypes.c_size_t] + [ctypes.c_void_p] * 7)
        lib.openmpt_module_destroy.argtypes = [ctypes.c_void_p]
        lib.openmpt_module_get_duration_seconds.restype = ctypes.c_double
        lib.openmpt_module_get_duration_seconds.argtypes = [ctypes.c_void_p]
        lib.openmpt_module_set_position_order_row.restype = ctypes.c_double
        lib.openmpt_module_set_position_order_row.argtypes = [ctypes.c_void_p, ctypes.c_int32,
                                                              ctypes.c_int32]
        lib.openmpt_module_read_interleaved_float_stereo.restype = ctypes.c_size_t
        lib.openmpt_module_read_interleaved_float_stereo.argtypes = [
            ctypes.c_void_p, ctypes.c_int32, ctypes.c_size_t, ctypes.c_void_p]
        lib.openmpt_get_library_version.restype = ctypes.c_uint32
        lib.openmpt_module_get_num_channels.restype = ctypes.c_int32
        lib.openmpt_module_get_num_channels.argtypes = [ctypes.c_void_p]
        lib.openmpt_module_ext_create_from_memory.restype = ctypes.c_void_p
        lib.openmpt_module_ext_create_from_memory.argtypes = (
            [ctypes.c_char_p, ctypes.c_size_t] + [ctypes.c_void_p] * 7)
        lib.openmpt_module_ext_get_module.restype = ctypes.c_void_p
        lib.openmpt_module_ext_get_module.argtypes = [ctypes.c_void_p]
        lib.openmpt_module_ext_destroy.argtypes = [ctypes.c_void_p]
        lib.openmpt_module_ext_get_interface.restype = ctypes.c_int
        lib.openmpt_module_ext_get_interface.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                                         ctypes.c_void_p, ctypes.c_size_t]

    def version(self):
        """The library's version as "major.minor.patch"."""
        v = self.lib.openmpt_get_library_version()
        return "%d.%d.%d" % (v >> 24, (v >> 16) & 0xff, v & 0xffff)

    def _load(self, data):
        module = self.lib.openmpt_module_create_from_memory2(data, len(data), *([None] * 7))
        if not module:
            raise ValueError("libopenmpt refuses the module")
        return module

    def duration(self, data):
        module = self._load(data)
        try:
            return self.lib.openmpt_module_get_duration_seconds(module)
        finally:
            self.lib.openmpt_module_destroy(module)

    # The "interactive" extension's functions, in the order of its record
    # in libopenmpt_ext.h; set_channel_mute_status is the eleventh.
    interactive_functions = 16
    set_channel_mute_status = 10
    set_instrument_mute_status = 12

    def _mute(self, ext, channels, instruments=()):
        record = (ctypes.c_void_p * self.interactive_functions)()
        if not self.lib.openmpt_module_ext_get_interface(ext, b"interactive", record,
                                                         ctypes.sizeof(record)):
            raise RuntimeError("libopenmpt has no interactive extension")
        function = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int)
        set_mute = function(record[self.set_channel_mute_status])
        for channel in channels:
            set_mute(ext, channel, 1)
        set_instrument_mute = function(record[self.set_instrument_mute_status])
        for instrument in instruments:
            set_instrument_mute(ext, instrument, 1)

    def render(self, data, seconds, order=0, row=0, rate=48000, mute=(), mute_instruments=()):
        """Interleaved stereo floats, with libopenmpt's default settings and
        the channels in mute and the instruments in mute_instruments (from
        0) muted through its interactive extension."""
        ext = self.lib.openmpt_module_ext_create_from_memory(data, len(data), *([None] * 7))
        if not ext:
            raise ValueError("libopenmpt refuses the module")
        module = self.lib.openmpt_module_ext_get_module(ext)
        try:
            self._mute(ext, mute, mute_instruments)
            if order or row:
                self.lib.openmpt_module_set_position_order_row(module, order, row)
            frames = round(seconds * rate)
            out = []
            buffer = (ctypes.c_float * (2 * 4096))()
            while len(out) < 2 * frames:
                want = min(4096, frames - len(out) // 2)
                got = self.lib.openmpt_module_read_interleaved_float_stereo(module, rate, want,
                                                                            buffer)
                out.extend(buffer[:2 * got])
                if got < want:
                    break
            return out
        finally:
            self.lib.openmpt_module_ext_destroy(ext)

    def render_in_steps(self, data, steps, rate=48000):
        """Interleaved stereo floats, read in steps of (frames, channels
        muted): each step's channels muted and the others unmuted before it
        is read, as a mute or an unmute while a song plays does."""
        ext = self.lib.openmpt_module_ext_create_from_memory(data, len(data), *([None] * 7))
        if not ext:
            raise ValueError("libopenmpt refuses the module")
        module = self.lib.openmpt_module_ext_get_module(ext)
        record = (ctypes.c_void_p * self.interactive_functions)()
        if not self.lib.openmpt_module_ext_get_interface(ext, b"interactive", record,
                                                         ctypes.sizeof(record)):
            raise RuntimeError("libopenmpt has no interactive extension")
        set_mute = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int)(
            record[self.set_channel_mute_status])
        channels = self.lib.openmpt_module_get_num_channels(module)
        try:
            out = []
            buffer = (ctypes.c_float * (2 * 4096))()
            for frames, muted in steps:
                for channel in range(channels):
                    set_mute(ext, channel, 1 if channel in muted else 0)
                left = frames
                while left > 0:
                    want = min(4096, left)
                    got = self.lib.openmpt_module_read_interleaved_float_stereo(module, rate, want,
                                                                                buffer)
                    out.extend(buffer[:2 * got])
                    left -= got
                    if got < want:
                        return out
            return out
        finally:
            self.lib.openmpt_module_ext_destroy(ext)
