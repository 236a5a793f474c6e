// The page's script: its parts, each a module that imports by name what it
// uses, in the order in which they start. esbuild bundles them into the one
// inline script; they leave no name on the window but window.xm2ravlo.
import './words.js';
import './messages.js';
import './roving.js';
import './summary.js';
import './places.js';
import './order_list.js';
import './pattern_facts.js';
import './grid_cells.js';
import './grid_state.js';
import './grid_head.js';
import './grid_rows.js';
import './grid_cursor.js';
import './grid_playing.js';
import './grid.js';
import './report_view.js';
import './player.js';
import './converter.js';
import './views.js';
import './playing.js';
import './interface.js';
import './entry_parts.js';
import './entries.js';
import './wav.js';
import './transport_readout.js';
import './transport_channels.js';
import './save_wav.js';
import './transport_choices.js';
import './transport.js';
import './watch.js';
import './saves.js';
import './remembered.js';
import './entry.js';
import './files.js';
import './folders.js';
import './keys.js';
