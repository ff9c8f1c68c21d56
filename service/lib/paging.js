'use strict';

// Paging of list endpoints as the client reads it: "page" (1-based) and "per-page" in the
// query, X-Pagination-Total-Count, -Page-Count, -Current-Page and -Per-Page in the reply.
// "per-page" is honoured up to the service's cap (config.maxPerPage, 100 unless the control API
// sets another), as the real service caps it: a client that asks 1000 a page gets 100 and must
// follow the remaining pages.
// A page past the last one answers an empty list and names the page that was asked for (the
// service does not move it), so clients see that the list shrank under them.

const DEFAULT_MAX_PER_PAGE = 100;

function positiveInt(value, fallback) {
    const text = String(value ?? '');
    if (!/^\d+$/.test(text)) return fallback;
    const n = Number(text);
    return n > 0 ? n : fallback;
}

// The page of `items` that `query` asks for: { items, page, pageCount, perPage, total, headers }.
function pageOf(items, query = {}, { defaultPerPage = 20, maxPerPage = DEFAULT_MAX_PER_PAGE } = {}) {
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

// The service's cap, as the control API left it.
function maxPerPage(req) {
    const config = req.app && req.app.locals && req.app.locals.config;
    return config && Number.isInteger(config.maxPerPage) && config.maxPerPage > 0
        ? config.maxPerPage : DEFAULT_MAX_PER_PAGE;
}

// What a list route answers: the asked page of `items` under the service's cap, headers set.
function paginate(req, res, items, defaultPerPage = 20) {
    return sendPage(res, items, req.query, { defaultPerPage, maxPerPage: maxPerPage(req) });
}

module.exports = { pageOf, sendPage, paginate, DEFAULT_MAX_PER_PAGE };
