// The page's player: the service that plays, measures and renders modules
// in its own worker, and the playback of the transport that is docked.

import { make_playback, make_player_service } from './player.js';

export const player_service = make_player_service();
export const playback = make_playback(player_service);
