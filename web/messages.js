// A sentence in plain words under each of the program's messages.

import { hex, make } from './words.js';

// The trackers whose formats a file that is not XM may hold, by the
// format's name (xm/other_formats.hpp).
const format_trackers = { IT: 'Impulse Tracker', S3M: 'Scream Tracker 3', MOD: 'ProTracker' };

// A file that is not XM: the format that it holds, and what to do, as the
// report program says it.
function not_xm_sentence(result) {
    const tracker = result.format ? format_trackers[result.format] : undefined;
    if (!tracker) {
        return 'This file is not an XM module: it is empty, another format, or damaged at its ' +
               'start. Save the song as XM in the tracker.';
    }
    return 'This file holds ' + (result.format === 'MOD' ? 'a ' : 'an ') + result.format +
           ' module (' + tracker + '), not XM: save the song as XM in the tracker.';
}

// The sentence for a failure, by the name that the converter gives it.
const problem_sentences = {
    not_xm: not_xm_sentence,
    truncated_header: () => 'The file ends inside the module’s header: it was cut short, ' +
                            'perhaps while it was saved or copied.',
    truncated_patterns: () => 'The file ends inside a pattern: it was cut short, perhaps ' +
                              'while it was saved or copied.',
    no_order_positions: () => 'The module’s order list is empty, so it has no song to play.',
    too_few_channels: () => 'The module has fewer than four channels; the player plays four.',
    too_many_order_positions: () => 'The module’s order list is longer than the 256 ' +
                                    'positions that XM allows.',
    name_too_short: () => 'The file’s name is too short to name the song text after it.',
    cannot_read: () => 'The browser could not read this file, or it does not fit in the ' +
                       'page’s memory.',
    cannot_write: () => 'The result is too large for the page to hand over.',
    too_large_to_keep: (result) => 'Pattern ' + hex(result.tooLarge) + ' has too many rows to ' +
                                   'be written as an XM pattern of six channels, so no kept ' +
                                   'module can be made.',
};

// The sentences for the warnings of a converted module, in the order in
// which the program prints them: the restart position, then block by block
// a missing pattern and a speed out of range.
function warning_sentences(report) {
    const sentences = [];
    if (report.restart_position >= report.order.length) {
        sentences.push('The restart position, ' + hex(report.restart_position) +
                       ', lies past the song’s ' + report.order.length + ' order positions: ' +
                       'the player loops to the start, as trackers do.');
    }
    for (const block of report.patterns) {
        if (!block.stored) {
            sentences.push('The order list plays pattern ' + hex(block.number) +
                           ', which the module does not store: the player plays 64 empty rows ' +
                           'there, as trackers do.');
        }
        if (!block.speed_in_range) {
            sentences.push('Pattern ' + hex(block.number) + ', row ' + hex(block.speed_row) +
                           ': tempo ' + block.tempo + ' at BPM ' + block.bpm +
                           ' gives the player speed ' + block.speed + ', outside 1 to 255.');
        }
    }
    return sentences;
}

// Each line of the program's messages, exactly as printed, with its
// sentence under it.
export function show_messages(container, result) {
    container.replaceChildren();
    const lines = result.messages.split('\n').filter((line) => line !== '');
    let sentences = [];
    if (result.status !== 0) {
        const say = problem_sentences[result.problem];
        if (say) sentences = [say(result)];
    } else if (result.report) {
        sentences = warning_sentences(result.report);
    }
    if (sentences.length !== lines.length) sentences = [];
    lines.forEach((line, i) => {
        const item = make('div', 'message');
        item.append(make('code', 'line', line));
        if (sentences[i]) item.append(make('p', 'plain', sentences[i]));
        container.append(item);
    });
    container.hidden = lines.length === 0;
}

// The one line under a kept module's error.
function kept_error_sentence(result) {
    const say = problem_sentences[result.tooLarge >= 0 ? 'too_large_to_keep' : 'cannot_write'];
    return say(result);
}
