'use strict';

// Generated discussions: a ticket's comments replaced by `count` comments of every kind the
// discussion shows, in a fixed mix (the same count always gives the same comments), for
// measuring and for tests. Files have no bytes: the service draws their pictures and generates
// the voice messages and videos they play (lib/images.js).

const { assignSectionUids } = require('./sections');

const FIRST_COMMENT_ID = 50001;
const FIRST_FILE_ID = 60001;

const WORDS = ['release', 'layout', 'button', 'header', 'server', 'cache', 'mobile', 'login', 'report',
    'colour', 'font', 'upload', 'timer', 'dialog', 'search', 'page', 'menu', 'list', 'icon', 'error'];

function sentence(n, i) {
    const words = [];
    for (let k = 0; k < n; k++) words.push(WORDS[(i * 7 + k * 3) % WORDS.length]);
    const text = words.join(' ');
    return text.charAt(0).toUpperCase() + text.slice(1) + '.';
}

function imageSection(id, caption) {
    const captionDiv = caption ? `<div class="bu-image-comment">${caption}</div>` : ' ';
    return `<div class="bu-image-wrapper"><img class="bu-image" data-id="${id}" `
        + `src="{{origin}}/files/comment-files/${id}/shot-${id}.png?size=medium" width="640" height="360" `
        + `alt="Screenshot-${id}" />${captionDiv}</div>`;
}

function videoSection(id, caption) {
    const source = `{{origin}}/files/comment-files/${id}/clip-${id}.mp4`;
    const poster = `${source}?size=medium`;
    if (!caption) {
        return `<div class="bu-video-wrapper"><video class="bu-video" data-id="${id}" width="640" height="[360]">`
            + `<source type="video/mp4" src="${source}" /><a class="bu-video-fallback-link" href="${source}">`
            + `<img class="bu-video-fallback-img" src="${poster}" width="640" height="360" alt="Poster-${id}" /></a>`
            + '</video></div>';
    }
    return '<div class="bu-video-wrapper"><div class="bu-video-buttons-wrapper"> '
        + `<video class="bu-video" data-id="${id}" width="640" height="[360]"><source type="video/mp4"src="${source}" />`
        + `<a class="bu-video-fallback-link" href="${source}">  <img class="bu-video-fallback-img" src="${poster}" `
        + `alt="Poster-${id}" width="640" height="360" /></a>  </video><div class="bu-video-comment">${caption}</div></div></div>`;
}

function voiceSection(id) {
    return `<div><a href="{{origin}}/files/comment-files/${id}/voice_message_${id}.ogg" class="bu-file" `
        + `data-id="${id}">voice_message_${id}.ogg</a></div>`;
}

function waveForm(i) {
    const levels = [];
    for (let k = 0; k < 30; k++) {
        const level = 10 + ((i * 13 + k * 29) % 110);
        levels.push(-level, level);
    }
    return levels;
}

// The comments of one generated discussion of ticket `ticket`.
function seededComments(ticket, count, { firstCommentId = FIRST_COMMENT_ID, firstFileId = FIRST_FILE_ID } = {}) {
    const comments = [];
    let fileId = firstFileId;
    const start = Date.UTC(2024, 0, 1, 8, 0, 0);
    for (let i = 0; i < count; i++) {
        const id = firstCommentId + i;
        const user = [1, 2, 3][Math.floor(i / 3) % 3];
        const files = [];
        const kind = i % 20;
        let text;
        let type = 'simple';
        let isActive = true;
        const file = (props) => {
            const record = { id: fileId++, id_comment: id, size: 48000, width: 0, height: 0, duration: 0, wave_form: [], ...props };
            files.push(record);
            return record.id;
        };
        if (kind <= 6) {
            // Text in one to three sections, some formatting, now and then a blank line.
            const sections = [`<div>${sentence(6 + (i % 9), i)} <b>${WORDS[i % WORDS.length]}</b> ${sentence(4, i + 1)}</div>`];
            if (i % 3 === 0) sections.push('<div><br /></div>');
            if (i % 2 === 0) sections.push(`<div>${sentence(10 + (i % 12), i + 2)}</div>`);
            text = sections.join('');
        } else if (kind <= 9) {
            text = `<div>See https://example.test/docs/${i}?page=${i % 7}&amp;lang=en for ${sentence(5, i)}</div>`
                + `<div>Also http://10.0.${i % 255}.1:8080/status and <a href="https://example.test/a/${i}">the old notes</a>.</div>`;
        } else if (kind <= 11) {
            const image = file({ file_name: `shot-${fileId}.png`, mime_type: 'image/png', kind: 'image', width: 1280, height: 720 });
            text = `<div>${sentence(5, i)}</div>${imageSection(image, kind === 10 ? `Caption ${i} with <b>words</b>` : null)}`;
        } else if (kind === 12) {
            const video = file({ file_name: `clip-${fileId}.mp4`, mime_type: 'video/mp4', kind: 'video', width: 640, height: 360, duration: 6000 });
            text = videoSection(video, i % 40 === 12 ? `Video ${i}` : null) + `<div>${sentence(4, i)}</div>`;
        } else if (kind <= 14) {
            const voice = file({ file_name: `voice_message_${fileId}.ogg`, mime_type: 'audio/ogg', kind: 'audio', duration: 2000 + (i % 9) * 1000, wave_form: waveForm(i) });
            text = voiceSection(voice);
        } else if (kind === 15) {
            text = `<div>${sentence(6, i)}</div><div contenteditable="false"><hr /></div><div>${sentence(7, i + 3)}</div>`;
        } else if (kind === 16) {
            type = 'system';
            text = `Status changed to ${['New', 'In progress', 'Resolved'][i % 3]}`;
        } else if (kind === 17) {
            isActive = i % 2 === 0;
            text = `<div>${sentence(8, i)}</div>`;
        } else if (kind === 18) {
            text = `Written before a picture: ${sentence(3, i)}`
                + imageSection(file({ file_name: `shot-${fileId}.png`, mime_type: 'image/png', kind: 'image', width: 800, height: 600 }), null);
        } else {
            text = `<p>${sentence(9, i)}</p><ul><li>${sentence(3, i)}</li><li>${sentence(4, i + 1)}</li></ul>`;
        }
        let section = 0;
        text = assignSectionUids(text, () => `g${id}-${section++}`).text;
        const at = new Date(start + i * 61000).toISOString().replace('T', ' ').slice(0, 19);
        comments.push({
            id, id_issue: ticket.id, id_user: user, type, depth: i % 11 === 5 ? 2 : 1, text,
            dta_create: at, is_active: isActive, is_edited: i % 9 === 4, seen_by: [1, 2, 3], sections: [],
            comment_files: files,
        });
    }
    return comments;
}

// A discussion written to break the client: a reply a billion deep and one of negative depth;
// markup, pictures, a video and a voice message that all name `fifo` (a local path, which reads
// would hang on); a picture one pixel wide and 100000 tall; a section of a million characters.
// File records with a "url" are sent with that address instead of the service's own.
const FIRST_HOSTILE_COMMENT_ID = 70001;
const FIRST_HOSTILE_FILE_ID = 80001;
const HUGE_SECTION_CHARS = 1000000;

function hugeText() {
    const parts = [];
    let length = 0;
    for (let i = 0; length < HUGE_SECTION_CHARS; i++) {
        const word = i % 5000 === 17 ? `https://example.test/long/${i}` : WORDS[(i * 7) % WORDS.length];
        parts.push(word);
        length += word.length + 1;
    }
    return parts.join(' ').slice(0, HUGE_SECTION_CHARS);
}

function hostileComments(ticket, fifo) {
    const fifoUrl = `file://${fifo.split('/').map(encodeURIComponent).join('/')}`;
    const at = (k) => `2024-02-0${1 + k} 08:00:00`;
    const base = (k, props) => ({
        id: FIRST_HOSTILE_COMMENT_ID + k, id_issue: ticket.id, id_user: 2, type: 'simple', depth: 1,
        dta_create: at(k), is_active: true, is_edited: false, seen_by: [], sections: [], comment_files: [], ...props,
    });
    const fileId = (k) => FIRST_HOSTILE_FILE_ID + k;
    const fifoFile = (k, kind, name, mime, extra) => ({
        id: fileId(k), id_comment: FIRST_HOSTILE_COMMENT_ID + 2, file_name: name, mime_type: mime, size: 48000,
        kind, width: 640, height: 360, duration: kind === 'image' ? 0 : 4000, wave_form: [], url: fifoUrl, ...extra,
    });
    return [
        base(0, { depth: 1000000000, text: '<div data-uid="hd1">A reply a billion levels deep.</div>' }),
        base(1, { id_user: 3, depth: -7, text: '<div data-uid="hd2">A reply of negative depth.</div>' }),
        base(2, {
            text: `<div data-uid="hf1">Named: <img src="${fifoUrl}" /> <img src="${fifo}" /> and <a href="${fifoUrl}">the pipe</a>.</div>`
                + `<div data-uid="hf2" style="background-image: url('${fifoUrl}')">Over a background <span style="background:url(${fifo})">of it</span>.</div>`
                + `<div class="bu-image-wrapper" data-uid="hf3"><img class="bu-image" data-id="${fileId(0)}" src="${fifoUrl}" width="640" height="360" />`
                + `<div class="bu-image-comment">A caption <img src="${fifoUrl}" /></div></div>`
                + `<div class="bu-video-wrapper" data-uid="hf4"><video class="bu-video" data-id="${fileId(1)}" width="640" height="[360]">`
                + `<source type="video/mp4" src="${fifoUrl}" /><a class="bu-video-fallback-link" href="${fifoUrl}">`
                + `<img class="bu-video-fallback-img" src="${fifoUrl}" width="640" height="360" /></a></video></div>`
                + `<div data-uid="hf5"><a href="${fifoUrl}" class="bu-file" data-id="${fileId(2)}">voice_message_pipe.ogg</a></div>`,
            comment_files: [
                fifoFile(0, 'image', 'pipe.png', 'image/png'),
                fifoFile(1, 'video', 'pipe.mp4', 'video/mp4'),
                fifoFile(2, 'audio', 'voice_message_pipe.ogg', 'audio/ogg', { width: 0, height: 0, wave_form: [-40, 40, -80, 80] }),
            ],
        }),
        base(3, {
            id_user: 3,
            text: `<div class="bu-image-wrapper" data-uid="ht1"><img class="bu-image" data-id="${fileId(3)}" `
                + `src="{{origin}}/files/comment-files/${fileId(3)}/tall.png?size=medium" width="1" height="100000" /></div>`,
            comment_files: [{
                id: fileId(3), id_comment: FIRST_HOSTILE_COMMENT_ID + 3, file_name: 'tall.png', mime_type: 'image/png',
                size: 48000, kind: 'image', width: 1, height: 100000, duration: 0, wave_form: [],
            }],
        }),
        base(4, { text: `<div data-uid="hb1">${hugeText()}</div>` }),
        base(5, { id_user: 3, text: '<div data-uid="he1">The end of the hostile discussion.</div>' }),
    ];
}

module.exports = { seededComments, hostileComments, HUGE_SECTION_CHARS };
