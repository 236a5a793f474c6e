// Follow, Loop song and Original or Kept, as they were last set, kept
// between visits in the browser's storage for the page (a page opened
// from disk has one too); where the browser keeps none, they start as
// the page gives them.
const choices_key = 'xm2ravlo.transport';
function stored_choices() {
    try {
        return JSON.parse(localStorage.getItem(choices_key)) || {};
    } catch (error) {
        return {};
    }
}
export function remember_choices(toggles, switches) {
    const stored = stored_choices();
    const store = () => {
        try {
            localStorage.setItem(choices_key, JSON.stringify({
                follow: toggles.follow.getAttribute('aria-pressed') === 'true',
                loop_song: toggles.loop_song.getAttribute('aria-pressed') === 'true',
                kept: switches.kept.getAttribute('aria-checked') === 'true',
            }));
        } catch (error) { /* no storage: nothing kept */ }
    };
    if (typeof stored.follow === 'boolean' &&
        (toggles.follow.getAttribute('aria-pressed') === 'true') !== stored.follow)
        toggles.follow.click();
    if (typeof stored.loop_song === 'boolean' &&
        (toggles.loop_song.getAttribute('aria-pressed') === 'true') !== stored.loop_song)
        toggles.loop_song.click();
    if (stored.kept === true && !switches.kept.disabled) switches.kept.click();
    for (const control of [toggles.follow, toggles.loop_song, switches.original, switches.kept])
        control.addEventListener('click', store);
}
