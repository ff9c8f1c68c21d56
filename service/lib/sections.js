'use strict';

// Comment texts are HTML whose body holds one div per section. Clients write the divs without
// "data-uid"; the service gives every section its uid (replies and stars name sections by it)
// and links the uploaded files the text names by "data-id" to the comment.

const crypto = require('crypto');

// Elements that never have an end tag.
const VOID = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'param',
    'source', 'track', 'wbr']);
// Elements whose content is text, not markup.
const RAW = new Set(['script', 'style', 'textarea', 'title']);

const TAG = /<!--[\s\S]*?-->|<!\[CDATA\[[\s\S]*?\]\]>|<![^>]*>|<\?[^>]*>|<(\/?)([a-zA-Z][a-zA-Z0-9-]*)((?:"[^"]*"|'[^']*'|[^'">])*)>/g;

function newUid() {
    return crypto.randomBytes(6).toString('hex');
}

// The text with `data-uid="<uid>"` added to every section div (a div directly inside the body,
// or at the top level when there is no body) that has none. Returns {text, uids} with the uids
// of all sections in order.
function assignSectionUids(html, makeUid = newUid) {
    const text = String(html);
    const hasBody = /<body[\s>]/i.test(text);
    let inBody = !hasBody;
    let depth = 0;
    let raw = null;
    let out = '';
    let last = 0;
    const uids = [];
    TAG.lastIndex = 0;
    for (let m = TAG.exec(text); m; m = TAG.exec(text)) {
        if (!m[2]) continue; // comment, doctype, processing instruction
        const closing = m[1] === '/';
        const name = m[2].toLowerCase();
        const attrs = m[3] || '';
        if (raw) {
            if (closing && name === raw) raw = null;
            continue;
        }
        if (name === 'body') {
            inBody = !closing;
            depth = 0;
            continue;
        }
        if (!inBody) {
            if (!closing && RAW.has(name)) raw = name;
            continue;
        }
        if (closing) {
            depth = Math.max(0, depth - 1);
            continue;
        }
        if (depth === 0 && name === 'div') {
            const existing = /\sdata-uid\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/i.exec(attrs);
            if (existing) {
                uids.push(existing[1] ?? existing[2] ?? existing[3]);
            } else {
                const uid = makeUid();
                uids.push(uid);
                const at = m.index + 1 + m[2].length;
                out += `${text.slice(last, at)} data-uid="${uid}"`;
                last = at;
            }
        }
        const selfClosing = /\/\s*$/.test(attrs);
        if (RAW.has(name)) raw = name;
        else if (!VOID.has(name) && !selfClosing) depth += 1;
    }
    return { text: out + text.slice(last), uids };
}

// Elements that end a line of the text they hold.
const BLOCK = new Set(['address', 'article', 'aside', 'blockquote', 'br', 'dd', 'div', 'dl', 'dt', 'figcaption',
    'figure', 'footer', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hr', 'li', 'ol', 'p', 'pre', 'section',
    'table', 'td', 'th', 'tr', 'ul']);

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ' };

function decodeEntities(text) {
    return text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, name) => {
        if (name[0] === '#') {
            const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
            return code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff) ? String.fromCodePoint(code) : '';
        }
        return ENTITIES[name.toLowerCase()] ?? whole;
    });
}

// What a reader sees of comment HTML, as text: the words of the body, one line per paragraph,
// list item or section; nothing of the head, of styles and scripts, nor of the markup.
function plainTextOf(html) {
    const text = String(html ?? '');
    let out = '';
    let last = 0;
    let hidden = null;
    let inHead = false;
    TAG.lastIndex = 0;
    for (let m = TAG.exec(text); m; m = TAG.exec(text)) {
        // Line breaks of the source are blanks; lines end where blocks do.
        if (!hidden && !inHead) out += text.slice(last, m.index).replace(/\s+/g, ' ');
        last = TAG.lastIndex;
        if (!m[2]) continue;
        const closing = m[1] === '/';
        const name = m[2].toLowerCase();
        if (hidden) {
            if (closing && name === hidden) hidden = null;
            continue;
        }
        if (name === 'head') {
            inHead = !closing;
        } else if (!closing && RAW.has(name) && name !== 'textarea') {
            hidden = name;
        } else if (BLOCK.has(name) || name === 'body') {
            out += '\n';
        }
    }
    if (!hidden && !inHead) out += text.slice(last).replace(/\s+/g, ' ');
    return decodeEntities(out).split('\n')
        .map((line) => line.replace(/\s+/g, ' ').trim())
        .filter(Boolean)
        .join('\n');
}

function escapeHtml(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// The file ids the text names with data-id, in order, without repeats.
function fileIdsOf(html) {
    const ids = [];
    const re = /\sdata-id\s*=\s*["']?(\d+)/gi;
    for (let m = re.exec(String(html)); m; m = re.exec(String(html))) {
        const id = Number(m[1]);
        if (!ids.includes(id)) ids.push(id);
    }
    return ids;
}

module.exports = { assignSectionUids, fileIdsOf, plainTextOf, escapeHtml };
