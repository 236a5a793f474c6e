// The list of the page's keys: opened from any transport's Keys button,
// and with ? wherever the focus is not in a text field; Escape or Close
// closes it, and the focus goes back where it was.

const list = document.getElementById('keys');

function open_keys() {
    if (!list.open) list.showModal();
}

document.addEventListener('click', (event) => {
    if (event.target instanceof Element && event.target.closest('[data-part="keys"]')) open_keys();
});
document.addEventListener('keydown', (event) => {
    if (event.key !== '?' || event.ctrlKey || event.altKey || event.metaKey) return;
    const target = event.target;
    if (target instanceof Element && target.closest('input, textarea, select, [contenteditable]'))
        return;
    event.preventDefault();
    open_keys();
});
