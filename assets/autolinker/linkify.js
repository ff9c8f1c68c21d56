
// The program's configuration of the library above: addresses with a scheme and IPv4 addresses
// only, anchor texts exactly as written, anchors without class or target.
const autolinker = new Autolinker({
    urls: { schemeMatches: true, ipV4Matches: true, tldMatches: false },
    email: false,
    phone: false,
    mention: false,
    hashtag: false,
    stripPrefix: false,
    stripTrailingSlash: false,
    newWindow: false,
    truncate: { length: 0, location: 'end' },
    className: ''
});

export function linkify(text) {
    return autolinker.link(text);
}
