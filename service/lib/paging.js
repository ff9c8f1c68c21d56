'use strict';

// Paging of list endpoints as the client reads it: "page" (1-based) and "per-page" in the
// query, X-Pagination-Total-Count, -Page-Count, -Current-Page and -Per-Page in the reply.
// A page past the last one answers an empty list and names the page that was asked for (the
// service does not move it), so clients see that the list shrank under them.

function positiveInt(value, fallback) {
    const text = String(value ?? '');
    if (!/^\d+$/.test(text)) return fallback;
    const n = Number(text);
    return n > 0 ? n : fallback;
}

// The page of `items` that `query` asks for: { items, page, pageCount, perPage, total, headers }.
function pageOf(items, query = {}, { defaultPerPage = 20, maxPerPage = 1000 } = {}) {
    const perPage = Math.min(positiveInt(query['per-page'], defaultPerPage), maxPerPage);
    const total = items.length;
    const pageCount = Math.max(1, Math.ceil(total / perPage));
    const page = positiveInt(query.page, 1);
    return {
        items: items.slice((page - 1) * perPage, page * perPage),
        page,
        pageCount,
        perPage,
        total,
        headers: {
            'X-Pagination-Total-Count': String(total),
            'X-Pagination-Page-Count': String(pageCount),
            'X-Pagination-Current-Page': String(page),
            'X-Pagination-Per-Page': String(perPage),
        },
    };
}

// Sets the paging headers on `res` and returns the items of the asked page.
function sendPage(res, items, query, options) {
    const result = pageOf(items, query, options);
    res.set(result.headers);
    return result.items;
}

module.exports = { pageOf, sendPage };
